"""What a user would reach for instead, run as black boxes.

Each polygon peer is `setup(px, py, nx, ny) -> call`, where call() returns a
(ny, nx) mask over the grid of integer points x = 0..nx-1, y = 0..ny-1.
setup does once what a user would do once (grid point arrays, vertex
conversion); call() does what each mask costs, clearing included.  A peer
whose package does not import is listed in ABSENT with the reason, so the
report can say so.
"""

import importlib

import numpy as np

ABSENT = {}


def _have(peer, module):
    try:
        return importlib.import_module(module)
    except Exception as e:  # no wheel for this Python, or a broken install
        ABSENT[peer] = f"{type(e).__name__}: {e}"
        return None


def _points(nx, ny):
    xs = np.tile(np.arange(nx, dtype=np.float64), ny)
    ys = np.repeat(np.arange(ny, dtype=np.float64), nx)
    return xs, ys


def matplotlib_path(px, py, nx, ny):
    path = importlib.import_module("matplotlib.path").Path(np.column_stack([px, py]))
    pts = np.column_stack(_points(nx, ny))
    return lambda: path.contains_points(pts).reshape(ny, nx)


def skimage_polygon2mask(px, py, nx, ny):
    draw = importlib.import_module("skimage.draw")
    rc = np.column_stack([py, px])
    return lambda: draw.polygon2mask((ny, nx), rc)


def shapely_contains_xy(px, py, nx, ny):
    shapely = importlib.import_module("shapely")
    poly = shapely.Polygon(np.column_stack([px, py]))
    shapely.prepare(poly)
    xs, ys = _points(nx, ny)
    return lambda: shapely.contains_xy(poly, xs, ys).reshape(ny, nx)


CV_SHIFT = 8  # fractional bits of the vertex coordinates


def opencv_fillpoly(px, py, nx, ny):
    cv2 = importlib.import_module("cv2")
    pts = np.round(np.column_stack([px, py]) * (1 << CV_SHIFT)).astype(np.int32)
    pts = [pts.reshape(-1, 1, 2)]
    img = np.empty((ny, nx), np.uint8)

    def call():
        img.fill(0)
        cv2.fillPoly(img, pts, 1, cv2.LINE_8, CV_SHIFT)
        return img
    return call


def pillow_polygon(px, py, nx, ny):
    Image = importlib.import_module("PIL.Image")
    ImageDraw = importlib.import_module("PIL.ImageDraw")
    xy = list(zip(px.tolist(), py.tolist()))

    def call():
        img = Image.new("L", (nx, ny), 0)
        ImageDraw.Draw(img).polygon(xy, fill=1)
        return np.asarray(img)
    return call


OPENCV = "OpenCV fillPoly"

# name -> (setup, the module whose import decides presence)
POLYGON = {
    "matplotlib Path.contains_points": (matplotlib_path, "matplotlib.path"),
    "skimage polygon2mask": (skimage_polygon2mask, "skimage.draw"),
    "shapely contains_xy": (shapely_contains_xy, "shapely"),
    OPENCV: (opencv_fillpoly, "cv2"),
    "Pillow ImageDraw.polygon": (pillow_polygon, "PIL.ImageDraw"),
}


def polygon_peers():
    """The polygon peers that import, by name."""
    return {name: setup for name, (setup, module) in POLYGON.items()
            if _have(name, module) is not None}


DISC = "photutils circular_overlap_grid"


def disc_peer():
    """Exact disc-pixel overlap on an axis-aligned side x side grid of unit
    pixels centred on the disc: call(side, r) -> (side, side) fractions."""
    geometry = _have(DISC, "photutils.geometry")
    if geometry is None:
        return None

    def call(side, r):
        h = side / 2
        return geometry.circular_overlap_grid(-h, h, -h, h, side, side, r, 1, 1)
    return call


VERSIONS = ("numpy", "matplotlib", "photutils", "skimage", "shapely", "cv2", "PIL", "exactextract",
            "rasterio", "regions")


def versions():
    found = {}
    for m in VERSIONS:
        try:
            found[m] = importlib.import_module(m).__version__
        except Exception:
            found[m] = None
    return found
