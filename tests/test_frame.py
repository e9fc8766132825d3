"""PixelFrame as a description: the stated formulas of each kind, windows
that keep their pixels' bits, copies and pickles that hold their own data,
and refusal of non-finite components."""

import copy
import gc
import math
import pickle
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest
from numpy.polynomial import polynomial as P

import lirvek
from lirvek import PixelFrame, disc, half_plane, strut
from support import bits, distorted_arrays, engine, same_bits

COMPONENTS = ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")

# x and y as polynomials c[p, q] u**p v**q: a slightly distorted 0.01-unit grid.
X_COEFFS = np.array([[-0.3, 2e-4, 1e-7],
                     [0.01, 3e-7, 0.0],
                     [-2e-6, 0.0, 5e-12],
                     [4e-9, 1e-13, 0.0]])
Y_COEFFS = np.array([[0.2, 0.0105, -3e-6, 2e-9],
                     [-1e-4, 2e-7, 0.0, 0.0]])


def barrel(u, v):
    """An elementwise mapping defined at module level, so that it pickles."""
    du, dv = u - 20.5, v - 15.5
    scale = 0.02 * (1 + 3e-4 * (du * du + dv * dv))
    return scale * du, scale * dv


def barrel_jacobian(u, v):
    du, dv = u - 20.5, v - 15.5
    k = 0.02 * 3e-4
    s = 0.02 * (1 + 3e-4 * (du * du + dv * dv))
    return ((s + 2 * k * du * du, 2 * k * du * dv), (2 * k * du * dv, s + 2 * k * dv * dv))


SHAPE = (30, 40)
STEP = 0.02  # the frames' pixel size, about


MAKERS = {
    "arrays": lambda: PixelFrame(**distorted_arrays(SHAPE, STEP)),
    "affine": lambda: PixelFrame.from_affine(SHAPE, origin=(-0.41, -0.29),
                                             jacobian=((0.0201, 3e-4), (-2e-4, 0.0199))),
    "polynomial": lambda: PixelFrame.from_polynomial(SHAPE, X_COEFFS, Y_COEFFS),
    "mapping": lambda: PixelFrame.from_mapping(SHAPE, barrel),
    "mapping with Jacobian": lambda: PixelFrame.from_mapping(SHAPE, barrel,
                                                             jacobian=barrel_jacobian),
}


@pytest.fixture(params=MAKERS, ids=list(MAKERS))
def frame(request):
    return MAKERS[request.param]()


def coverages(frame):
    """Every coverage function once, over shapes that cut through the frame."""
    edges = (((-0.05, 0.0), (1.0, 0.1)), ((0.05, 0.0), (1.0, 0.1)))
    return np.stack([disc(frame, centre=(0.01, -0.02), radius=0.25),
                     strut(frame, edges=edges, length=0.5),
                     half_plane(frame, anchor=(0.1, 0.05), side=(0.6, -0.8))])


def all_components(frame):
    return np.stack([getattr(frame, name) for name in COMPONENTS])


# ---- the formulas ---------------------------------------------------------------------

def horner_by_hand(c, u, v):
    """The polynomial formula in Python floats (IEEE doubles), pixel by pixel."""
    top_p, top_q = len(c) - 1, len(c[0]) - 1
    r = []
    for q in range(top_q + 1):
        value = c[top_p][q]
        for p in range(top_p - 1, -1, -1):
            value = c[p][q] + value * u
        r.append(value)
    s = r[top_q]
    for q in range(top_q - 1, -1, -1):
        s = r[q] + s * v
    return s


def derivative_by_hand(c, axis):
    """float(p) * c[p][q] moved down one power along `axis`, in Python floats."""
    rows = [list(row) for row in (c if axis == 0 else zip(*c))]
    d = [[float(p) * value for value in rows[p]] for p in range(1, len(rows))] or [[0.0]]
    return d if axis == 0 else [list(row) for row in zip(*d)]


def stated_formulas(frame, kind, numbers):
    """The eight components of each pixel by the frame's stated formula, one
    IEEE operation at a time in Python floats."""
    if kind == "affine":
        (ox, oy), ((a, b), (c, d)) = numbers

        def at(u, v):
            return (ox + a * u) + b * v, (oy + c * u) + d * v, a, b, c, d
    else:
        cx, cy = (np.asarray(n, dtype=np.float64).tolist() for n in numbers)
        polys = [cx, cy, derivative_by_hand(cx, 0), derivative_by_hand(cx, 1),
                 derivative_by_hand(cy, 0), derivative_by_hand(cy, 1)]

        def at(u, v):
            return [horner_by_hand(c, u, v) for c in polys]
    r0, c0 = frame.offset
    want = np.empty((8, *frame.shape))
    for j, k in np.ndindex(frame.shape):
        u, v = float(c0 + k), float(r0 + j)
        want[:, j, k] = (u, v, *at(u, v))
    return want


