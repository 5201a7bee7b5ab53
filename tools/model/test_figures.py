"""The figures the READMEs quote from metrics.json and from bench/aliasing_check.py, checked
against them: each quoted phrase, with its figures formatted as the text rounds them, must appear
in its file. When ship.py writes a new metrics.json, or the plug-in's sound changes, this fails
until the prose says the new figures. Figures of earlier data sets and runs that metrics.json no
longer holds are not listed. The aliasing check needs the built renderer (MORRASK_RENDER; CTest
sets it) and is skipped without it. Also the schedule's steps-per-minute constant against the run
it was taken from."""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)


def pct(v, digits):
    return f"{100 * v:.{digits}f}"


def pct_range(values, digits):
    return f"{pct(min(values), digits)}-{pct(max(values), digits)}"


def sci(v, digits, sign=False):
    """-3.5e-3 style: as many digits after the point as given, no zeros in the exponent."""
    text = f"{v:{'+' if sign else ''}.{digits}e}"
    return re.sub(r"e([+-])0*(\d)", r"e\1\2", text).replace("e+", "e")


def figures(m):
    """(file, phrase): each phrase as the file words it, with the figures in it from metrics.json."""
    std, high = m["test"], m["oversampled"]["test"]
    std_run, high_run = m["runs"][-1], m["oversampled"]["runs"][-1]
    full = "1.00"

    def windows(t):
        w = t["esr_preemph_46ms_windows_loudest_level"][full]
        return f"{pct(w['median'], 1)} / {pct(w['p99'], 1)} / {pct(w['max'], 1)} %"

    def edges(t):
        e = t["edges_loudest_level"][full]
        return f"{e['missed']} + {e['spurious']} = {e['missed_plus_spurious']}"

    def drift(t):
        return t["low_frequency_loudest_level"]

    def dc_range(t, skip=()):
        dc = [v["network_dc"] for k, v in drift(t).items() if k not in skip]
        return sorted(dc, key=abs)

    plugin = m["export_check"]["plugin"]
    plugin_high = m["oversampled"]["export_check"]["plugin"]
    ta_std = {r["fuzz"]: r for r in std["target_aliasing"]}
    ta_high = {r["fuzz"]: r for r in high["target_aliasing"]}

    def ta(r):
        return f"{r['median_db']:.0f} / {r['worst_db']:.0f} dB"

    readme, model = "README.md", "tools/model/README.md"
    return [
        (readme, f"ESR {pct(std_run['test_mean'], 1)} % averaged over the Fuzz settings against the targets "
                 "they were trained on"),
        (readme, f"{pct(std['esr_preemph_mean'], 2)} % for Standard and {pct(high['esr_preemph_mean'], 2)} % "
                 "for High"),
        (model, f"Test pre-emphasised ESR of the shipped weights: {pct(std_run['test_mean'], 1)} % averaged"),
        (model, f"to {pct(std_run['val_best'], 2)} % over the last run"),
        (model, f"High quality network (88.2 kHz, below): test ESR {pct(high_run['test_mean'], 2)} %"),
        (model, f"at 88.2 kHz the targets' own aliasing went from -61 / -40 to {ta(ta_high[1.0])} (Fuzz 1); "
                f"at 44.1 kHz from -44 / -31 to {ta(ta_std[1.0])}"),
        (model, f"Standard {pct(std['esr_preemph_mean'], 2)} % mean test ESR "
                f"({pct_range(std['esr_preemph'].values(), 1)} % by setting"),
        (model, f"High {pct(high['esr_preemph_mean'], 2)} % ({pct_range(high['esr_preemph'].values(), 2)} %), "
                f"{pct(high['esr_preemph_heard_mean'], 2)} % as heard at 44.1 kHz"),
        (model, f"the mean output is {sci(dc_range(std)[0], 0)} to {sci(dc_range(std)[-1], 1)} "
                f"(High {sci(dc_range(high, ('0.00',))[0], 0)} to {sci(dc_range(high, ('0.00',))[-1], 0)}, "
                f"and {sci(drift(high)['0.00']['network_dc'], 1, sign=True)} at Fuzz 0)"),
        (model, f"99th percentile {pct(high['esr_preemph_46ms_windows_loudest_level'][full]['p99'], 1)} % "
                f"against {pct(std['esr_preemph_46ms_windows_loudest_level'][full]['p99'], 1)} %"),
        (model, f"(Fuzz 1: {high['edges_loudest_level'][full]['missed_plus_spurious']} against "
                f"{std['edges_loudest_level'][full]['missed_plus_spurious']}, of about "
                f"{round(high['edges_loudest_level'][full]['target_edges'], -3):,})"),
        (model, f"{ta(ta_high[1.0])} at Fuzz 1, {ta(ta_high[0.5])} at Fuzz 0.5 (median / worst, E2-E6)"),
        (model, f"| Standard | {pct(std['esr_preemph_mean'], 2)} % | {windows(std)} | {edges(std)} | "
                f"{sci(drift(std)[full]['network_dc'], 1)} (worst setting {sci(dc_range(std)[-1], 1)}) | "
                f"{drift(std)[full]['network_wander']:.3f} |"),
        (model, f"| High | {pct(high['esr_preemph_mean'], 2)} % | {windows(high)} | {edges(high)} | "
                f"{sci(drift(high)[full]['network_dc'], 1)} (worst {sci(dc_range(high, ('0.00',))[-1], 1)}) | "
                f"{drift(high)[full]['network_wander']:.3f} |"),
        (model, f"mean at Fuzz 1 (circuit {sci(drift(std)[full]['target_dc'], 1)})"),
        (model, f"sub-5 Hz wander at Fuzz 1 (circuit {drift(std)[full]['target_wander']:.3f})"),
        (model, f"(fused multiply-adds in the step; `MORRASK_SIMD=v3`): {sci(plugin['max_abs_diff'], 1)} at the 44.1 kHz"),
        (model, f"and energy {sci(plugin['difference_energy'], 0)}; the 88.2 kHz network "
                f"{sci(plugin_high['max_abs_diff'], 0)} and {sci(plugin_high['difference_energy'], 1)}."),
    ] + [
        (model, f"| {name} | {sci(v['network_dc'], 1)} | {sci(v['plugin_dc'], 1)} | {sci(v['target_dc'], 1)} | "
                f"{v['network_wander']:.4f} | {v['plugin_wander']:.4f} | {v['target_wander']:.4f} |")
        for name, v in (("Standard", drift(std)[full]), ("High", drift(high)[full]))
    ]


