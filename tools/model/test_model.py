"""Tests for the weight file layout, the numpy reference step, the circuit, the loss, the report,
the learning-rate schedule and the run records."""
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
import simulate  # noqa: E402
from settings import TRAIN_KNOBS, TRAIN_LEVEL_RANGES_DB, VAL_LEVELS_DB  # noqa: E402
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


class SegmentPlan(unittest.TestCase):
    @staticmethod
    def clips(n_full, n_loud):
        c = [{"name": f"f{i}", "split": "train", "levels": "full"} for i in range(n_full)]
        c += [{"name": f"v{i}", "split": "val"} for i in range(4)]
        c += [{"name": f"t{i}", "split": "test"} for i in range(2)]
        return c + [{"name": f"l{i}", "split": "train", "levels": "loud"} for i in range(n_loud)]

    def test_levels_by_group_and_added_clips_keep_earlier_levels(self):
        few = simulate.plan_segments(self.clips(6, 0), np.random.default_rng(1))
        more = simulate.plan_segments(self.clips(6, 9), np.random.default_rng(1))
        for k in TRAIN_KNOBS:
            key = f"train_{k:.2f}"
            self.assertEqual(more[key][2][:6], few[key][2])  # reused simulations stay valid
            for nm, lv in more[key][2]:
                lo, hi = TRAIN_LEVEL_RANGES_DB["loud" if nm[0] == "l" else "full"]
                self.assertTrue(lo <= lv <= hi, (nm, lv))
        val = more["val_0.50"][2]
        self.assertEqual(len(val), 8)
        self.assertEqual(sorted(set(lv for _, lv in val)), sorted(VAL_LEVELS_DB))
        self.assertIn(0.0, VAL_LEVELS_DB)  # selection sees the hardest-driven input


