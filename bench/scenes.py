"""Realistic inputs: a mildly distorted image, a disc, struts, polygons."""

import math

import numpy as np

# Distortion of the pixel-to-plane map: a few per cent of radial stretch at
# the corners and a slight shear, as a lens or a detector tilt gives.
RADIAL = 0.01
SHEAR = 0.02


def image(side, radial=RADIAL, shear=SHEAR):
    """Pixel frame of a side x side image, flattened, as a dict of arrays.

    Plane coordinates are in pixels about the image centre:
    x = p (1 + k R^2) + s q,  y = q (1 + k R^2), with p, q the pixel offsets
    from the centre and R^2 = (p^2 + q^2) / L^2, L half the side.
    """
    c = (side - 1) / 2
    L2 = (side / 2) ** 2
    v, u = np.mgrid[0:side, 0:side].astype(np.float64)
    p, q = u - c, v - c
    stretch = 1 + radial * (p * p + q * q) / L2
    g = 2 * radial / L2
    frame = {
        "u": u, "v": v,
        "x": p * stretch + shear * q,
        "y": q * stretch,
        "dxdu": stretch + g * p * p,
        "dxdv": shear + g * p * q,
        "dydu": g * p * q,
        "dydv": stretch + g * q * q,
    }
    return {k: np.ascontiguousarray(a.ravel()) for k, a in frame.items()}


def grid_image(side):
    """An undistorted side x side image (for peers that assume a plain grid)."""
    return image(side, radial=0.0, shear=0.0)


def disc(side):
    """Disc about the plane origin with radius 0.35 side: hundreds of pixels
    at the sizes that matter, so few pixels reach the rim."""
    return {"cx": 0.0, "cy": 0.0, "r": 0.35 * side}


def strut(side, width, angle=math.radians(30)):
    """Band of the given width through the origin, limited to a disc of
    diameter 0.9 side; unit side coefficients, edges in the band's order."""
    nx, ny = -math.sin(angle), math.cos(angle)  # unit normal
    a, b = nx, -ny  # covered side a (X - x0) - b (Y - y0) > 0 is n . (X - x0) > 0
    h = width / 2
    return {"length": 0.9 * side,
            "x1": -h * nx, "y1": -h * ny, "a1": a, "b1": b,
            "x2": h * nx, "y2": h * ny, "a2": a, "b2": b}


THIN = 3.0


def wide_width(side):
    return max(8.0, 0.1 * side)


def line(side):
    """One line across the image, off its centre and off the axes."""
    t = math.radians(20)
    return {"x0": 0.1 * side, "y0": 0.0, "a": math.cos(t), "b": math.sin(t)}


def pixel_lines(frame, seed=1):
    """One line per pixel passing within about a pixel of its centre, at any
    angle, so that every case of the half-plane kernel occurs."""
    rng = np.random.default_rng(seed)
    n = frame["x"].size
    t = rng.uniform(0, 2 * math.pi, n)
    return {"x0": frame["x"] + rng.uniform(-1, 1, n),
            "y0": frame["y"] + rng.uniform(-1, 1, n),
            "a": np.cos(t), "b": np.sin(t)}


def polygon(nvert, nx, ny, seed=2):
    """Simple (non-crossing) polygon of nvert vertices over an nx x ny grid
    of integer coordinates: a wavy blob spanning about 80% of the grid each
    way, vertices at increasing angles with a little radial jitter."""
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0, 2 * math.pi, nvert)) if nvert > 4 else \
        np.array([0.3, 1.9, 3.4, 4.8])[:nvert]
    wobble = 0.15 * np.sin(5 * t) + 0.02 * rng.uniform(-1, 1, nvert)
    rad = 0.4 * (1 + wobble) / 1.17
    return ((nx - 1) / 2 + nx * rad * np.cos(t),
            (ny - 1) / 2 + ny * rad * np.sin(t))


def jagged_polygon(nvert, nx, ny, seed=3):
    """Simple polygon of nvert vertices whose radius varies at random by up
    to half from vertex to vertex: a spiky outline, so that a row crosses
    tens of edges (where polygon() gives a handful)."""
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(0, 2 * math.pi, nvert))
    rad = 0.4 * (1 - 0.5 * rng.uniform(0, 1, nvert))
    return ((nx - 1) / 2 + nx * rad * np.cos(t),
            (ny - 1) / 2 + ny * rad * np.sin(t))


def crossings_per_row(py, ny):
    """(mean, max) of the edges spanning a grid row y = 0..ny-1, over the
    rows the polygon reaches: the work of a row scan."""
    y0, y1 = py, np.roll(py, -1)
    first = np.clip(np.ceil(np.minimum(y0, y1)), 0, ny).astype(int)
    last = np.clip(np.ceil(np.maximum(y0, y1)), 0, ny).astype(int)
    count = np.zeros(ny + 1, int)
    np.add.at(count, first, 1)
    np.add.at(count, last, -1)
    count = np.cumsum(count)[:ny]
    hit = count[count > 0]
    return (float(hit.mean()), int(hit.max())) if hit.size else (0.0, 0)