def affine(shape, origin, jacobian, window=None):
    frame = PixelFrame.from_affine(shape, origin=origin, jacobian=jacobian)
    return (frame[window] if window else frame), "affine", (origin, jacobian)


def polynomial(shape, cx, cy, window=None):
    frame = PixelFrame.from_polynomial(shape, cx, cy)
    return (frame[window] if window else frame), "polynomial", (cx, cy)


TURN = 0.3
ROTATION = ((math.cos(TURN), -math.sin(TURN)), (math.sin(TURN), math.cos(TURN)))
ORDER_5 = (np.random.default_rng(27).standard_normal((2, 6, 6))
           * 10.0 ** -np.add.outer(np.arange(6), np.arange(6)))
# Rows of lengths that end in every vector tail; windows far from pixel 0.
FORMULA_CASES = {
    "affine, decimal steps": lambda: affine((4, 17), (-0.85, 0.15), ((0.1, 0.0), (0.0, 0.01))),
    "affine, rotated": lambda: affine((9, 5), (3.3, -1.7), ROTATION),
    "affine, sheared and mirrored": lambda: affine(
        (6, 23), (0.1, -7.3), ((1 / 3, math.pi / 7), (-math.e / 11, -0.7))),
    "affine, window far out": lambda: affine(
        (40000, 90001), (5e5 + 0.1, -2e3), ((0.3, 1e-3), (-2e-3, -0.3)),
        np.s_[39993:40000, 89980:90001]),
    "polynomial of degree 0": lambda: polynomial((3, 5), [[1.5]], [[-0.1]]),
    "polynomial 2 x 1 and 1 x 3": lambda: polynomial((5, 9), [[0.1], [0.7]], [[0.2, 0.3, 1e-3]]),
    "polynomial 4 x 3 and 2 x 4": lambda: polynomial((7, 11), X_COEFFS, Y_COEFFS),
    "polynomial of order 5, window": lambda: polynomial(
        (50, 64), ORDER_5[0], ORDER_5[1], np.s_[41:50, 37:64]),
}


@pytest.mark.parametrize("case", FORMULA_CASES)
def test_components_are_the_stated_formulas_to_the_bit(case):
    frame, kind, numbers = FORMULA_CASES[case]()
    want = stated_formulas(frame, kind, numbers)
    assert same_bits(np.stack([getattr(frame, name) for name in COMPONENTS]), want)
    assert same_bits(np.stack(frame.components()), want)
    assert same_bits(np.stack(frame.components(slice(1, 3))), want[:, 1:3])
    # The engine renders with those bits, in tiles of any shape: a frame of
    # those very arrays gives the same coverages.
    arrays = PixelFrame(**dict(zip(COMPONENTS, want)))
    middle = (float(np.median(want[2])), float(np.median(want[3])))
    reach = float(np.ptp(want[2]) + np.ptp(want[3])) / 5 + 0.01
    for shape in (lirvek.Disc(middle, reach), lirvek.HalfPlane(middle, (0.6, -0.8))):
        for tile in ((1, 1), (3, 7), (64, 1), (2, 1000)):
            assert same_bits(engine(shape, frame, 2, tile), engine(shape, arrays, 1, tile))


def test_polynomial_agrees_with_polyval2d_and_its_analytic_derivative():
    shape = (60, 80)
    frame = PixelFrame.from_polynomial(shape, X_COEFFS, Y_COEFFS)
    v, u = np.indices(shape, dtype=np.float64)
    assert np.allclose(frame.x, P.polyval2d(u, v, X_COEFFS), rtol=1e-14, atol=1e-15)
    assert np.allclose(frame.y, P.polyval2d(u, v, Y_COEFFS), rtol=1e-14, atol=1e-15)
    # The derivatives written out by hand from the coefficient tables above.
    cx, cy = X_COEFFS, Y_COEFFS
    dxdu = cx[1, 0] + cx[1, 1] * v + 2 * cx[2, 0] * u + 2 * cx[2, 2] * u * v * v \
        + 3 * cx[3, 0] * u * u + 3 * cx[3, 1] * u * u * v
    dxdv = cx[0, 1] + 2 * cx[0, 2] * v + cx[1, 1] * u + 2 * cx[2, 2] * u * u * v \
        + cx[3, 1] * u ** 3
    dydu = cy[1, 0] + cy[1, 1] * v
    dydv = cy[0, 1] + 2 * cy[0, 2] * v + 3 * cy[0, 3] * v * v + cy[1, 1] * u
    for name, want in dict(dxdu=dxdu, dxdv=dxdv, dydu=dydu, dydv=dydv).items():
        assert np.allclose(getattr(frame, name), want, rtol=1e-13, atol=1e-17), name


