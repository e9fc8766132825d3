"""The demonstration at a small size: its area check holds, its closed-form
area is right, and its files hold the aperture."""

import math
import sys
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from lirvek import demo

SIZE = 256  # pixel area 8.4e-5, 3.2e-5 of the aperture; one vane is 3.1e-3 of it


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    return demo.run(SIZE, tmp_path_factory.mktemp("demo"))


def error_in_pixels(report, name):
    measured, exact = report.areas[name]
    return abs(measured - exact) / report.pixel_area


@pytest.mark.parametrize("name", ["outer disc", "central hole"])
def test_disc_area_is_within_a_pixel(report, name):
    # Rim pixels take the tangent line for the circle; the sliver between
    # them adds up to a fraction of one pixel round the whole circle.
    assert error_in_pixels(report, name) < 1


def test_aperture_area_with_the_anti_aliased_chord(report):
    # Every pixel is exact but where two boundaries meet in it: the 16
    # crossings of a vane edge with a rim and the chord's 2 with the outer
    # rim, each spread over at most 2 pixels, each off by less than its area.
    assert error_in_pixels(report, "aperture, half_plane clip") < 36


def test_aperture_area_with_the_polygon_mask_chord(report):
    # As above, and the ~190 pixels along the chord are decided by their
    # centres: each is off by under half its area, with signs that cancel
    # along a straight edge (a few pixels in all).  Allow 36 more.
    assert error_in_pixels(report, "aperture, polygon_mask clip") < 72


def point_count_area(n=2000):
    """The shape's area from its definition alone: the points of a fine
    grid that lie inside it, times the area each stands for."""
    h = 2.0 / n
    c = (np.arange(n) + 0.5) * h - 1
    x, y = np.meshgrid(c, c)
    r2 = x * x + y * y
    inside = (r2 < demo.RADIUS**2) & (r2 > demo.HOLE_RADIUS**2)
    for angle in demo.VANE_ANGLES:
        dx, dy = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        inside &= ~((x * dx + y * dy > 0) & (np.abs(y * dx - x * dy) < demo.VANE_WIDTH / 2))
    nx, ny = math.cos(math.radians(demo.CHORD_ANGLE)), math.sin(math.radians(demo.CHORD_ANGLE))
    inside &= x * nx + y * ny < demo.CHORD_DISTANCE
    return inside.sum() * h * h


def test_exact_polygon_aperture(report):
    pytest.importorskip("shapely")
    # Every pixel exact: on the undistorted image only rounding is left; on
    # the distorted one the pixels' parallelograms (the frame's model of its
    # pixels) do not quite tile the plane, a few thousandths of a pixel in all.
    assert abs(report.relative("undistorted, exact polygon")) < 1e-12
    assert error_in_pixels(report, "aperture, exact polygon") < 0.05
    # The shapes' composition errs at every crossing of a vane with a rim.
    assert error_in_pixels(report, "undistorted, shapes") > 1
    picture = read_png(report.files[2])
    assert (picture == np.rint(np.clip(report.exact[::-1], 0, 1) * 255)).all()


def test_closed_form_area_matches_a_point_count():
    # The count errs only at boundary points, about 1e-4 at this spacing;
    # one vane is 8.4e-3 and the segment 0.11.
    assert abs(point_count_area() - demo.exact_areas()["aperture"]) < 1e-3


def read_png(path):
    with Image.open(path) as picture:
        assert (picture.format, picture.mode) == ("PNG", "L")  # 8-bit grey
        return np.asarray(picture)


def test_files_hold_the_aperture(report):
    png, npy = report.files[:2]
    aperture = np.load(npy)
    assert aperture.shape == (SIZE, SIZE) and aperture.dtype == np.float64
    assert aperture.min() == 0.0 and aperture.max() == 1.0
    assert 0 < ((aperture > 0) & (aperture < 1)).mean() < 0.1  # an anti-aliased edge
    picture = read_png(png)
    assert (picture == np.rint(aperture[::-1] * 255)).all()  # y up: first row at the bottom


