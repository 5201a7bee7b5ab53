"""The pipeline's tests that need torch: the weight file layout and the numpy reference step
against PyTorch, predictions, the loss terms and training runs (test_numpy.py has the rest)."""
import contextlib
import json
import os
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuit  # noqa: E402
from settings import TRAIN_KNOBS  # noqa: E402
from net import FuzzNet, export, load_flat, numpy_forward, N_VALUES  # noqa: E402


class WeightFile(unittest.TestCase):
    def setUp(self):
        torch.manual_seed(3)
        self.model = FuzzNet()
        self.path = tempfile.mktemp(suffix=".bin")
        export(self.model, self.path)

    def tearDown(self):
        os.remove(self.path)

    def test_size_and_value_positions(self):
        self.assertEqual(os.path.getsize(self.path), 13956)
        f = load_flat(self.path)
        g, lin = self.model.gru, self.model.lin
        cases = [  # (value number, parameter it must hold)
            (0, g.weight_ih_l0[0, 0]),          # reset gate, unit 0, audio weight
            (1, g.weight_ih_l0[0, 1]),          # reset gate, unit 0, Fuzz weight
            (2 * 32 + 1, g.weight_ih_l0[32, 1]),  # update gate, unit 0, Fuzz weight
            (192 + 32 * 5 + 7, g.weight_hh_l0[5, 7]),  # U_r(5, 7)
            (192 + 64 * 32 + 3, g.weight_hh_l0[64, 3]),  # U_n(0, 3)
            (3264 + 33, g.bias_ih_l0[33]),
            (3360 + 95, g.bias_hh_l0[95]),
            (3456 + 31, lin.weight[0, 31]),
            (3488, lin.bias[0]),
        ]
        for k, p in cases:
            self.assertEqual(f[k], np.float32(p.item()), msg=f"value {k}")
        with open(self.path, "rb") as fh:
            raw = fh.read()
        self.assertEqual(raw[:4], np.float32(g.weight_ih_l0[0, 0].item()).astype("<f4").tobytes())

    def test_wrong_size_is_refused(self):
        with open(self.path, "ab") as fh:
            fh.write(b"\0\0\0\0")
        with self.assertRaises(ValueError):
            load_flat(self.path)

    def test_numpy_step_matches_torch(self):
        # larger weights than the default init so the gates saturate somewhere
        with torch.no_grad():
            for p in self.model.parameters():
                p.mul_(3.0)
        export(self.model, self.path)
        rng = np.random.default_rng(0)
        x = np.stack([rng.uniform(-1, 1, 2000), np.full(2000, 0.7)], 1).astype(np.float32)
        with torch.no_grad():
            yt = self.model(torch.from_numpy(x)[None])[0][0].numpy()
        yn = numpy_forward(load_flat(self.path), x)
        self.assertLess(np.max(np.abs(yt - yn)), 1e-5)
        self.assertEqual(N_VALUES, 3489)


class Prediction(unittest.TestCase):
    def test_stretches_of_time_give_the_whole_segment_result(self):
        from pipeline import predict_all
        torch.manual_seed(5)
        model = FuzzNet()
        x = np.random.default_rng(2).uniform(-1, 1, (2, 1000)).astype(np.float32)
        data = {0.0: (x, x), 1.0: (x[:1], x[:1])}
        whole, parts = predict_all(model, data, chunk=10 ** 6), predict_all(model, data, chunk=96)
        for k in data:
            self.assertEqual(parts[k].shape, x[:len(data[k][0])].shape)
            np.testing.assert_allclose(parts[k], whole[k], atol=1e-6)


