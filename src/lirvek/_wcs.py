"""Celestial WCS (astropy): the TAN projection's tangent plane as polynomials
in the pixel coordinates, and sky positions onto that plane.

FITS pixel coordinates are 1-based: pixel (row j, column k) is (k + 1,
j + 1).  With U = k + 1 - CRPIX1, V = j + 1 - CRPIX2 (SIP's own CRPIX for
its polynomials), the intermediate world coordinates are

    (x, y) = M (U + f(U, V), V + g(U, V)),   M = CDELT_i * PC_ij (or CD_ij),

f and g SIP's A and B polynomials (none without SIP): a polynomial in
(k, j), composed here in exact rational arithmetic and rounded once per
coefficient.  The tangent point is CRVAL, and for TAN the native
longitude of the celestial pole is LONPOLE (Calabretta & Greisen 2002:
the spherical rotation to native coordinates, then the zenithal
projection with R = (180/pi) cot(theta)).
"""

from __future__ import annotations

import importlib
import math
from dataclasses import dataclass
from fractions import Fraction
from typing import Any

import numpy as np

from . import _extras

UNITS = {"deg": 1, "arcsec": 3600}
_SUPPORTED = "a celestial TAN projection, with or without SIP distortion"
_INSTEAD = ("; for any other mapping use PixelFrame.from_mapping(shape, lambda u, v: "
            "wcs.wcs_pix2world(u, v, 0))")


@dataclass(frozen=True)
class TangentPoint:
    """What places sky positions on a from_wcs frame's plane."""

    lon: float              # CRVAL of the longitude axis, degrees
    lat: float              # CRVAL of the latitude axis, degrees
    lonpole: float          # LONPOLE, degrees
    scale: int              # plane units per degree
    units: str
    lng: int                # which plane axis (0: x, 1: y) is the longitude's
    celestial_frame: Any    # astropy's frame of CRVAL, or None when unknown


def _astropy_wcs() -> Any:
    return _extras.require("astropy.wcs", "PixelFrame.from_wcs needs astropy", "astro")


def _refuse(what: str) -> None:
    raise ValueError(f"from_wcs: {what} is not supported, only {_SUPPORTED}{_INSTEAD}")


def checked(wcs: Any, units: str) -> Any:
    """A copy of `wcs`, set up, once everything it holds is known to be
    supported."""
    astropy_wcs = _astropy_wcs()
    if not isinstance(wcs, astropy_wcs.WCS):
        raise TypeError(f"wcs: expected an astropy.wcs.WCS, got {type(wcs).__name__}")
    if units not in UNITS:
        raise ValueError(f"units: expected 'deg' or 'arcsec', got {units!r:.60}")
    wcs = wcs.deepcopy()
    wcs.wcs.set()
    prm = wcs.wcs
    ctype = tuple(prm.ctype)
    if prm.naxis != 2 or sorted((prm.lng, prm.lat)) != [0, 1]:
        _refuse(f"a WCS of axes {ctype} (two celestial axes are needed; wcs.celestial "
                "keeps only those, when the others are independent of them)")
    projections = {c[5:8] for c in ctype}
    if projections != {"TAN"}:
        _refuse(f"the projection {'/'.join(sorted(projections))} (CTYPE {ctype})")
    suffixes = {c[8:] for c in ctype} - {"", "-SIP"}
    if suffixes:
        _refuse(f"the CTYPE suffix {'/'.join(sorted(suffixes))} (CTYPE {ctype})")
    if prm.get_pv():
        _refuse(f"TAN with PV parameters {sorted(p[:2] for p in prm.get_pv())} "
                "(a TPV-like distortion or moved reference point)")
    tables = [n for n in ("cpdis1", "cpdis2", "det2im1", "det2im2") if getattr(wcs, n, None)]
    if tables:
        _refuse(f"lookup-table distortion ({', '.join(tables)}: CPDISj/D2IMj)")
    return wcs