def test_polynomial_of_degree_zero_has_a_zero_jacobian():
    frame = PixelFrame.from_polynomial((2, 3), [[1.5]], [[-2.0]])
    assert (frame.x == 1.5).all() and (frame.y == -2.0).all()
    for name in COMPONENTS[4:]:
        assert (getattr(frame, name) == 0.0).all()
    assert all(c.shape == (1, 1) for c in frame._description()[3][2:])


def test_mapping_is_evaluated_only_on_the_rows_asked_for():
    seen = []

    def recording(u, v):
        seen.append((u.shape, round(float(v.min())), round(float(v.max()))))
        return barrel(u, v)

    frame = PixelFrame.from_mapping((30, 40), recording)
    seen.clear()
    band = frame.components(slice(10, 14))
    assert all(shape == (4, 40) and (lo, hi) == (10, 13) for shape, lo, hi in seen)
    assert len(seen) == 5  # x and y, and four for central differences
    whole = frame.components()
    for got, want in zip(band, whole):
        assert got.flags.c_contiguous and (bits(got) == bits(want[10:14])).all()


def test_mapping_frame_keeps_central_differences_as_before():
    frame = PixelFrame.from_mapping((7, 9), barrel, step=2.0 ** -6)
    v, u = np.indices((7, 9), dtype=np.float64)
    h = 2.0 ** -6
    assert (bits(frame.dxdu) == bits((barrel(u + h, v)[0] - barrel(u - h, v)[0]) / (2 * h))).all()
    assert (bits(frame.dydv) == bits((barrel(u, v + h)[1] - barrel(u, v - h)[1]) / (2 * h))).all()


# ---- windows --------------------------------------------------------------------------

WINDOWS = [(slice(3, 17), slice(5, 36)), (slice(0, 1), slice(39, 40)), (slice(None), slice(7)),
           (slice(-5, None), slice(-9, -2)), (slice(4, 4), slice(0, 40))]


@pytest.mark.parametrize("rows, cols", WINDOWS)
def test_window_has_the_whole_frames_bits(frame, rows, cols):
    window = frame[rows, cols]
    assert window.kind == frame.kind
    assert window.offset == (rows.indices(30)[0], cols.indices(40)[0])
    assert (bits(all_components(window)) == bits(all_components(frame)[:, rows, cols])).all()
    assert (bits(coverages(window)) == bits(coverages(frame)[:, rows, cols])).all()


def test_window_of_a_window_adds_offsets(frame):
    inner = frame[2:20, 3:30].window(4, 10, 5, 12)
    assert inner.offset == (6, 8) and inner.shape == (6, 7)
    assert (bits(all_components(inner)) == bits(all_components(frame)[:, 6:12, 8:15])).all()


def test_arrays_window_holds_views():
    arrays = distorted_arrays(SHAPE, STEP)
    window = PixelFrame(**arrays)[2:5, 3:9]
    assert np.shares_memory(window.x, arrays["x"])
    u, *_ = window.components()
    assert u.flags.c_contiguous and not np.shares_memory(u, arrays["u"])


@pytest.mark.parametrize("key, error", [
    ((slice(0, 2),), TypeError), ((1, slice(0, 2)), TypeError), ("rows", TypeError),
    ((slice(0, 4, 2), slice(None)), ValueError),
])
def test_bad_window_keys_are_refused(key, error):
    with pytest.raises(error, match="PixelFrame"):
        PixelFrame.from_affine((4, 4))[key]


@pytest.mark.parametrize("rows, error", [((0, 2), TypeError), (slice(0, 4, 2), ValueError)])
def test_bad_component_rows_are_refused(rows, error):
    with pytest.raises(error, match="rows"):
        PixelFrame.from_affine((4, 4)).components(rows)