class Loss(unittest.TestCase):
    def test_setting_weights_make_the_batch_esr_the_mean_of_the_settings(self):
        from pipeline import chunk_loss
        # A quiet window with 30 % error energy and a loud one with 5 % (two settings).
        torch.manual_seed(5)
        t = torch.randn(2, 4096) * torch.tensor([[0.1], [1.0]])
        e = torch.randn(2, 4096) * torch.sqrt(torch.tensor([[0.003], [0.05]]))
        p = t + e - e.mean(1, keepdim=True)  # no DC error: the loss is the ESR alone
        z = torch.zeros(2, 1)
        tp, pp = (torch.from_numpy(circuit.preemph(a.numpy())) for a in (t, p))
        num, energy = ((tp - pp) ** 2).sum(1).float(), (tp ** 2).sum(1).float()
        esr = (num / energy).numpy()
        plain = chunk_loss(p, t, z, z, 0.0, 1.0).item()
        weighted = chunk_loss(p, t, z, z, 0.0, 1.0, 1.0 / energy).item()
        # Unweighted, the loud window's error dominates (the quiet one has about 1/100
        # of its energy); weighted, both count the same.
        self.assertAlmostEqual(plain, (num.sum() / energy.sum()).item(), places=5)
        self.assertGreater(abs(plain - esr.mean()), 0.01)
        self.assertAlmostEqual(weighted, esr.mean(), places=5)

    def test_peak_window_esr_is_led_by_the_worst_window(self):
        from losses import peak_window_esr
        torch.manual_seed(6)
        t = torch.randn(8, 2048)
        e = 0.1 * torch.randn(8, 2048)
        e[3] *= 5.0  # one window with 25 times the error energy of the others (a drop-out)
        z = torch.zeros(8, 1)
        tp, pp = (torch.from_numpy(circuit.preemph(a.numpy())) for a in (t, t + e))
        esr = (((tp - pp) ** 2).sum(1) / (tp ** 2).sum(1)).numpy()
        # power 1 is the plain per-window mean; power 4 sits near the worst window
        self.assertAlmostEqual(peak_window_esr(t + e, t, z, z, 0.0, 1.0).item(), esr.mean(), places=5)
        self.assertAlmostEqual(peak_window_esr(t + e, t, z, z, 0.0, 4.0).item(),
                               (esr ** 4).mean() ** 0.25, places=5)
        self.assertGreater(peak_window_esr(t + e, t, z, z, 0.0, 4.0).item(), 0.55 * esr.max())

    def test_heard_band_at_the_host_rate_scores_as_the_test_does(self):
        from losses import heard_band_esr
        from measures import heard_esr
        # A fuzz-like target and the same wave 1/8 sample late: an error that grows with frequency,
        # as an oversampled network's does, so where the emphasis is taken decides the figure.
        n = np.arange(16384) / 88200.0
        wave = lambda d: np.tanh(8 * np.sin(2 * np.pi * 196 * (n - d)))  # noqa: E731
        t, p = wave(0.0)[None], wave(1.0 / 8 / 88200)[None]
        at_model_rate, at_host_rate = (heard_band_esr(torch.from_numpy(p).float(), torch.from_numpy(t).float(),
                                                      88200, 0.0, 1.0, None, *args).item()
                                       for args in ((), (21000.0, 255, 44100)))
        self.assertAlmostEqual(at_host_rate, heard_esr(t, p, 88200), delta=0.03 * at_host_rate)
        self.assertLess(at_model_rate, 0.8 * at_host_rate)