def _check_against(wcs: Any, cx: np.ndarray, cy: np.ndarray, shape: tuple[int, int],
                   units: str) -> None:
    """Refuse a WCS whose pixels the polynomials do not place as astropy
    does at the corners and the middle: a distortion held in a form not
    read above (wcslib's DPja/DQia functions)."""
    rows, cols = max(shape[0], 1), max(shape[1], 1)
    u = np.array([0.0, cols - 1.0, 0.0, cols - 1.0, (cols - 1) / 2])
    v = np.array([0.0, 0.0, rows - 1.0, rows - 1.0, (rows - 1) / 2])
    pixels = np.column_stack([u, v])
    # 1-based: astropy shifts imgcrd too by the origin it is told
    want = wcs.wcs.p2s(wcs.pix2foc(pixels + 1, 1), 1)["imgcrd"]
    got = np.column_stack([np.polynomial.polynomial.polyval2d(u, v, c) for c in (cx, cy)])
    scale = math.sqrt(abs(np.linalg.det(wcs.pixel_scale_matrix)))
    if not np.abs(got / UNITS[units] - want).max() <= 1e-6 * scale:
        _refuse("a distortion other than SIP (such as TPV, or wcslib's DPja/DQia functions)")


Polynomial = dict[tuple[int, int], Fraction]


def _shifted(c: Polynomial, s_u: Fraction, s_v: Fraction) -> Polynomial:
    """c(U, V) with U = u - s_u, V = v - s_v, as a polynomial in (u, v)."""
    out: Polynomial = {}
    for (p, q), value in c.items():
        for i in range(p + 1):
            for k in range(q + 1):
                term = (value * math.comb(p, i) * math.comb(q, k)
                        * (-s_u) ** (p - i) * (-s_v) ** (q - k))
                out[i, k] = out.get((i, k), Fraction(0)) + term
    return out


def _coefficients(wcs: Any, units: str) -> tuple[np.ndarray, np.ndarray]:
    """The coefficients c[p, q] of u**p v**q (0-based column u, row v) of
    the intermediate world coordinates of both axes, in `units`."""
    prm = wcs.wcs
    cdelt, pc = prm.get_cdelt(), prm.get_pc()
    scale = UNITS[units]
    matrix = [[Fraction(float(cdelt[i])) * Fraction(float(pc[i, j])) * scale for j in range(2)]
              for i in range(2)]
    # Focal-plane offsets from CRPIX, F_j(u, v) = (u_j + 1 - CRPIX_j) + distortion_j.
    crpix = [Fraction(float(c)) for c in prm.crpix]
    focal: list[Polynomial] = [{(0, 0): 1 - crpix[0], (1, 0): Fraction(1)},
                               {(0, 0): 1 - crpix[1], (0, 1): Fraction(1)}]
    sip = wcs.sip
    if sip is not None:
        shift = [Fraction(float(c)) - 1 for c in sip.crpix]
        for axis, table in enumerate((sip.a, sip.b)):
            if table is None:
                continue
            table = np.asarray(table, dtype=np.float64)
            terms = {(p, q): Fraction(float(table[p, q]))
                     for p in range(table.shape[0]) for q in range(table.shape[1])
                     if table[p, q] != 0}
            for key, value in _shifted(terms, *shift).items():
                focal[axis][key] = focal[axis].get(key, Fraction(0)) + value
    degree = max(p + q for f in focal for p, q in f)
    arrays = []
    for i in range(2):
        c = np.zeros((degree + 1, degree + 1))
        exact: Polynomial = {}
        for j in range(2):
            for key, value in focal[j].items():
                exact[key] = exact.get(key, Fraction(0)) + matrix[i][j] * value
        for (p, q), value in exact.items():
            c[p, q] = float(value)
        arrays.append(c)
    return arrays[0], arrays[1]


def _tangent_point(wcs: Any, units: str) -> TangentPoint:
    prm = wcs.wcs
    try:
        frame = importlib.import_module("astropy.wcs.utils").wcs_to_celestial_frame(wcs)
    except ValueError:
        frame = None
    return TangentPoint(lon=float(prm.crval[prm.lng]), lat=float(prm.crval[prm.lat]),
                        lonpole=float(prm.lonpole), scale=UNITS[units], units=units,
                        lng=int(prm.lng), celestial_frame=frame)


def image_shape(wcs: Any) -> tuple[int, int]:
    """The image's (rows, columns) as the WCS gives them (NAXIS2, NAXIS1)."""
    shape = wcs.array_shape
    if shape is None:
        raise ValueError("shape: the WCS gives no image size (NAXIS1, NAXIS2); pass "
                         "shape=(rows, columns)")
    return tuple(shape)