def test_component_rows_follow_slice_rules():
    frame = PixelFrame.from_affine((6, 3))
    assert [c.shape for c in frame.components(slice(-2, None))] == [(2, 3)] * 8
    assert frame.components(slice(4, 1))[1].shape == (0, 3)
    assert (frame.components(slice(-2, None))[1] == [[4.0] * 3, [5.0] * 3]).all()


@pytest.mark.parametrize("bounds", [(0, 5, 0, 1), (2, 1, 0, 1), (-1, 2, 0, 1)])
def test_window_bounds_outside_the_frame_are_refused(bounds):
    with pytest.raises(ValueError, match="window: expected rows"):
        PixelFrame.from_affine((4, 4)).window(*bounds)


# ---- the description ---------------------------------------------------------------

def test_description_of_each_kind():
    affine = PixelFrame.from_affine((3, 5), origin=(1.0, 2.0),
                                    jacobian=((0.5, 0.25), (-0.25, 0.5)))[1:3, 2:5]
    assert affine._description() == ("affine", (2, 3), (1, 2), (1.0, 2.0, 0.5, 0.25, -0.25, 0.5))
    kind, shape, offset, coefficients = PixelFrame.from_polynomial(
        (4, 4), X_COEFFS, Y_COEFFS)._description()
    assert (kind, shape, offset) == ("polynomial", (4, 4), (0, 0))
    assert [c.shape for c in coefficients] == [(4, 3), (2, 4), (3, 3), (4, 2), (1, 4), (2, 3)]
    assert all(c.dtype == np.float64 and c.flags.c_contiguous for c in coefficients)
    whole = PixelFrame(**distorted_arrays(SHAPE, STEP))
    kind, shape, offset, arrays = whole[1:4, 0:2]._description()
    assert (kind, shape, offset, len(arrays)) == ("arrays", (3, 2), (1, 0), 8)
    assert all(a.shape == (3, 2) and a.dtype == np.float64 for a in arrays)
    assert PixelFrame.from_mapping((2, 2), barrel)._description() == (
        "mapping", (2, 2), (0, 0), None)


def test_every_kind_gives_the_coverages_of_its_materialized_arrays(frame):
    arrays = PixelFrame(**dict(zip(COMPONENTS, frame.components())))
    assert (bits(coverages(frame)) == bits(coverages(arrays))).all()


def test_affine_tiles_give_the_bits_of_one_tile():
    frame = MAKERS["affine"]()
    edges = (((-0.05, 0.0), (1.0, 0.1)), ((0.05, 0.0), (1.0, 0.1)))
    shape = (lirvek.Disc((0.01, -0.02), 0.25) + lirvek.Strut(edges, 0.5)
             - lirvek.HalfPlane((0.1, 0.05), (0.6, -0.8)))
    whole = engine(shape, frame, tile=frame.shape)
    assert (bits(engine(shape, frame, tile=(7, 13))) == bits(whole)).all()


# ---- copies and pickles -------------------------------------------------------------

def reuse_freed_memory():
    """Fill memory that freed arrays may have left with values that would
    change every coverage."""
    gc.collect()
    return [np.full(SHAPE, 1e300) for _ in range(64)]


ROUND_TRIPS = {
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    "pickle": lambda f: pickle.loads(pickle.dumps(f)),
}


@pytest.mark.parametrize("trip", ROUND_TRIPS, ids=list(ROUND_TRIPS))
@pytest.mark.parametrize("kind", MAKERS, ids=list(MAKERS))
def test_round_trip_outlives_the_original(kind, trip):
    original = MAKERS[kind]()[2:28, 1:39]
    want_components, want = all_components(original), coverages(original)
    twin = ROUND_TRIPS[trip](original)
    del original
    filler = reuse_freed_memory()
    assert (twin.kind, twin.shape, twin.offset) == (kind.split()[0], (26, 38), (2, 1))
    assert (bits(all_components(twin)) == bits(want_components)).all()
    assert (bits(coverages(twin)) == bits(want)).all()
    del filler


