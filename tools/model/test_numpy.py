"""The pipeline's tests that need numpy and scipy alone (and ngspice for the circuit), no torch:
the circuit, the segment plan, the test measures, the learning-rate schedule, the report's text
and the run records. CTest runs these; test_model.py holds the ones that need torch."""
import os
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import circuit  # noqa: E402
import simulate  # noqa: E402
from settings import TRAIN_KNOBS, TRAIN_LEVEL_RANGES_DB, VAL_LEVELS_DB  # noqa: E402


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


class ShortWindows(unittest.TestCase):
    def test_worst_window_is_found_and_near_silence_left_out(self):
        from measures import worst_windows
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
        from measures import edge_counts, low_frequency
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
        # the plug-in's DC blocker takes the offset and most of the 1 Hz sway away
        self.assertLess(abs(lf["plugin_dc"] - lf["target_dc"]), 2e-4)
        self.assertLess(lf["plugin_wander"], 0.002)


class Schedule(unittest.TestCase):
    def test_decay_counts_steps_from_its_start(self):
        from schedule import learning_rate
        cases = [  # (step, learning rate) for a decay from 1e-3 to 1e-5 over 1000 steps from step 500
            (0, 1e-3), (500, 1e-3), (1000, 1e-4), (1500, 1e-5), (10 ** 6, 1e-5)]
        for step, lr in cases:
            self.assertAlmostEqual(learning_rate(step, 500, 1000, 1e-3, 1e-5), lr, delta=1e-12)

    def test_minutes_give_the_shipped_runs_shape_in_steps(self):
        from schedule import STEPS_PER_MINUTE, schedule_steps
        import train
        self.assertEqual(schedule_steps(train.arguments().parse_args(["--schedule-minutes", "110"])),
                         110 * STEPS_PER_MINUTE)
        self.assertEqual(schedule_steps(train.arguments().parse_args(["--schedule-steps", "1234"])), 1234)


