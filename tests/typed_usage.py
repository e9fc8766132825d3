"""A typed use of the public API, checked by mypy --strict (test_api.py):
every result has a precise type, not Any."""

from typing import Any, Literal, assert_type

import numpy as np
from numpy.typing import NDArray

import lirvek
from lirvek import PixelFrame

Floats = NDArray[np.float64]


def barrel(u: Floats, v: Floats) -> tuple[Floats, Floats]:
    return u + 1e-6 * u**3, v + 1e-6 * v**3


def use() -> float:
    frames = [
        PixelFrame.from_affine((64, 64), origin=(-31.5, -31.5)),
        PixelFrame.from_polynomial((64, 64), [[-31.5, 1.0], [1.0, 0.0]], [[-31.5, 1.0]]),
        PixelFrame.from_mapping((64, 64), barrel),
        PixelFrame.from_transform((64, 64), (-32.0, 1.0, 0.0, 32.0, 0.0, -1.0)),
    ]
    total = 0.0
    for frame in frames:
        window = frame[8:40, 0:64].window(0, 16, 2, 60)
        assert_type(window, PixelFrame)
        assert_type(frame.kind, Literal["arrays", "affine", "polynomial", "mapping"])
        assert_type(frame.shape, tuple[int, int])
        assert_type(frame.offset, tuple[int, int])
        assert_type(frame.x, Floats)
        assert_type(frame.dydv, Floats)
        u, v, x, y, dxdu, dxdv, dydu, dydv = frame.components(slice(0, 8))
        assert_type(dydu, Floats)
        coverage = lirvek.disc(frame, centre=(0.0, 0.0), radius=20.0)
        exact = lirvek.disc(frame, centre=(0.0, 0.0), radius=20.0, exact=True)
        assert_type(exact, Floats)
        assert_type(lirvek.strut(frame, edges=(((-1.0, 0.0), (1.0, 0.0)), ((1.0, 0.0), (1.0, 0.0))),
                                 length=40.0, exact=True, out=exact), Floats)
        assert_type(lirvek.half_plane(frame, anchor=(0.0, 0.0), side=(1.0, 0.0), exact=True), Floats)
        coverage -= lirvek.strut(frame, edges=(((-1.0, 0.0), (1.0, 0.0)),
                                               ((1.0, 0.0), (1.0, 0.0))), length=40.0)
        coverage *= lirvek.half_plane(frame, anchor=(10.0, 0.0), side=(-1.0, 0.0))
        assert_type(coverage, Floats)
        total += float((coverage * frame.pixel_area()).sum())
    mask = lirvek.polygon_mask([(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)],
                               grid_x=np.linspace(0, 1, 8), grid_y=np.linspace(0, 1, 8))
    assert_type(mask, NDArray[np.uint8])
    aperture = (lirvek.Disc((0.0, 0.0), 20.0) - 0.5 * lirvek.HalfPlane((0.0, 0.0), (1.0, 0.0))
                - lirvek.Strut((((-1.0, 0.0), (1.0, 0.0)), ((1.0, 0.0), (1.0, 0.0))), 40.0))
    assert_type(aperture.clip(0.0, 1.0), lirvek.Shape)
    assert_type(lirvek.render(aperture, frames[0], threads=2), Floats)
    small: NDArray[np.float32] = np.empty((64, 64), np.float32)
    assert_type(lirvek.render(aperture, frames[0], out=small), NDArray[np.float32])
    assert_type(lirvek.disc(frames[0], centre=(0.0, 0.0), radius=1.0, out=small),
                NDArray[np.float32])
    triangle = [(0.0, 0.0), (10.0, 0.0), (0.0, 10.0)]
    assert_type(lirvek.polygon(frames[0], triangle, rule="nonzero"), Floats)
    assert_type(lirvek.polygon(frames[0], [triangle], out=small), NDArray[np.float32])
    assert_type(lirvek.Polygon(triangle) * aperture, lirvek.Shape)
    drawn = (lirvek.Ellipse((0.0, 0.0), (9.0, 4.0), 0.3) + lirvek.Rectangle((1.0, 0.0), (3.0, 2.0))
             - lirvek.Annulus((0.0, 0.0), 1.0, 2.0)
             - lirvek.EllipticalAnnulus((0.0, 0.0), (1.0, 0.5), (2.0, 1.0))
             + lirvek.Segment((0.0, 0.0), (5.0, 5.0), 0.5, "round"))
    assert_type(lirvek.render(drawn, frames[0]), Floats)
    assert_type(lirvek.ellipse(frames[0], centre=(0.0, 0.0), semi_axes=(3.0, 1.0)), Floats)
    assert_type(lirvek.rectangle(frames[0], centre=(0.0, 0.0), size=(3.0, 1.0), out=small),
                NDArray[np.float32])
    assert_type(lirvek.annulus(frames[0], centre=(0.0, 0.0), inner=1.0, outer=2.0), Floats)
    assert_type(lirvek.segment(frames[0], start=(0.0, 0.0), end=(1.0, 1.0), width=0.2), Floats)
    assert_type(lirvek.__version__, str)
    disc = lirvek.Disc((0.0, 0.0), 3.0, exact=True)
    assert_type(disc.pixel_bounds(frames[0]), tuple[int, int, int, int])
    cut = lirvek.cutout(disc, frames[0], exact=True, dtype=np.float32)
    assert_type(cut, lirvek.Cutout)
    assert_type(cut.sum(np.ones((64, 64))), float)
    assert_type(cut.to_image(), NDArray[Any])
    stats = lirvek.measure(np.ones((64, 64)), lirvek.Discs([(1.0, 2.0)], 3.0), frames[0])
    assert_type(stats, dict[str, Floats])
    assert_type(lirvek.measure(np.ones((64, 64)), [disc], frames[0], stats="sum")["sum"], Floats)
    return total