class Circuit(unittest.TestCase):
    def test_taper(self):
        ks = np.linspace(0, 1, 11)
        ra = np.array([circuit.fuzz_taper(k)[0] for k in ks])
        self.assertAlmostEqual(ra[0], 1000.0)
        self.assertAlmostEqual(ra[-1], 10.0)
        self.assertTrue(np.all(np.diff(ra) < 0))
        for k in ks:
            self.assertAlmostEqual(sum(circuit.fuzz_taper(k)), 1000.0)
        # out-of-range knob values clamp
        self.assertEqual(circuit.fuzz_taper(-1), circuit.fuzz_taper(0))
        self.assertEqual(circuit.fuzz_taper(2), circuit.fuzz_taper(1))

    def test_bias_and_gain_rise_with_fuzz(self):
        bp = circuit.bias_point(0.5)
        self.assertTrue(3.0 < bp["c2"] < 7.0, bp)  # second stage biased away from both rails
        t = np.arange(int(0.1 * circuit.FS)) / circuit.FS
        x = 0.001 * np.sin(2 * np.pi * 440 * t)  # -60 dBV: small signal
        gains = []
        for k in (0.0, 0.5, 1.0):
            y = circuit.simulate(x, k)[len(t) // 2:]
            gains.append(np.sqrt(np.mean(y ** 2)) / np.sqrt(np.mean(x[len(t) // 2:] ** 2)))
        self.assertTrue(gains[0] > 1.0 and gains[0] < gains[1] < gains[2], gains)

    def test_anti_alias_keeps_the_band_and_removes_what_would_fold(self):
        from scipy import signal
        f = np.concatenate([np.linspace(10, 19000, 200), np.linspace(circuit.HOST_BAND_HZ, circuit.FINE_RATE / 2, 4000)])
        for clean, stop_from, stop_db, fs in ((False, 30000, -50, circuit.LEGACY_RATE),
                                              (True, circuit.HOST_BAND_HZ, -circuit.BAND_STOP_DB, circuit.FINE_RATE)):
            _, h = signal.sosfreqz(circuit.anti_alias_sos(circuit.FS, clean), f[f <= fs / 2], fs=fs)
            db = 20 * np.log10(np.abs(h) + 1e-30)
            self.assertLess(np.max(np.abs(db[:200])), 0.11, clean)                       # flat to 19 kHz
            self.assertLess(np.max(db[200:][f[200:len(db)] >= stop_from]), stop_db + 0.01, clean)  # what would fold

    def test_cell_means_are_exact_for_a_piecewise_linear_waveform(self):
        # uneven solver points; a ramp's mean over a cell is its value at the cell's centre
        ts = np.array([0.0, 0.3, 0.35, 1.7, 2.0, 3.0])
        ys = 2.0 * ts + 1.0
        m = circuit.cell_means(ts, ys, 3, 1.0)
        np.testing.assert_allclose(m[1:], 2.0 * np.arange(1, 3) + 1.0, rtol=0, atol=1e-12)
        self.assertAlmostEqual(m[0], 1.5)   # the first cell lies half before the run: its mean inside
        # a kink inside a cell: the exact area of both pieces
        m = circuit.cell_means(np.array([0.0, 1.0, 1.25, 3.0]), np.array([0.0, 0.0, 1.0, 1.0]), 3, 1.0)
        self.assertAlmostEqual(m[1], (0.25 * 0.5 + 0.25 * 1.0) / 1.0)

    def test_targets_fold_nothing_into_the_band(self):
        # E6 at -6 dB, Fuzz 1, a shortened tone train: the target's energy between the tone's
        # harmonics (what it would teach a network to fold) stays 80 dB down at 88.2 kHz and
        # with the clean band at 44.1 kHz
        import target_aliasing
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "bench"))
        import aliasing_check as ac
        for rate in (circuit.FS, 88200):
            x, starts = ac.tone_train(rate, -6.0, {"E6": 1319})
            x = x[int(0.7 * rate):]   # 0.3 s to settle is enough for this test
            starts = {n: s - int(0.7 * rate) for n, s in starts.items()}
            y = circuit.simulate(x, 1.0, oversample=simulate.default_oversample(rate), rate=rate,
                                 clean_band=rate == circuit.FS)
            self.assertLess(target_aliasing.score(y, rate, starts)["E6"], -80.0, rate)

    def test_oversampled_target_keeps_the_band_and_nothing_folds_into_it(self):
        from scipy import signal
        for rate in (88200, 176400):
            sos = circuit.anti_alias_sos(rate)
            f = np.concatenate([np.linspace(10, circuit.OVERSAMPLED_PASS_HZ, 200),
                                np.linspace(rate - circuit.HOST_BAND_HZ, circuit.FINE_RATE / 2, 2000)])
            _, h = signal.sosfreqz(sos, f, fs=circuit.FINE_RATE)
            db = 20 * np.log10(np.abs(h))
            self.assertLess(np.max(np.abs(db[:200])), 0.11, rate)          # flat in the band
            self.assertLess(np.max(db[200:]), -circuit.OVERSAMPLED_STOP_DB + 0.01, rate)  # images

    def test_oversampled_simulation_has_the_same_gain(self):
        # A small-signal tone through the circuit at 44.1 and 88.2 kHz: the same level, twice
        # the samples.
        t = np.arange(int(0.1 * 88200)) / 88200
        x = 0.001 * np.sin(2 * np.pi * 440 * t)
        y2 = circuit.simulate(x, 0.5, rate=88200)
        y1 = circuit.simulate(x[::2], 0.5)
        self.assertEqual(len(y2), len(x))
        rms = [np.sqrt(np.mean(y[len(y) // 2:] ** 2)) for y in (y1, y2)]
        self.assertAlmostEqual(rms[1] / rms[0], 1.0, delta=0.01)

    def test_esr(self):
        t = np.sin(np.arange(1000) * 0.1)
        self.assertEqual(circuit.esr(t, t), 0.0)
        self.assertAlmostEqual(circuit.esr(t, 0 * t, pre=False), 1.0)
        self.assertAlmostEqual(circuit.esr(t, 0 * t, pre=True), 1.0)

    def test_preemphasis_runs_along_time_for_each_segment(self):
        segs = np.random.default_rng(1).standard_normal((3, 50))
        np.testing.assert_allclose(circuit.preemph(segs), [circuit.preemph(s) for s in segs])
        np.testing.assert_allclose(circuit.preemph([1.0, 2.0, 0.0]), [1.0, 2.0 - 0.85, -1.7])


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


class ShortWindows(unittest.TestCase):
    def test_worst_window_is_found_and_near_silence_left_out(self):
        from pipeline import worst_windows
        rng = np.random.default_rng(4)
        y = rng.standard_normal((2, 8 * 2048))
        y[1, 2048:4096] *= 1e-3           # near silence: a large ESR there must not count
        p = y + 0.1 * rng.standard_normal(y.shape)
        p[1, 2048:4096] = 0.0
        p[0, 5 * 2048:6 * 2048] *= -1.0   # one window badly wrong
        d = {"y": y, "level_db": np.array([0.0, 0.0]), "names": np.array(["a", "b"])}
        r = worst_windows({0.5: (d, p)}, [0.5], 0.0)["held_out_0.50"]
        self.assertEqual(r["windows"], 15)
        self.assertEqual(r["max_at"], f"a {5 * 2048 / circuit.FS:.2f} s")
        self.assertGreater(r["max"], 3.0)
        self.assertLess(r["median"], 0.02)


class EdgesAndDrift(unittest.TestCase):
    def test_dropped_pulse_and_drop_out_are_counted(self):
        from pipeline import edge_counts, low_frequency
        fs = circuit.FS
        n = int(4.9 * fs)
        t = np.arange(n) / fs
        y = 0.5 * np.sign(np.sin(2 * np.pi * 100 * t))           # 100 Hz square: 2 edges a period
        p = y.copy()
        k0 = int(1.0025 * fs)                                   # inside a high half-period
        p[k0:k0 + 20] = -0.5                                    # a drop-out: two spurious edges
        pulse = np.zeros(n)
        pulse[int(2.0075 * fs):int(2.0075 * fs) + 5] = 1.0      # a 0.1 ms pulse only the target has
        y = y + pulse
        d = {"y": y[None], "level_db": np.array([0.0]), "names": np.array(["a"])}
        e = edge_counts({1.0: (d, p[None])}, [1.0], 0.0)["1.00"]
        self.assertEqual((e["missed"], e["spurious"]), (2, 2))
        self.assertAlmostEqual(e["target_edges"], 2 * 490 + 2, delta=2)
        # the same output offset and swaying slowly: DC and wander against the clean target
        q = y + 0.004 + 0.02 * np.sin(2 * np.pi * 1.0 * t)
        lf = low_frequency({1.0: (d, q[None])}, [1.0], 0.0)["1.00"]
        self.assertAlmostEqual(lf["network_dc"] - lf["target_dc"], 0.004, delta=1e-3)
        self.assertAlmostEqual(lf["network_wander"], 0.02, delta=0.003)
        self.assertLess(lf["target_wander"], 0.003)


class Schedule(unittest.TestCase):
    def test_decay_counts_steps_from_its_start(self):
        from pipeline import learning_rate
        cases = [  # (step, learning rate) for a decay from 1e-3 to 1e-5 over 1000 steps from step 500
            (0, 1e-3), (500, 1e-3), (1000, 1e-4), (1500, 1e-5), (10 ** 6, 1e-5)]
        for step, lr in cases:
            self.assertAlmostEqual(learning_rate(step, 500, 1000, 1e-3, 1e-5), lr, delta=1e-12)

    def test_minutes_give_the_shipped_runs_shape_in_steps(self):
        from pipeline import STEPS_PER_MINUTE, schedule_steps
        import train
        self.assertEqual(schedule_steps(train.arguments().parse_args(["--schedule-minutes", "110"])),
                         110 * STEPS_PER_MINUTE)
        self.assertEqual(schedule_steps(train.arguments().parse_args(["--schedule-steps", "1234"])), 1234)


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

    def test_reports_of_both_networks_keep_each_other(self):
        from pipeline import OVERSAMPLED_BEGIN, OVERSAMPLED_END, splice_oversampled
        base = "# report\nfigures\n"
        both = splice_oversampled(base, "# Oversampled\nA\n")
        self.assertEqual(both.split(OVERSAMPLED_BEGIN)[0].strip(), base.strip())
        self.assertIn("# Oversampled\nA\n" + OVERSAMPLED_END, both)
        again = splice_oversampled(both, "# Oversampled\nB\n")       # the oversampled one again
        self.assertEqual(again.count(OVERSAMPLED_BEGIN), 1)
        self.assertNotIn("\nA\n", again)
        self.assertEqual(splice_oversampled("# new report\n", "# Oversampled\nB\n"),
                         splice_oversampled(again.replace("# report\nfigures", "# new report"), None))
        self.assertEqual(splice_oversampled(base, None), base)

    def test_readme_table_replaces_only_its_own_lines(self):
        from pipeline import RUNS_BEGIN, RUNS_END, update_readme
        readme = os.path.join(self.dir.name, "README.md")
        with open(readme, "w") as f:
            f.write(f"intro\n{RUNS_BEGIN}\nold table\n{RUNS_END}\nnotes\n")
        runs = [{"run": 1, "git": "0123456789abcdef", "steps": 4, "total_steps": 4, "train_minutes": 0.5,
                 "val_best": 0.25, "test_mean": None, "command": "train.py --steps 4"}]
        update_readme(readme, runs)
        update_readme(readme, runs)
        with open(readme) as f:
            text = f.read()
        self.assertTrue(text.startswith(f"intro\n{RUNS_BEGIN}\n| run |"))
        self.assertTrue(text.endswith(f"{RUNS_END}\nnotes\n"))
        self.assertIn("| 1 | 0123456789ab | 4 | 4 | 0.5 | 25.00 % | — | `train.py --steps 4` |", text)
        self.assertNotIn("old table", text)


if __name__ == "__main__":
    unittest.main()
