"""Anti-aliased masks over numpy images, computed in closed form.

Describe where the pixels of an image lie in the plane once, with a
:class:`PixelFrame` (from eight arrays, an affine map, a polynomial or any
function), then ask what fraction of each pixel lies on one side of
a line (:func:`half_plane`), inside a disc (:func:`disc`), a strut
(:func:`strut`), an ellipse (:func:`ellipse`), a rectangle
(:func:`rectangle`), an annulus (:func:`annulus`), a thick segment
(:func:`segment`) or, exactly, inside any polygon region (:func:`polygon`);
:func:`polygon_mask` marks the grid points inside a polygon.
The results are reproducible to the last bit.

>>> import lirvek
>>> frame = lirvek.PixelFrame.from_affine((64, 64), origin=(-31.5, -31.5))
>>> pupil = lirvek.disc(frame, centre=(0.0, 0.0), radius=25.0)
>>> round(float(pupil.sum()), 1)  # the disc's area is 1963.5
1963.8

Every function checks its arguments before it writes anything and raises
TypeError or ValueError naming the argument at fault:

- arrays of real numbers are taken as they are when they are C-contiguous
  float64 (at any address); integer and other floating-point arrays are
  converted once; bool, complex, object and string data are refused
  (TypeError);
- ``out``, when given, must be a writable C-contiguous array (a
  plain ``numpy.ndarray`` or a ``numpy.memmap``, no other subclass) of the
  result's shape and dtype (float64, or uint8 for the mask), and must not
  overlap an input in part (ValueError); the coverage functions accept an
  ``out`` that is exactly one of their inputs;
- numbers and per-pixel arrays (centres, radii, anchors, side coefficients)
  must be finite, and side coefficients not (0, 0); sides of any length
  are scaled to unit length first.
"""

# The compiled parts of the package (lirvek._engine) may sit in another
# folder of the same name on the path, such as the build tree's.
__path__ = __import__("pkgutil").extend_path(__path__, __name__)

from ._coverage import annulus, disc, ellipse, half_plane, rectangle, segment, strut
from ._cutout import Cutout, cutout
from ._figures import Annulus, Ellipse, EllipticalAnnulus, Rectangle, Segment
from ._frame import PixelFrame
from ._mask import polygon_mask
from ._measure import Discs, measure
from ._polygon import Polygon, polygon
from ._render import render
from ._shapes import Disc, HalfPlane, Shape, Strut
from ._version import version as _version

__version__: str = _version()
"""The package's version (that of pyproject.toml)."""

__all__ = ["Annulus", "Cutout", "Disc", "Discs", "Ellipse", "EllipticalAnnulus", "HalfPlane",
           "PixelFrame", "Polygon", "Rectangle", "Segment", "Shape", "Strut", "__version__",
           "annulus", "cutout", "disc", "ellipse", "half_plane", "measure", "polygon",
           "polygon_mask", "rectangle", "render", "segment", "strut"]