class ReportAndRuns(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def test_reports_of_both_networks_keep_each_other(self):
        from report_text import OVERSAMPLED_BEGIN, OVERSAMPLED_END, splice_oversampled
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

    def test_unseen_style_table_is_spliced_in_once_and_kept_around_the_rest(self):
        from report_text import splice_oversampled
        from unseen import BEGIN, END, markdown, splice
        row = {"esr_preemph_heard": 0.0123, "windows_median": 0.02, "windows_p99": 0.15, "windows_max": 0.25,
               "missed_plus_spurious": 42, "target_edges": 1000}
        fig = {"high": {"test": {"1.00@0dB": row}, "unseen": {"1.00@0dB": dict(row, esr_preemph_heard=0.05)}}}
        text = markdown(fig)
        self.assertIn("| high | unseen | Fuzz 1.00 at 0 dB | 5.00 % | 2.0 / 15.0 / 25.0 % | 42 of 1000 |", text)
        report = splice_oversampled("# report\n", "# Oversampled\n")
        once = splice(report, text)
        twice = splice(once, text.replace("5.00 %", "4.00 %"))
        self.assertEqual(twice.count(BEGIN), 1)
        self.assertTrue(twice.startswith(report.rstrip("\n")))
        self.assertIn("4.00 %", twice)
        self.assertNotIn("5.00 %", twice)
        self.assertTrue(twice.rstrip().endswith(END))

    def test_readme_table_replaces_only_its_own_lines(self):
        from runs import RUNS_BEGIN, RUNS_END, update_readme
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


class ClipSets(unittest.TestCase):
    """A clip set the pipeline cannot use stops it with a message naming the file."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.di = self.dir.name

    def write_di(self, clips, arrays):
        import json
        with open(os.path.join(self.di, "clips.json"), "w") as f:
            json.dump(clips, f)
        for name, x in arrays.items():
            np.save(os.path.join(self.di, name + ".npy"), x)

    def test_di_clips_refused(self):
        from clipset import ClipSetError, read_clips
        good = np.zeros(100, np.float32)
        train = {"name": "a", "split": "train", "kind": "ks_riff", "family": "ks_riff", "rate": 44100}
        unseen = {"name": "u", "split": "unseen", "kind": "bends", "family": "bends", "rate": 44100}
        cases = [  # (what is wrong, clips, arrays, file named)
            ("no list", None, {}, "clips.json"),
            ("empty list", [], {}, "clips.json"),
            ("clip missing", [train], {}, "a.npy"),
            ("empty clip", [train], {"a": np.zeros(0, np.float32)}, "a.npy"),
            ("stereo", [train], {"a": np.zeros((100, 2), np.float32)}, "a.npy"),
            ("not float", [train], {"a": np.zeros(100, np.int16)}, "a.npy"),
            ("another rate", [dict(train, rate=48000)], {"a": good}, "clips.json"),
            ("held-out style in training", [dict(train, family="bends"), unseen], {"a": good, "u": good},
             "clips.json"),
        ]
        for what, clips, arrays, named in cases:
            with self.subTest(what):
                for f in os.listdir(self.di):
                    os.remove(os.path.join(self.di, f))
                if clips is not None:
                    self.write_di(clips, arrays)
                with self.assertRaises(ClipSetError) as e:
                    read_clips(self.di, 44100, "bends")
                self.assertIn(os.path.join(self.di, named), str(e.exception))
        self.write_di([train, unseen], {"a": good, "u": good})
        self.assertEqual(len(read_clips(self.di, 44100, "bends")), 2)

    def test_simulated_segments_refused(self):
        from clipset import ClipSetError, load_segments
        seg = np.zeros((2, 50), np.float32)
        cases = [  # (what is wrong, arrays or None for no file, rate asked)
            ("missing", None, 88200),
            ("no segments", dict(x=seg[:0], y=seg[:0], rate=88200), 88200),
            ("another rate", dict(x=seg, y=seg, rate=44100), 88200),
            ("not float32", dict(x=seg.astype(np.float64), y=seg, rate=88200), 88200),
            ("not mono segments", dict(x=seg[..., None], y=seg, rate=88200), 88200),
        ]
        path = os.path.join(self.di, "val_1.00.npz")
        for what, arrays, rate in cases:
            with self.subTest(what):
                if os.path.exists(path):
                    os.remove(path)
                if arrays is not None:
                    np.savez(path, **arrays)
                with self.assertRaises(ClipSetError) as e:
                    load_segments(path, rate)
                self.assertIn(path, str(e.exception))
        np.savez(path, x=seg, y=seg, rate=88200)
        self.assertEqual(load_segments(path, 88200)["x"].shape, (2, 50))


class PlayingStyles(unittest.TestCase):
    def test_every_style_and_its_augmentation_give_a_whole_clip(self):
        import families
        for name, make in families.FAMILIES.items():
            with self.subTest(name):
                rng = np.random.default_rng(3)
                x = families.augment(make(rng, 1.5), rng)
                self.assertEqual(x.shape, (int(1.5 * families.FS),))
                self.assertTrue(np.all(np.isfinite(x)))
                # playing over most of the clip, not one note and then silence
                w = x[:len(x) // 2048 * 2048].reshape(-1, 2048)
                active = np.sqrt((w ** 2).mean(1)) > 0.01 * np.abs(x).max()
                self.assertGreater(active.mean(), 0.5)

    def test_segment_plan_scores_the_unseen_set_at_its_own_settings(self):
        from settings import UNSEEN_KNOBS, UNSEEN_LEVELS_DB
        clips = [{"name": "t", "split": "train", "levels": "full"}, {"name": "v", "split": "val"},
                 {"name": "s", "split": "test"}, {"name": "u", "split": "unseen"}]
        plans = simulate.plan_segments(clips, np.random.default_rng(1))
        unseen = {key: p for key, p in plans.items() if p[1] == "unseen"}
        self.assertEqual(sorted(p[0] for p in unseen.values()), sorted(UNSEEN_KNOBS))
        for k, split, items in unseen.values():
            self.assertEqual(items, [("u", lv) for lv in UNSEEN_LEVELS_DB])
        self.assertFalse(any(nm == "u" for p in plans.values() if p[1] != "unseen" for nm, _ in p[2]))


if __name__ == "__main__":
    unittest.main()