def aliasing_figures(a):
    """(file, phrase) for the aliasing figures of bench/aliasing_check.py's --json output a."""
    high, std = a["high"], a["standard"]
    rates = ("44100", "48000", "96000")

    def mw(r):
        return f"{r['median']:.1f} / {r['worst']:.1f}"

    def db(v):
        return f"{abs(v):.0f}"

    low = sorted(db(high[r]["1"]["median"]) for r in rates[:2])
    std_medians = sorted(db(std[r]["1"]["median"]) for r in rates)
    return [
        ("README.md", f"the folded energy is {low[0]}–{low[-1]} dB below the tone's at 44.1 and 48 kHz, "
                      f"{db(high['96000']['1']['median'])} dB at 96 kHz (median; worst "
                      f"−{db(max(high[r]['1']['worst'] for r in rates))} dB), against "
                      f"{std_medians[0]}–{std_medians[-1]} dB (worst −{db(max(std[r]['1']['worst'] for r in rates))} "
                      "dB) in Standard"),
        ("tools/model/README.md", f"aliasing {mw(high['44100']['1'])} dB (median / worst, E2-E6 at Fuzz 1, "
                                  "44.1 kHz host"),
        ("tools/model/README.md", f"High's aliasing at Fuzz 1 has a median / worst of {mw(high['44100']['1'])} dB "
                                  f"at 44.1 kHz, {mw(high['48000']['1'])} at 48 kHz and {mw(high['96000']['1'])} "
                                  f"at 96 kHz. At Fuzz 0.5: " + ", ".join(mw(high[r]["0.5"]) for r in rates)),
        ("tools/model/README.md", f"Standard measures {mw(std['44100']['1'])} at 44.1 kHz"),
    ]


class QuotedFigures(unittest.TestCase):
    texts = {}

    def text(self, path):
        if path not in self.texts:
            with open(os.path.join(ROOT, path)) as f:
                self.texts[path] = re.sub(r"\s+", " ", f.read())  # the prose wraps anywhere
        return self.texts[path]

    def assertQuoted(self, path, phrase):
        with self.subTest(path=path, phrase=phrase):
            self.assertIn(phrase, self.text(path))

    def assertQuotedNear(self, path, phrase, tolerance):
        """The phrase with every number within tolerance of the one written: a figure measured
        through the plug-in moves in its last digit with the instruction-set level's rounding."""
        number = r"\d+(?:\.\d+)?"
        parts = re.split(f"({number})", phrase)
        pattern = "".join(f"({number})" if i % 2 else re.escape(part) for i, part in enumerate(parts))
        wanted = [float(v) for v in parts[1::2]]
        with self.subTest(path=path, phrase=phrase):
            found = [m for m in re.finditer(pattern, self.text(path))
                     if all(abs(float(g) - w) <= tolerance for g, w in zip(m.groups(), wanted))]
            self.assertTrue(found, f"not within {tolerance} of the bench: {phrase}")

    def test_the_readmes_quote_metrics_json(self):
        with open(os.path.join(HERE, "metrics.json")) as f:
            m = json.load(f)
        for path, phrase in figures(m):
            self.assertQuoted(path, phrase)

    @unittest.skipUnless(os.environ.get("MORRASK_RENDER"), "MORRASK_RENDER: the built morrask-render")
    def test_the_readmes_quote_the_aliasing_bench(self):
        # The shipped weights through the built plug-in: a few seconds of renders.
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "aliasing.json")
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "aliasing_check.py"),
                            "--render", os.environ["MORRASK_RENDER"], "--json", out],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out) as f:
                a = json.load(f)
        for path, phrase in aliasing_figures(a):
            self.assertQuotedNear(path, phrase, 0.25 if re.search(r"\d\.\d", phrase) else 1.0)

    def test_the_schedule_rate_is_the_recorded_runs(self):
        from schedule import STEPS_PER_MINUTE
        with open(os.path.join(HERE, "metrics.json")) as f:
            run = next(r for r in json.load(f)["runs"] if r["run"] == 9)
        self.assertEqual(STEPS_PER_MINUTE, round(run["steps"] / run["train_minutes"]))


if __name__ == "__main__":
    unittest.main()