def tangent_plane(wcs: Any, shape: tuple[int, int], units: str
                  ) -> tuple[np.ndarray, np.ndarray, TangentPoint]:
    """The coefficients of both plane coordinates of a checked WCS, and its
    tangent point."""
    cx, cy = _coefficients(wcs, units)
    _check_against(wcs, cx, cy, shape, units)
    return cx, cy, _tangent_point(wcs, units)


def _sin_cos_degrees(angle: float) -> tuple[float, float]:
    """sin and cos of an angle in degrees, exact at multiples of 90."""
    quarter, rest = divmod(angle, 90.0)
    if rest == 0:
        return [(0.0, 1.0), (1.0, 0.0), (0.0, -1.0), (-1.0, 0.0)][int(quarter) % 4]
    radians = math.radians(angle)
    return math.sin(radians), math.cos(radians)


def gnomonic(point: TangentPoint, sky: Any) -> tuple[Any, Any]:
    """The plane (x, y) of sky positions: rotated to native spherical
    coordinates about the tangent point, then projected from the sphere's
    centre onto the tangent plane."""
    if point.celestial_frame is None:
        raise ValueError("plane_coordinates: the WCS names no celestial frame that astropy "
                         "knows (RADESYS, EQUINOX), so sky positions cannot be placed on it")
    if not hasattr(sky, "transform_to"):
        raise TypeError("skycoord: expected an astropy SkyCoord (or coordinate frame), got "
                        f"{type(sky).__name__}")
    spherical = sky.transform_to(point.celestial_frame).spherical
    lon = np.asarray(spherical.lon.radian, dtype=np.float64)
    lat = np.asarray(spherical.lat.radian, dtype=np.float64)
    sin_lat0, cos_lat0 = _sin_cos_degrees(point.lat)
    dlon = lon - math.radians(point.lon)
    cos_lat, sin_lat, cos_dlon = np.cos(lat), np.sin(lat), np.cos(dlon)
    a = sin_lat * cos_lat0 - cos_lat * sin_lat0 * cos_dlon   # cos(theta) cos(phi - phi_p)
    b = -cos_lat * np.sin(dlon)                               # cos(theta) sin(phi - phi_p)
    d = sin_lat * sin_lat0 + cos_lat * cos_lat0 * cos_dlon    # sin(theta)
    if not (d > 0).all():
        raise ValueError("skycoord: a position lies 90 degrees or more from the tangent "
                         f"point ({point.lon}, {point.lat}): it has no place on the plane")
    sin_p, cos_p = _sin_cos_degrees(point.lonpole)
    k = math.degrees(1.0) * point.scale / d
    x = k * (sin_p * a + cos_p * b)
    y = -k * (cos_p * a - sin_p * b)
    first, second = (x, y) if point.lng == 0 else (y, x)
    if np.ndim(first) == 0:
        return float(first), float(second)
    return first, second


def sky_ellipse(point: TangentPoint, sky: Any, radius: float
                ) -> tuple[tuple[float, float], tuple[float, float], float]:
    """(centre, (a, b), angle) of the plane's image of the sky circle of
    `radius` (the plane's units) about one position.

    The circle is the cone of half-angle rho about the position's
    direction, at theta from the plane's normal; cut by the plane at unit
    distance it is the ellipse K (r - sin theta cos theta / K)**2 +
    cos**2 rho s**2 = sin**2 rho cos**2 rho / K along (r) and across (s)
    the ray through the position, K = cos**2 theta - sin**2 rho."""
    x, y = gnomonic(point, sky)
    if not isinstance(x, float):
        raise ValueError("skycoord: expected one position, got an array of "
                         f"{np.shape(x)}")
    per_radian = math.degrees(1.0) * point.scale
    rho = radius / per_radian
    distance = math.hypot(x, y)
    theta = math.atan2(distance, per_radian)
    k = math.cos(theta) ** 2 - math.sin(rho) ** 2
    if not (rho > 0 and k > 0):
        raise ValueError(f"radius: expected a positive radius that keeps the circle within "
                         f"90 degrees of the tangent point, got {radius}")
    offset = math.sin(theta) * math.cos(theta) / k * per_radian
    a = math.sin(rho) * math.cos(rho) / k * per_radian
    b = math.sin(rho) / math.sqrt(k) * per_radian
    angle = math.atan2(y, x) if distance > 0 else 0.0
    return (offset * math.cos(angle), offset * math.sin(angle)), (a, b), angle