# Frames as an earlier release pickled them (protocol 4): an affine window
# and a frame that keeps its raster transform.
EARLIER_PICKLES = [
    (b"\x80\x04\x95r\x00\x00\x00\x00\x00\x00\x00\x8c\rlirvek._frame\x94\x8c\x08_rebuild\x94"
     b"\x93\x94(\x8c\x06affine\x94K\x02K\x03\x86\x94K\x01K\x01\x86\x94(G?\xb9\x99\x99\x99"
     b"\x99\x99\x9aG\xbf\xc9\x99\x99\x99\x99\x99\x9aG?\xe0\x00\x00\x00\x00\x00\x00G?\x84z"
     b"\xe1G\xae\x14{G\x00\x00\x00\x00\x00\x00\x00\x00G?\xe0\x00\x00\x00\x00\x00\x00t\x94N"
     b"t\x94R\x94.",
     lambda: PixelFrame.from_affine((3, 4), origin=(0.1, -0.2),
                                    jacobian=((0.5, 0.01), (0.0, 0.5)))[1:3, 1:4]),
    (b"\x80\x04\x95\xb8\x00\x00\x00\x00\x00\x00\x00\x8c\rlirvek._frame\x94\x8c\x08_rebuild"
     b"\x94\x93\x94(\x8c\x06affine\x94K\x02K\x03\x86\x94K\x00K\x00\x86\x94(GA\x1e\x84\xbc"
     b"\x00\x00\x00\x00GAOG\xc8\x80\x00\x00\x00G@>\x00\x00\x00\x00\x00\x00G\x00\x00\x00\x00"
     b"\x00\x00\x00\x00G\x00\x00\x00\x00\x00\x00\x00\x00G\xc0>\x00\x00\x00\x00\x00\x00t\x94"
     b"\x8c\ttransform\x94(G@>\x00\x00\x00\x00\x00\x00G\x00\x00\x00\x00\x00\x00\x00\x00GA"
     b"\x1e\x84\x80\x00\x00\x00\x00G\x00\x00\x00\x00\x00\x00\x00\x00G\xc0>\x00\x00\x00\x00"
     b"\x00\x00GAOG\xd0\x00\x00\x00\x00t\x94\x86\x94t\x94R\x94.",
     lambda: PixelFrame.from_transform((2, 3), (500000.0, 30.0, 0.0, 4100000.0, 0.0, -30.0))),
]


@pytest.mark.parametrize("pickled, make", EARLIER_PICKLES, ids=["affine window", "transform"])
def test_frames_pickled_by_an_earlier_release_load(pickled, make):
    loaded, made = pickle.loads(pickled), make()
    assert (loaded.kind, loaded.shape, loaded.offset) == (made.kind, made.shape, made.offset)
    assert (bits(all_components(loaded)) == bits(all_components(made))).all()
    assert loaded._source == made._source


def test_copied_arrays_frame_outlives_the_callers_arrays():
    arrays = distorted_arrays(SHAPE, STEP)
    original = PixelFrame(**arrays)
    want = coverages(original)
    twin = copy.deepcopy(original)
    del original, arrays
    filler = reuse_freed_memory()
    assert (bits(coverages(twin)) == bits(want)).all()
    with pytest.raises(ValueError):
        twin.x[0, 0] = 0.0  # still read-only after the copy
    del filler


def worker_coverages(frame):
    return coverages(frame)


def test_worker_processes_compute_the_parents_bits():
    frames = [MAKERS[kind]() for kind in MAKERS] + [MAKERS["polynomial"]()[5:20, 10:33]]
    with ProcessPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(worker_coverages, frames))
    for frame, got in zip(frames, results):
        assert (bits(got) == bits(coverages(frame))).all(), frame


# ---- non-finite components ------------------------------------------------------------

def _with(name, row, column, value):
    arrays = distorted_arrays((6, 7), STEP)
    arrays[name] = arrays[name].copy()
    arrays[name][row, column] = value
    arrays[name][row + 1:, :] = value  # later bad pixels are not the first
    return arrays


def nan_mapping(u, v):
    x, y = barrel(u, v)
    return x, np.where((u == 3) & (v == 2), np.nan, y)


def inf_jacobian(u, v):
    (a, b), (c, d) = barrel_jacobian(u, v)
    return (a, np.where(v >= 4, np.inf, b)), (c, d)


