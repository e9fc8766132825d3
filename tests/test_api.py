"""The public surface as tools see it: precise types under mypy --strict,
numpydoc sections on every public function and class, and the version."""

import inspect
import os
import re
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

import lirvek
from lirvek import PixelFrame, demo

ROOT = Path(__file__).resolve().parents[1]

PUBLIC = {
    "lirvek.PixelFrame": PixelFrame,
    **{f"lirvek.PixelFrame.{name}": getattr(PixelFrame, name)
       for name in ("from_affine", "from_polynomial", "from_mapping", "window",
                    "components", "pixel_area")},
    **{f"lirvek.{name}": getattr(lirvek, name)
       for name in ("disc", "half_plane", "strut", "polygon", "polygon_mask", "render",
                    "Shape", "HalfPlane", "Disc", "Strut", "Polygon", "ellipse", "rectangle",
                    "annulus", "segment", "Ellipse", "Rectangle", "Annulus",
                    "EllipticalAnnulus", "Segment", "cutout", "Cutout", "measure", "Discs")},
    "lirvek.Shape.clip": lirvek.Shape.clip,
    "lirvek.Shape.pixel_bounds": lirvek.Shape.pixel_bounds,
    **{f"lirvek.Cutout.{name}": getattr(lirvek.Cutout, name)
       for name in ("to_image", "values", "sum")},
    "lirvek.demo.Report": demo.Report,
    "lirvek.demo.run": demo.run,
    "lirvek.demo.main": demo.main,
}


def sections(doc):
    """The numpydoc section headers of a docstring (a title over dashes)."""
    return set(re.findall(r"^ *(\w[\w ]*)\n *-{3,}$", inspect.cleandoc(doc), re.M))


@pytest.mark.parametrize("name", PUBLIC)
def test_public_docstrings_have_numpydoc_sections(name):
    obj = PUBLIC[name]
    want = {"Examples"}
    parameters = [p for p in inspect.signature(obj).parameters if p not in ("self", "cls")]
    if parameters:
        want.add("Parameters")
    if not inspect.isclass(obj):
        want.add("Raises")
        if inspect.signature(obj).return_annotation not in ("None", None):
            want.add("Returns")
    assert want <= sections(obj.__doc__), name


def test_every_name_is_listed_above():
    # A public name added to the package must be documented like the rest.
    assert {f"lirvek.{n}" for n in lirvek.__all__} - set(PUBLIC) == {"lirvek.__version__"}
    assert {f"lirvek.demo.{n}" for n in demo.__all__} <= set(PUBLIC)


def test_version_is_pyprojects():
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
    assert lirvek.__version__ == project["version"]


@pytest.mark.skipif(not (ROOT / "src" / "lirvek").is_dir(),
                    reason="the package's sources are type-checked in the checkout")
def test_mypy_strict_passes_on_the_package_and_a_typed_use():
    # A typed use of every function, with assert_type on the results, and
    # the package's own sources.
    env = dict(os.environ, MYPYPATH=str(ROOT / "src"))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(ROOT / "build" / "mypy-cache"),
         str(ROOT / "src" / "lirvek"), str(ROOT / "tests" / "typed_usage.py")],
        cwd=ROOT, env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
