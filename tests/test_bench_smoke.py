"""The benchmark runs end to end (tiny sizes, seconds): it measures nothing
here, but keeps the suite from rotting between benchmark runs."""

import json
import sys
import types

import numpy as np

import _lirvek
from bench import peers, run


def test_smoke_run_writes_results(tmp_path, capsys):
    res = run.main(["--smoke", "--out", str(tmp_path)])
    saved = json.loads((tmp_path / "results.json").read_text())
    assert saved["headline"] == res["headline"]
    assert all(r["mismatches"] == 0 for r in saved["forms"])
    # every polygon peer is either measured or reported absent, never dropped
    for r in saved["polygons"]:
        for name in peers.POLYGON:
            assert name in r["peers"] or name in saved["absent"]
    assert "Ratios that matter" in capsys.readouterr().out


def test_wrapper_hook_measures_a_package_that_has_the_functions(monkeypatch):
    def wrap(raw):
        def f(*args, out):
            raw(*[a.ctypes.data if isinstance(a, np.ndarray) else a for a in args],
                out.ctypes.data, out.size)
        return f
    fake = types.ModuleType("lirvek")
    fake.pixel_frac = wrap(_lirvek.pixel_frac)
    fake.enclosed_circle = wrap(_lirvek.enclosed_circle)  # no enclosed_strut
    monkeypatch.setitem(sys.modules, "lirvek", fake)

    rows = {r["form"]: r for r in run.measure_wrappers(run.PRESETS["smoke"])["rows"]}
    assert rows["enclosed_circle"]["identical"] and rows["enclosed_circle"]["wrapper_s"] > 0
    assert rows["pixel_frac line per pixel"]["identical"]
    assert rows["enclosed_strut thin"]["absent"] == "lirvek has no enclosed_strut"
