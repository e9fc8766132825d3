"""The README's links into the documentation and the tree lead somewhere:
pages move, and a link left behind reads as a dead end on the first page a
user opens.  (The documentation's own references are checked by make docs.)"""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]


def relative_targets(text):
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if not re.match(r"[a-z]+:", target) and not target.startswith("#"):
            yield target.split("#", 1)[0]


def test_readme_links_name_files_of_the_checkout():
    if not (ROOT / "src").is_dir():
        pytest.skip("the tests run outside a checkout (the wheel's test run)")
    targets = set(relative_targets((ROOT / "README.md").read_text()))
    assert {"docs/user/guide.md", "docs/dev/index.md", "bench/sample/throughput.png"} <= targets
    assert [t for t in sorted(targets) if not (ROOT / t).exists()] == []