NON_FINITE = [
    ("NaN x", lambda: PixelFrame(**_with("x", 2, 3, np.nan)), r"^x: .*nan at pixel \(row 2, column 3\)"),
    ("inf dydv", lambda: PixelFrame(**_with("dydv", 4, 0, -np.inf)),
     r"^dydv: .*-inf at pixel \(row 4, column 0\)"),
    ("NaN scalar dxdu",
     lambda: PixelFrame(**dict(distorted_arrays((6, 7), STEP), dxdu=np.nan)), r"^dxdu: .*\(row 0, column 0\)"),
    ("NaN coefficient", lambda: PixelFrame.from_polynomial((3, 3), [[0.0, 1.0], [np.nan, 0.0]],
                                                           [[0.0]]),
     r"x_coeffs: .*coefficient \[1, 0\]"),
    ("derivative coefficient overflows",
     lambda: PixelFrame.from_polynomial((3, 3), [[0.0], [0.0], [1e308]], [[0.0]]),
     r"dxdu \(the derivative of x_coeffs\).*coefficient \[1, 0\]"),
    ("polynomial value overflows",
     lambda: PixelFrame.from_polynomial((3, 6), [[0.0], [0.0], [1e307]], [[0.0]]).x,
     r"^x: .*inf at pixel \(row 0, column 5\)"),
    ("affine position overflows",
     lambda: PixelFrame.from_affine((3, 5), origin=(1e308, 0.0), jacobian=((1e308, 0.0), (0, 1))),
     r"^x .*inf at pixel \(row 0, column 1\)"),
    ("mapping gives NaN", lambda: PixelFrame.from_mapping((5, 6), nan_mapping).y,
     r"^y \(mapping.*nan at pixel \(row 2, column 3\)"),
    ("mapping window gives NaN", lambda: PixelFrame.from_mapping((5, 6), nan_mapping)[1:4, 2:6].x,
     r"^y \(mapping.*nan at pixel \(row 2, column 3\)"),
    ("Jacobian function gives inf",
     lambda: PixelFrame.from_mapping((6, 6), barrel, jacobian=inf_jacobian).components(),
     r"^dxdv \(jacobian\(u, v\)\[0\]\[1\]\).*inf at pixel \(row 4, column 0\)"),
    ("central differences overflow",
     lambda: PixelFrame.from_mapping((2, 2), lambda u, v: (np.where(u > 1, np.inf, u), v)).dxdu,
     r"^dxdu \(central differences"),
]


@pytest.mark.parametrize("make, words", [c[1:] for c in NON_FINITE],
                         ids=[c[0] for c in NON_FINITE])
def test_non_finite_components_are_refused(make, words):
    with pytest.raises(ValueError, match=words):
        make()


def test_non_finite_mapping_is_refused_before_out_is_written():
    frame = PixelFrame.from_mapping((5, 6), nan_mapping)
    out = np.full((5, 6), -7.0)
    with pytest.raises(ValueError, match=r"y \(mapping"):
        disc(frame, centre=(0.0, 0.0), radius=1.0, out=out)
    assert (out == -7.0).all()


# ---- what the user's functions and arrays can change later ----------------------------

def in_place(u, v):
    u -= 31.5
    v -= 31.5
    u /= 32
    v /= 32
    return u, v


def in_place_jacobian(u, v):
    u *= 0.0  # scratch use of its arguments
    v *= 0.0
    return (1 / 32 + u, v), (v, 1 / 32 + u)


def out_of_place(u, v):
    return (u - 31.5) / 32, (v - 31.5) / 32


@pytest.mark.parametrize("jacobian", [None, in_place_jacobian], ids=["differences", "given"])
@pytest.mark.parametrize("threads", [1, 4])
def test_mapping_working_in_place_changes_nothing_else(jacobian, threads):
    frame = PixelFrame.from_mapping((64, 64), in_place, jacobian=jacobian)
    plain = PixelFrame.from_mapping((64, 64), out_of_place,
                                    jacobian=jacobian and (lambda u, v: in_place_jacobian(u, v)))
    assert frame.u[0, 5] == 5.0 and frame.v[7, 0] == 7.0
    assert (bits(np.array(frame.components())) == bits(np.array(plain.components()))).all()
    for make in (lirvek.Disc((0.0, 0.0), 0.5), lirvek.Disc((0.0, 0.0), 0.5, exact=True)):
        got = lirvek.render(make, frame, threads=threads)
        assert got.max() == 1.0 and (bits(got) == bits(lirvek.render(make, plain))).all()


def _arrays_frame_changed(name, row, column, value, window=False):
    arrays = {k: a.copy() for k, a in distorted_arrays((6, 7), STEP).items()}
    frame = PixelFrame(**arrays)
    arrays[name][row, column] = value  # the frame shares the caller's arrays
    arrays[name][row + 1:] = value
    return frame[1:, 2:] if window else frame