def test_shapes_picture_is_exact_and_shows_its_rim(report):
    # Every shape exact: what is left is the distorted pixels not quite
    # tiling the plane, as for the exact polygon.
    assert error_in_pixels(report, "shapes picture") < 0.05
    picture = read_png(report.files[-1]).astype(float) / 255
    assert report.files[-1].name == "shapes.png" and picture.shape == (SIZE, SIZE)
    # the inset in the top right corner (the picture's first row is its top):
    # blocks of INSET_PIXELS pixels, grey ones among them
    n = int(demo.INSET_SHARE * SIZE) // demo.INSET_PIXELS * demo.INSET_PIXELS
    line = max(1, SIZE // 512)
    inset = picture[2 * line:2 * line + n, SIZE - n - 2 * line:SIZE - 2 * line]
    zoom = n // demo.INSET_PIXELS
    blocks = inset[::zoom, ::zoom]
    assert (np.kron(blocks, np.ones((zoom, zoom))) == inset).all()
    assert ((blocks > 0.05) & (blocks < 0.95)).sum() >= 3


def test_main_prints_times_and_area_check(tmp_path, capsys):
    demo.main(["--size", "64", "--out", str(tmp_path)])
    printed = capsys.readouterr().out
    for kernel in ("disc", "strut", "polygon_mask", "half_plane"):
        assert f"{kernel} (" in printed
    with_shapely = demo.exact_aperture() is not None
    assert printed.count("relative difference") == (8 if with_shapely else 5)
    assert (tmp_path / "aperture.png").exists() and (tmp_path / "aperture.npy").exists()


def test_without_pillow_the_array_is_written_and_the_pictures_named(tmp_path, monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "PIL", None)  # import PIL raises ImportError
    demo.main(["--size", "32", "--out", str(tmp_path)])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["aperture.npy"]
    assert "the pictures need Pillow: pip install pillow" in capsys.readouterr().out


# The README's quick start (an affine frame) and the user guide's first
# example (a distorted one) draw the same aperture.
@pytest.mark.parametrize("page", ["README.md", "docs/user/guide.md"])
def test_first_example_prints_what_it_says_and_states_the_exact_area(page, capsys):
    readme = (Path(__file__).resolve().parents[1] / page).read_text()
    code = readme.split("```python\n", 1)[1].split("```", 1)[0]
    promised = code.rsplit("# ", 1)[1].strip()
    exec(compile(code, page, "exec"), {})
    assert capsys.readouterr().out.strip() == promised
    # The shape in closed form: the annulus, less a vane 0.01 wide across
    # it and the segment beyond x = 0.8.
    def strip(r, a):  # the disc within |x| < a, one side of the centre
        return a * math.sqrt(r * r - a * a) + r * r * math.asin(a / r)

    exact = (math.pi * (1 - 0.3**2) - 2 * (strip(1, 0.005) - strip(0.3, 0.005))
             - (math.acos(0.8) - 0.8 * math.sqrt(1 - 0.8**2)))
    assert f"exact area is {exact:.6f}" in " ".join(readme.split())
    printed = float(promised.split()[-1])
    pixel = (2.2 / 1024) ** 2
    assert -2.5 * pixel < printed - exact < 0  # the crossings lose area


def test_every_readme_example_prints_what_it_says(capsys):
    # The comment line right after a print is what it prints; the quick
    # start (the first example) states its output inline, as checked above.
    readme = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    blocks = [part.split("```", 1)[0] for part in readme.split("```python\n")[1:]]
    assert len(blocks) >= 2
    for number, code in enumerate(blocks[1:], start=2):
        lines = code.splitlines()
        promised = [line[2:] for before, line in zip(lines, lines[1:])
                    if line.startswith("# ") and "print(" in before]
        exec(compile(code, f"README.md example {number}", "exec"), {})
        assert capsys.readouterr().out.splitlines() == promised, number
