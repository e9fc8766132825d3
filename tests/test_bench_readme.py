"""The figures the README and the Benchmarks page quote are the ones
bench.readme makes from the committed bench/sample/ runs (no benchmark
runs here)."""

import json
import shutil
from pathlib import Path

import pytest
from bench import readme

ROOT = Path(__file__).resolve().parent.parent


@pytest.mark.parametrize("doc, names", [("README.md", ["speed"]),
                                        ("docs/benchmarks.md", ["goals:epyc"])])
def test_docs_quote_the_committed_sample(doc, names):
    text = (ROOT / doc).read_text()
    assert [m[2] for m in readme.REGION.finditer(text)] == names
    # on a mismatch: make exec CMD='python -m bench.readme', and commit the result
    assert readme.rewrite(text) == text


@pytest.mark.parametrize("value, text", [(0.85934, "0.86"), (1.0996, "1.1"), (4.7275, "4.7"),
                                         (39.946, "40"), (24394.5, "24,000"), (0.99999, "1.0")])
def test_figures_have_two_significant_digits_and_no_exponent(value, text):
    assert readme._num(value) == text


def test_a_kept_run_is_numbered_after_the_others_and_quoted(tmp_path):
    sample = tmp_path / "sample"
    shutil.copytree(ROOT / "bench" / "sample", sample)
    epyc = readme.runs(sample / "epyc")
    out = tmp_path / "out"
    out.mkdir()
    newer = dict(epyc[1], meta=dict(epyc[1]["meta"], date="later"))
    (out / "results.json").write_text(json.dumps(newer))
    (out / "report.txt").write_text("the report")
    kept = readme.keep(out, "epyc", sample)
    n = len(epyc) + 1
    assert [p.name for p in kept] == [f"results-{n}.json", f"report-{n}.txt"]
    assert (sample / "epyc" / f"report-{n}.txt").read_text() == "the report"
    assert [r["meta"]["date"] for r in readme.runs(sample / "epyc")] == [
        r["meta"]["date"] for r in epyc] + ["later"]
    assert (f"{readme.COUNTS[n]} runs on a 15-core AMD EPYC (AVX2)"
            in " ".join(readme.speed(sample).split()))
    # the goals table gains the run's column
    assert f"| run {n} |" in readme.region("goals:epyc", sample)


def test_rewrite_touches_the_regions_alone():
    text = ("before\n<!-- bench:goals:epyc made here -->\nstale\n<!-- bench:goals:epyc end -->\n"
            "after <!-- bench:speed end --> stays\n")
    new = readme.rewrite(text)
    assert new.startswith("before\n<!-- bench:goals:epyc made here -->\n- run 1: AMD EPYC")
    assert new.endswith("<!-- bench:goals:epyc end -->\nafter <!-- bench:speed end --> stays\n")
    assert "stale" not in new
    with pytest.raises(KeyError, match="'nothing'"):
        readme.rewrite("<!-- bench:nothing x -->\n<!-- bench:nothing end -->")
