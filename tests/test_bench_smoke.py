"""The benchmark runs end to end (tiny sizes, seconds): it measures nothing
here, but keeps the suite from rotting between benchmark runs."""

import json

import pytest
from bench import arrays, peers, presets, run


def test_smoke_run_writes_results(tmp_path, capsys):
    res = run.main(["--smoke", "--out", str(tmp_path)])
    saved = json.loads((tmp_path / "results.json").read_text())
    assert saved["goals"] == res["goals"]
    assert all(r["mismatches"] == 0 for r in saved["forms"])
    # the best target and the scalar loops, each in its own process, agree
    t = saved["targets"]
    assert t["asked"]["scalar"] == "scalar" and "scalar" in t["names"]
    assert all(r["identical"] for r in t["rows"])
    # every polygon peer is either measured or reported absent, never dropped
    for r in saved["polygons"]:
        for name in peers.POLYGON:
            assert name in r["peers"] or name in saved["absent"]
    # the cluster section ran on its worker processes and found the area
    c = saved["cluster"]
    assert "absent" not in c, c
    assert c["area_ok"] and abs(c["area_cluster"] - c["area_engine"]) <= 1e-12 * c["exact"]
    # every goal again in a process of its own under LIRVEK_TARGET=avx2 (or
    # the best target below it on a CPU without AVX2)
    second = saved["second"]
    assert "error" not in second, second
    assert set(second["goals"]) == {g["goal"] for g in saved["goals"]}
    assert "Goals on the best target" in capsys.readouterr().out


def test_wrapper_rows_measure_the_package_on_every_form():
    rows = arrays.measure_wrappers(presets.PRESETS["smoke"])["rows"]
    assert rows and all(r.get("absent") is None for r in rows), rows
    assert all(r["identical"] and r["wrapper_s"] > 0 for r in rows)


def test_polygon_section_alone_names_every_peer(tmp_path, capsys):
    res = run.main(["--smoke", "--only", "polygon", "--out", str(tmp_path)])
    saved = json.loads((tmp_path / "results-polygon.json").read_text())
    err = saved["engine"]["exact_polygon"]["errors"]
    assert err == res["engine"]["exact_polygon"]["errors"]
    rows = {r["peer"]: r["max_error"] for r in err["rows"]}
    assert rows["lirvek.polygon"] <= 1e-12
    # each peer of the bench extra has a row or a note saying why not
    said = " ".join(err["notes"])
    for peer in ("exactextract", "shapely", "OpenCV", "rasterio", "regions", "photutils"):
        assert any(name.startswith(peer) for name in rows) or peer in said, peer
    assert "largest error against exact rational areas" in capsys.readouterr().out


def test_wcs_frames_bench_runs():
    pytest.importorskip("astropy.wcs")
    from bench import wcs_frames
    rows = wcs_frames.measure(side=32, threads=(1,), repeats=1)
    assert len(rows) == 4 and all(t > 0 for _, _, renders in rows for t in renders.values())


def test_bench_modules_import_each_other_without_cycles():
    # a section run alone (python -m bench.cluster) must not pull in the whole run
    import ast
    import graphlib
    from pathlib import Path

    graph = {}
    for path in (Path(__file__).parent.parent / "bench").glob("*.py"):
        found = set()
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                found.update([node.module.split(".")[0]] if node.module
                             else [a.name for a in node.names])
            elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("bench"):
                found.update(node.module.split(".")[1:2] or [a.name for a in node.names])
        graph[path.stem] = found
    graphlib.TopologicalSorter(graph).prepare()  # raises CycleError on a cycle