class SustainedWindows(unittest.TestCase):
    def test_windows_in_sustained_loud_playing_are_drawn_more_often(self):
        from windows import sustain_starts
        x = np.zeros((2, 60000), np.float32)
        x[0, 10000:50000] = 0.5 * np.sin(0.1 * np.arange(40000))  # -9 dB RMS for 40,000 samples
        x[1, 5000:5200] = 0.5                                        # a click: not sustained
        seg, pos, p, share = sustain_starts(x, np.array([0.5, 0.5]), 2048, 8192, 5.0, -20.0, 4000)
        self.assertAlmostEqual(p.sum(), 1.0)
        loud = p > p.min()
        self.assertTrue(np.all(seg[loud] == 0))
        # every such window's trained part begins inside the sustained stretch, and most of them
        self.assertTrue(np.all((pos[loud] + 2048 >= 10000 - 1024) & (pos[loud] + 2048 <= 50000)))
        self.assertGreater(loud.sum(), (40000 - 8192) // 1024)
        self.assertAlmostEqual(p.max() / p.min(), 5.0)
        self.assertGreater(share, 0.2)


class HighBand(unittest.TestCase):
    def test_counts_the_error_above_30_khz_alone(self):
        from pipeline import high_band_error
        n = np.arange(8192) / 88200.0
        target = torch.from_numpy(np.sin(2 * np.pi * 1000 * n).astype(np.float32))[None]
        for f, share in ((40000, 0.01), (10000, 0.0)):
            error = 0.1 * torch.from_numpy(np.sin(2 * np.pi * f * n).astype(np.float32))[None]
            # 0.1 against 1: 1 % of the target's energy, all of it or none of it above 30 kHz
            self.assertAlmostEqual(high_band_error(target + error, target, 88200).item(), share, delta=0.001)

    def test_tone_alias_share_counts_only_what_falls_between_the_harmonics(self):
        from pipeline import tone_alias_share, tone_batch
        _, cycles = tone_batch(np.random.default_rng(1), 4, 1024, 1024)
        self.assertTrue(((cycles >= 5) & (cycles <= 30)).all())
        n = np.arange(1024)
        k = 7
        # A square wave's odd harmonics up to the Nyquist frequency (a clipped sine would fold its
        # own harmonics from above it, the very thing measured).
        square = sum(np.sin(2 * np.pi * k * h * n / 1024) / h for h in range(1, 512 // k, 2))
        folded = 0.01 * np.sin(2 * np.pi * 101 * n / 1024)                   # between the 14th and 15th
        above = 0.01 * np.sin(2 * np.pi * 300 * n / 1024)                    # above 22.05 kHz: not counted
        # Through the Hann window a harmonic counts by its centre bin (1/4 of its power), the
        # folded line by its centre and both sides (3/8): 1.5 times the plain power ratio.
        plain = (0.01 * 1024 / 2) ** 2 / np.sum(np.abs(np.fft.rfft(square)[k:257:k]) ** 2)
        cases = [(square, 0.0), (square + above, 0.0), (square + folded, 1.5 * plain)]
        for signal, share in cases:
            got = tone_alias_share(torch.from_numpy(signal[None].astype(np.float32)), torch.tensor([k]), 88200).item()
            self.assertAlmostEqual(got, share, delta=max(1e-7, 0.05 * share))


class Runs(unittest.TestCase):
    """A few optimiser steps on a tiny made-up data set."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.dir.name, "data")
        os.makedirs(self.data)
        rng = np.random.default_rng(8)
        from settings import HELD_OUT_KNOBS
        for split, knobs in (("train", TRAIN_KNOBS), ("val", TRAIN_KNOBS + HELD_OUT_KNOBS)):
            for k in knobs:
                x = rng.uniform(-0.5, 0.5, (2, 400)).astype(np.float32)
                np.savez(os.path.join(self.data, f"{split}_{k:.2f}.npz"), x=x, y=np.tanh(3 * x),
                         level_db=np.zeros(2))

    def tearDown(self):
        self.dir.cleanup()

    def run_steps(self, ckpt, *extra):
        import pipeline
        import train
        argv = ["train.py", "--data", self.data, "--ckpt", ckpt, "--steps", "4", "--batch", "2",
                "--warmup", "64", "--tbptt", "64", "--chunks", "2", "--val-steps", "2", *extra]
        with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
            pipeline.train(train.arguments().parse_args(argv[1:]), argv)
        return torch.load(os.path.join(ckpt, "last.pt"))

    def test_runs_are_recorded_and_reproducible(self):
        first = os.path.join(self.dir.name, "a")
        ck = self.run_steps(first, "--seed", "3")
        ck = self.run_steps(first, "--lr", "1e-3", "--lf-weight", "10", "--dc-weight", "5", "--loud-weight", "3")
        runs = ck["state"]["runs"]
        self.assertEqual(runs[1]["options"]["lf_weight"], 10.0)
        self.assertEqual([r["run"] for r in runs], [1, 2])
        self.assertEqual([r["steps"] for r in runs], [4, 4])
        self.assertEqual([r["start_steps"] for r in runs], [0, 4])
        self.assertEqual(runs[1]["total_steps"], 8)
        self.assertEqual(runs[0]["options"]["seed"], 3)
        self.assertEqual(runs[1]["options"]["lr"], 1e-3)
        self.assertTrue(runs[1]["command"].startswith("train.py --data"))
        self.assertIn("git", runs[0])
        self.assertGreater(runs[1]["train_minutes"], 0.0)
        with open(os.path.join(first, "metrics.json")) as f:
            self.assertEqual(json.load(f)["runs"], runs)

        # The same options give the same weights, however long each step took.
        one = self.run_steps(os.path.join(self.dir.name, "b"), "--seed", "3")
        two = self.run_steps(os.path.join(self.dir.name, "c"), "--seed", "3")
        for name, value in one["model"].items():
            torch.testing.assert_close(value, two["model"][name], rtol=0, atol=0)

    def test_a_network_at_another_rate_starts_from_weights_but_never_resumes_across_rates(self):
        first = os.path.join(self.dir.name, "a")
        base = self.run_steps(first, "--seed", "3")
        with open(os.path.join(self.data, "convergence.json"), "w") as f:
            json.dump({"rate": 88200}, f)
        with self.assertRaises(SystemExit):   # the 44.1 kHz checkpoint on 88.2 kHz data
            self.run_steps(first)
        over = os.path.join(self.dir.name, "o")
        ck = self.run_steps(over, "--init-weights", os.path.join(first, "best.pt"), "--steps", "0",
                            "--minutes", "0")
        self.assertEqual(ck["state"]["rate"], 88200)
        self.assertEqual(ck["state"]["init"]["steps"], base["state"]["steps"])
        self.assertEqual([r["run"] for r in ck["state"]["runs"]], [1])
        best = torch.load(os.path.join(first, "best.pt"))["model"]
        for name, value in ck["model"].items():   # no step taken: the weights it started from
            torch.testing.assert_close(value, best[name], rtol=0, atol=0)

        # --init-update-bias moves the update gate's input biases alone.
        shifted = self.run_steps(os.path.join(self.dir.name, "s"), "--init-weights", os.path.join(first, "best.pt"),
                                 "--init-update-bias", "1.5", "--steps", "0", "--minutes", "0")
        self.assertEqual(shifted["state"]["init"]["update_bias"], 1.5)
        moved = shifted["model"]["gru.bias_ih_l0"] - best["gru.bias_ih_l0"]
        torch.testing.assert_close(moved, torch.tensor([0.0] * 32 + [1.5] * 32 + [0.0] * 32))
        torch.testing.assert_close(shifted["model"]["gru.weight_hh_l0"], best["gru.weight_hh_l0"], rtol=0, atol=0)

    def test_a_missing_or_damaged_checkpoint_stops_the_run(self):
        first = os.path.join(self.dir.name, "a")
        with self.assertRaises(SystemExit) as e:      # nothing to resume: no new network instead
            self.run_steps(first, "--resume")
        self.assertIn("not starting over", str(e.exception))
        self.assertFalse(os.path.exists(os.path.join(first, "last.pt")))
        self.run_steps(first)
        good = open(os.path.join(first, "last.pt"), "rb").read()
        for damage in (good[: len(good) // 2], b"not a checkpoint"):
            with open(os.path.join(first, "last.pt"), "wb") as f:
                f.write(damage)
            for extra in ((), ("--resume",)):
                with self.assertRaises(SystemExit) as e:
                    self.run_steps(first, *extra)
                self.assertIn("cannot be read", str(e.exception))
        with open(os.path.join(first, "last.pt"), "wb") as f:
            f.write(good)
        with open(os.path.join(first, "best.pt"), "wb") as f:
            f.write(b"")
        with self.assertRaises(SystemExit) as e:      # resuming checks the best checkpoint too
            self.run_steps(first, "--resume")
        self.assertIn("best checkpoint", str(e.exception))
        with self.assertRaises(SystemExit):           # a missing starting point for a new network
            self.run_steps(os.path.join(self.dir.name, "n"), "--init-weights", os.path.join(first, "nope.pt"))


if __name__ == "__main__":
    unittest.main()