CHANGED = [  # (component, row, column, value, window, the pixel named)
    ("x", 2, 3, np.nan, False, "row 2, column 3"),
    ("dydv", 4, 0, -np.inf, False, "row 4, column 0"),
    ("u", 0, 6, np.inf, False, "row 0, column 6"),
    ("dxdv", 3, 5, np.nan, True, "row 3, column 5"),  # global indices of a window
]
RENDERS = {
    "disc": lambda f: disc(f, centre=(0.0, 0.0), radius=0.05, threads=3),
    "half_plane": lambda f: half_plane(f, anchor=(0.0, 0.0), side=(1.0, 0.0)),
    "polygon": lambda f: lirvek.polygon(f, [(-0.3, -0.3), (0.1, -0.3), (0.0, 0.2)]),
    "strut exact": lambda f: strut(f, edges=(((0.0, 0.0), (1.0, 0.0)), ((0.01, 0.0), (1.0, 0.0))),
                                   length=1.0, exact=True, out=np.empty(f.shape, np.float32)),
}


@pytest.mark.parametrize("name, row, column, value, window, place", CHANGED,
                         ids=[f"{c[0]}{'-window' if c[4] else ''}" for c in CHANGED])
@pytest.mark.parametrize("call", RENDERS.values(), ids=list(RENDERS))
def test_arrays_frame_refuses_values_written_after_it_was_made(name, row, column, value,
                                                               window, place, call):
    frame = _arrays_frame_changed(name, row, column, value, window)
    text = "nan" if np.isnan(value) else ("-inf" if value < 0 else "inf")
    with pytest.raises(ValueError, match=rf"^frame\.{name}: .*got {text} at pixel \({place}\)"):
        call(frame)


def test_mapping_refuses_bad_values_from_any_band_on_any_thread():
    def late_nan(u, v):
        x, y = barrel(u, v)
        return x, np.where((v == 250) & (u == 3), np.nan, y)

    def raises_late(u, v):
        if v.max() >= 180:
            raise ZeroDivisionError("the user's own error")
        return barrel(u, v)

    for threads in (1, 2, 8):
        with pytest.raises(ValueError, match=r"^y \(mapping.*nan at pixel \(row 250, column 3\)"):
            disc(PixelFrame.from_mapping((300, 40), late_nan), centre=(0.0, 0.0), radius=1.0,
                 threads=threads)
        with pytest.raises(ZeroDivisionError, match="the user's own error"):
            disc(PixelFrame.from_mapping((300, 40), raises_late, jacobian=barrel_jacobian),
                 centre=(0.0, 0.0), radius=1.0, threads=threads)


def test_mapping_results_are_read_as_returned():
    """Scalars, rows, columns, float32 and integer arrays, strided views: the
    engine reads them without expanding them, with numpy's values."""
    def odd(u, v):
        x = (u * 0.01 - 0.2).astype(np.float32)
        y = (v[:, :1] * 0.01 - 0.1)
        return x, y

    def odd_jacobian(u, v):
        wide = np.full((u.shape[0], 2 * u.shape[1]), 0.01)[:, ::2]
        return (wide, 0), (np.zeros(u.shape[1]), np.int64(0) + 0.01)

    frame = PixelFrame.from_mapping((37, 29), odd, jacobian=odd_jacobian)
    arrays = PixelFrame(**dict(zip(COMPONENTS, frame.components())))
    for shape in (lirvek.Disc((0.0, 0.0), 0.1), lirvek.Disc((0.0, 0.0), 0.1, exact=True)):
        for threads in (1, 5):
            assert (bits(lirvek.render(shape, frame, threads=threads))
                    == bits(lirvek.render(shape, arrays, threads=1))).all()


@pytest.mark.parametrize("x_coeffs, error", [
    ([1.0, 2.0], ValueError), (np.zeros((0, 2)), ValueError), ([[1j]], TypeError),
])
def test_bad_coefficients_are_refused(x_coeffs, error):
    with pytest.raises(error, match="x_coeffs"):
        PixelFrame.from_polynomial((2, 2), x_coeffs, [[0.0]])


def test_arrays_frame_must_be_two_dimensional():
    with pytest.raises(ValueError, match="two dimensions"):
        PixelFrame(u=np.zeros(3), v=0, x=0, y=0, dxdu=1, dxdv=0, dydu=0, dydv=1)
