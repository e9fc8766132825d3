"""The lirvek package over _lirvek: the same numbers as the raw functions,
refusal of bad input before anything is written, and no copy of input that
already conforms."""

import ast
import decimal
import doctest
import fractions
import math
import warnings
from pathlib import Path

import numpy as np
import pytest

import _lirvek
import lirvek
import lirvek.demo
import support
from lirvek import PixelFrame, disc, half_plane, polygon_mask, strut
from support import bits

SHAPE = (6, 7)
N = SHAPE[0] * SHAPE[1]
SENTINEL = -7.0


def distorted_arrays():
    """A bent grid with rim and edge pixels for the shapes used below."""
    return support.distorted_arrays(SHAPE, scale=0.55)


@pytest.fixture
def arrays():
    return distorted_arrays()


@pytest.fixture
def frame(arrays):
    return PixelFrame(**arrays)


def filled_out(shape=SHAPE, dtype=np.float64, value=SENTINEL):
    return np.full(shape, value, dtype=dtype)


# ---- the same numbers as the raw functions -------------------------------------
# (the coverage functions: test_engine.py's PUBLIC_CALLS, on every kind of frame)

POLYGONS = {
    "square": [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)],
    "crossed bow tie": [(0.0, 0.0), (2.0, 2.0), (2.0, 0.0), (0.0, 2.0)],
    "one vertex": [(0.5, 0.5)],
}


@pytest.mark.parametrize("name", POLYGONS)
def test_polygon_mask_matches_raw(name):
    vertices = np.array(POLYGONS[name])
    gx = np.array([-0.5, 0.0, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5])  # equal columns allowed
    gy = np.array([1.5, -0.5, 0.5, 1.0, 0.25, 2.0])             # rows in any order
    want = support.poly_grid_contains(vertices[:, 0], vertices[:, 1], gx, gy)
    by_array = polygon_mask(vertices, grid_x=gx, grid_y=gy)
    by_columns = polygon_mask(vertex_x=vertices[:, 0].copy(), vertex_y=vertices[:, 1].copy(),
                              grid_x=gx, grid_y=gy)
    assert by_array.dtype == np.uint8 and by_array.shape == (gy.size, gx.size)
    assert (by_array == want).all() and (by_columns == want).all()


# The forms of one polygon and grid: float64 C-contiguous arrays go to the
# engine as they are, everything else is converted first.
POLYGON_FORMS = {
    "big-endian": lambda a: a.astype(">f8"),
    "float32": lambda a: a.astype(np.float32),
    "strided": lambda a: np.repeat(a, 2, axis=0)[::2],
    "Fortran order": np.asfortranarray,
    "list": lambda a: a.tolist(),
    "read-only": lambda a: np.frombuffer(a.tobytes(), np.float64).reshape(a.shape),
}


@pytest.mark.parametrize("form", POLYGON_FORMS.values(), ids=POLYGON_FORMS)
def test_polygon_mask_is_the_same_for_any_form_of_its_arrays(form):
    vertices = np.array([(0.25, 0.0), (2.0, 2.0), (2.0, 0.5), (0.0, 2.0)])  # exact in float32
    gx, gy = np.linspace(-0.5, 2.5, 13), np.linspace(2.5, -0.5, 7)
    want = support.poly_grid_contains(vertices[:, 0], vertices[:, 1], gx, gy)
    by_array = polygon_mask(form(vertices), grid_x=form(gx), grid_y=form(gy))
    by_columns = polygon_mask(vertex_x=form(vertices[:, 0]), vertex_y=form(vertices[:, 1].copy()),
                              grid_x=gx, grid_y=gy)
    assert (by_array == want).all() and (by_columns == want).all()


@pytest.mark.parametrize("empty", [np.empty((0, 2)), [], np.array([])], ids=["(0, 2)", "[]", "(0,)"])
def test_empty_polygon_gives_zeros(empty):
    mask = polygon_mask(empty, grid_x=[0.0, 1.0], grid_y=[0.0],
                        out=filled_out((1, 2), np.uint8, 9))
    assert mask.tolist() == [[0, 0]]


@pytest.mark.parametrize("radius", [fractions.Fraction(11, 10), decimal.Decimal("1.1"),
                                    np.float32(1.1), 1.1])
def test_radius_may_be_any_real_number_type(frame, radius):
    want = disc(frame, centre=(0.3, -0.2), radius=float(radius))
    got = disc(frame, centre=(fractions.Fraction(3, 10), decimal.Decimal("-0.2")),
               radius=radius)
    assert (bits(got) == bits(want)).all()


def test_out_may_be_a_memory_mapped_file(frame, tmp_path):
    out = np.lib.format.open_memmap(tmp_path / "out.npy", mode="w+", shape=SHAPE)
    assert disc(frame, **GOOD_DISC, out=out) is out
    assert (bits(np.load(tmp_path / "out.npy")) == bits(disc(frame, **GOOD_DISC))).all()


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float32),
    lambda a: np.asfortranarray(a),
    lambda a: a.astype(">f8"),                 # other byte order
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],  # strided view
])
def test_non_conforming_inputs_are_converted_to_the_same_numbers(arrays, convert):
    # float32 rounds the values, so compare with the frame of the rounded values.
    converted = {k: convert(a) for k, a in arrays.items()}
    exact = {k: np.array(a, dtype=np.float64) for k, a in converted.items()}
    got = disc(PixelFrame(**converted), centre=(0.3, -0.2), radius=1.1)
    want = disc(PixelFrame(**exact), centre=(0.3, -0.2), radius=1.1)
    assert (bits(got) == bits(want)).all()


def test_integer_arrays_are_taken_as_numbers():
    v, u = np.indices(SHAPE)
    ints = PixelFrame(u=u, v=v, x=u - 3, y=v - 2, dxdu=1, dxdv=0, dydu=0, dydv=1)
    floats = PixelFrame.from_affine(SHAPE, origin=(-3.0, -2.0))
    assert (bits(disc(ints, centre=(0, 0), radius=2)) ==
            bits(disc(floats, centre=(0.0, 0.0), radius=2.0))).all()


# ---- out ---------------------------------------------------------------------

def test_out_is_filled_in_place(frame):
    out = filled_out()
    result = disc(frame, centre=(0.3, -0.2), radius=1.1, out=out)
    assert result is out
    assert (out != SENTINEL).all()


def test_out_may_be_exactly_an_input(arrays, frame):
    # The kernels read a pixel's inputs before writing its result, so out
    # may be the caller's own x array (which the frame shares).
    want = disc(frame, centre=(0.3, -0.2), radius=1.1)
    x = arrays["x"]
    assert disc(frame, centre=(0.3, -0.2), radius=1.1, out=x) is x
    assert (bits(x) == bits(want)).all()


def test_out_may_be_a_line_array(frame):
    x0 = np.linspace(-1, 1, N).reshape(SHAPE)
    want = half_plane(frame, anchor=(x0, 0.0), side=(1.0, 0.0))
    assert half_plane(frame, anchor=(x0, 0.0), side=(1.0, 0.0), out=x0) is x0
    assert (bits(x0) == bits(want)).all()


# ---- bad input: the exception, its message, and out untouched ------------------

def _overlapping_frame():
    """A frame whose x lies in a buffer, and an out that overlaps it in part."""
    buffer = np.zeros(2 * N)
    arrays = distorted_arrays()
    buffer[:N] = arrays["x"].ravel()
    arrays["x"] = buffer[:N].reshape(SHAPE)
    out = buffer[N // 2:N // 2 + N].reshape(SHAPE)
    return PixelFrame(**arrays), out


GOOD_DISC = dict(centre=(0.3, -0.2), radius=1.1)
GOOD_STRUT = dict(edges=(((-0.4, 0.0), (1.0, 0.0)), ((0.4, 0.0), (1.0, 0.0))), length=3.0)
GOOD_LINE = dict(anchor=(0.1, 0.2), side=(1.0, -0.5))

BAD_COVERAGE_CALLS = [
    # (case, function, keyword arguments, exception, words in the message)
    ("frame not a frame", disc, dict(GOOD_DISC, frame=np.zeros(SHAPE)), TypeError, "frame"),
    ("complex radius", disc, dict(GOOD_DISC, radius=1j), TypeError, "radius"),
    ("bool radius", disc, dict(GOOD_DISC, radius=True), TypeError, "radius"),
    ("string radius", disc, dict(GOOD_DISC, radius="1"), TypeError, "radius"),
    ("array radius", disc, dict(GOOD_DISC, radius=np.ones(3)), TypeError, "radius"),
    ("negative radius", disc, dict(GOOD_DISC, radius=-1.0), ValueError, "radius"),
    ("NaN radius", disc, dict(GOOD_DISC, radius=math.nan), ValueError, "radius"),
    ("centre of three", disc, dict(GOOD_DISC, centre=(0, 0, 0)), TypeError, "centre"),
    ("centre None", disc, dict(GOOD_DISC, centre=None), TypeError, "centre"),
    ("infinite centre", disc, dict(GOOD_DISC, centre=(math.inf, 0)), ValueError, r"centre\[0\]"),
    ("object centre", disc, dict(GOOD_DISC, centre=(object(), 0)), TypeError, r"centre\[0\]"),
    ("zero side", half_plane, dict(GOOD_LINE, side=(0.0, 0.0)), ValueError, "side"),
    ("complex line array", half_plane, dict(GOOD_LINE, anchor=(np.zeros(SHAPE, complex), 0.0)),
     TypeError, r"anchor\[0\].*complex"),
    ("object line array", half_plane,
     dict(GOOD_LINE, side=(np.full(SHAPE, None, dtype=object), 1.0)), TypeError, r"side\[0\]"),
    ("line array of a wrong shape", half_plane, dict(GOOD_LINE, anchor=(np.zeros(5), 0.0)),
     ValueError, r"anchor\[0\].*\(6, 7\).*\(5,\)"),
    ("NaN among line arrays", half_plane, dict(GOOD_LINE, anchor=(np.zeros(SHAPE), math.nan)),
     ValueError, r"anchor\[1\]"),
    ("NaN in a per-pixel anchor", half_plane,
     dict(GOOD_LINE, anchor=(np.where(np.indices(SHAPE)[0] * 10 + np.indices(SHAPE)[1] >= 23,
                                      math.nan, 0.0), 0.0)),
     ValueError, r"anchor\[0\].*nan at pixel \(row 2, column 3\)"),
    ("infinite per-pixel side", half_plane,
     dict(GOOD_LINE, side=(1.0, np.where(np.indices(SHAPE)[0] == 4, -math.inf, 0.5))),
     ValueError, r"side\[1\].*-inf at pixel \(row 4, column 0\)"),
    ("zero side at one pixel", half_plane,
     dict(GOOD_LINE, side=(np.where(np.indices(SHAPE)[1] == 4, 0.0, 1.0), np.zeros(SHAPE))),
     ValueError, r"side: .*\(0, 0\) at pixel \(row 0, column 4\)"),
    ("zero side of a strut edge", strut,
     dict(GOOD_STRUT, edges=(((-0.4, 0.0), (0.0, 0.0)), ((0.4, 0.0), (1.0, 0.0)))),
     ValueError, r"edges\[0\] side"),
    ("edges in reverse order", strut,
     dict(GOOD_STRUT, edges=GOOD_STRUT["edges"][::-1]), ValueError, "edges.*swap"),
    ("sides facing apart", strut,
     dict(GOOD_STRUT, edges=(((-0.4, 0.0), (1.0, 0.0)), ((0.4, 0.0), (-1.0, 0.0)))),
     ValueError, "edges.*same way"),
    ("an edge without a side", strut, dict(GOOD_STRUT, edges=((-0.4, 0.0), (0.4, 0.0))),
     TypeError, r"edges\[0\]"),
    ("negative length", strut, dict(GOOD_STRUT, length=-3.0), ValueError, "length"),
    ("NaN length", strut, dict(GOOD_STRUT, length=math.nan), ValueError, "length"),
]


@pytest.mark.parametrize("function, kwargs, error, words",
                         [c[1:] for c in BAD_COVERAGE_CALLS],
                         ids=[c[0] for c in BAD_COVERAGE_CALLS])
def test_bad_argument_is_refused_before_out_is_written(frame, function, kwargs, error, words):
    kwargs = dict(kwargs)
    target = kwargs.pop("frame", frame)
    out = filled_out()
    with pytest.raises(error, match=words):
        function(target, **kwargs, out=out)
    assert (out == SENTINEL).all()


def _strided():
    return filled_out((SHAPE[0], 2 * SHAPE[1]))[:, ::2]


def _read_only():
    out = filled_out()
    out.flags.writeable = False
    return out


def _matrix():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)  # matrix is discouraged
        return np.asmatrix(filled_out())


BAD_OUTS = [
    ("a list", lambda: [[SENTINEL] * SHAPE[1]] * SHAPE[0], TypeError, "out.*numpy"),
    ("float16", lambda: filled_out(dtype=np.float16), TypeError, "out.*float64 or float32"),
    ("wrong shape", lambda: filled_out((SHAPE[1], SHAPE[0])), ValueError, r"out.*\(6, 7\)"),
    ("flat", lambda: filled_out((N,)), ValueError, "out.*shape"),
    ("read-only", _read_only, ValueError, "out.*writable"),
    ("strided", _strided, ValueError, "out.*contiguous"),
    ("masked", lambda: np.ma.masked_array(filled_out(), mask=np.eye(*SHAPE, dtype=bool)),
     TypeError, "out.*subclass MaskedArray"),
    ("matrix", lambda: _matrix(), TypeError, "out.*subclass matrix"),
]


@pytest.mark.parametrize("make_out, error, words", [c[1:] for c in BAD_OUTS],
                         ids=[c[0] for c in BAD_OUTS])
@pytest.mark.parametrize("function, kwargs", [(disc, GOOD_DISC), (strut, GOOD_STRUT),
                                              (half_plane, GOOD_LINE)],
                         ids=["disc", "strut", "half_plane"])
def test_bad_out_is_refused_untouched(frame, function, kwargs, make_out, error, words):
    out = make_out()
    with pytest.raises(error, match=words):
        function(frame, **kwargs, out=out)
    assert (np.asarray(out) == SENTINEL).all()


def test_out_overlapping_a_frame_array_in_part_is_refused():
    frame, out = _overlapping_frame()
    out[N // 2:] = SENTINEL  # only the half that x does not hold
    before = out.copy()
    for call in (lambda: disc(frame, **GOOD_DISC, out=out),
                 lambda: strut(frame, **GOOD_STRUT, out=out),
                 lambda: half_plane(frame, **GOOD_LINE, out=out)):
        with pytest.raises(ValueError, match="out: overlaps frame.x in part"):
            call()
    assert (bits(out) == bits(before)).all()


def test_out_overlapping_a_line_array_in_part_is_refused(frame):
    buffer = np.linspace(0, 1, 2 * N)
    before = buffer.copy()
    x0 = buffer[:N].reshape(SHAPE)
    out = buffer[1:N + 1].reshape(SHAPE)
    with pytest.raises(ValueError, match=r"out: overlaps anchor\[0\] in part"):
        half_plane(frame, anchor=(x0, 0.0), side=(1.0, 0.0), out=out)
    assert (buffer == before).all()


GRID = dict(grid_x=[0.0, 0.5, 1.0], grid_y=[0.25, 0.75])
SQUARE = POLYGONS["square"]
BAD_MASK_CALLS = [
    ("vertices (n, 3)", dict(GRID, vertices=np.zeros((4, 3))), ValueError, "vertices.*\\(n, 2\\)"),
    ("vertices flat", dict(GRID, vertices=np.zeros(8)), ValueError, "vertices"),
    ("complex vertices", dict(GRID, vertices=np.zeros((4, 2), complex)), TypeError, "vertices"),
    ("vertices and vertex_x", dict(GRID, vertices=SQUARE, vertex_x=[0.0], vertex_y=[0.0]),
     TypeError, "vertices"),
    ("no vertices", dict(GRID), TypeError, "vertices"),
    ("vertex_y missing", dict(GRID, vertex_x=[0.0, 1.0, 1.0]), TypeError, "vertex_y"),
    ("unequal vertex arrays", dict(GRID, vertex_x=[0.0, 1.0, 1.0], vertex_y=[0.0, 1.0]),
     ValueError, "vertex_y"),
    ("NaN vertex", dict(GRID, vertices=[(0, 0), (1, math.nan), (1, 1)]), ValueError,
     r"vertices\[:, 1\].*finite"),
    ("infinite vertex_x", dict(GRID, vertex_x=[0, math.inf, 1], vertex_y=[0, 0, 1]),
     ValueError, "vertex_x"),
    ("descending columns", dict(GRID, vertices=SQUARE, grid_x=[1.0, 0.5, 0.0]), ValueError,
     "grid_x.*ascending"),
    ("NaN column", dict(GRID, vertices=SQUARE, grid_x=[0.0, math.nan, 1.0]), ValueError,
     "grid_x.*NaN"),
    ("NaN row", dict(GRID, vertices=SQUARE, grid_y=[math.nan, 0.5]), ValueError, "grid_y.*NaN"),
    ("2-D columns", dict(GRID, vertices=SQUARE, grid_x=np.zeros((3, 1))), ValueError,
     "grid_x.*1-D"),
    ("bool rows", dict(GRID, vertices=SQUARE, grid_y=[True, False]), TypeError, "grid_y.*bool"),
]


@pytest.mark.parametrize("kwargs, error, words", [c[1:] for c in BAD_MASK_CALLS],
                         ids=[c[0] for c in BAD_MASK_CALLS])
def test_bad_polygon_argument_is_refused_before_out_is_written(kwargs, error, words):
    out = filled_out((2, 3), np.uint8, 9)
    with pytest.raises(error, match=words):
        polygon_mask(**kwargs, out=out)
    assert (out == 9).all()


@pytest.mark.parametrize("make_out, error, words", [
    (lambda: filled_out((2, 3), np.float64, 9), TypeError, "out.*uint8"),
    (lambda: filled_out((3, 2), np.uint8, 9), ValueError, r"out.*\(2, 3\)"),
    (lambda: np.ma.masked_array(filled_out((2, 3), np.uint8, 9)), TypeError,
     "out.*subclass MaskedArray"),
], ids=["float64", "transposed shape", "masked"])
def test_bad_mask_out_is_refused_untouched(make_out, error, words):
    out = make_out()
    with pytest.raises(error, match=words):
        polygon_mask(SQUARE, **GRID, out=out)
    assert (out == 9).all()


UNIT_FRAME = PixelFrame.from_affine((3, 4))
TRIANGLE = [(0.0, 0.0), (2.0, 0.0), (0.0, 2.0)]

NAMED_ERRORS = [
    # (case, call, exception, the message's start)
    ("render threads past 64 bits",
     lambda: lirvek.render(lirvek.Disc((0.0, 0.0), 1.0), UNIT_FRAME, threads=2**63),
     ValueError, "threads: "),
    ("disc threads past 64 bits",
     lambda: disc(UNIT_FRAME, **GOOD_DISC, threads=2**64 + 1), ValueError, "threads: "),
    ("polygon threads past 64 bits",
     lambda: lirvek.polygon(UNIT_FRAME, TRIANGLE, threads=2**63), ValueError, "threads: "),
    ("mask threads past 64 bits",
     lambda: polygon_mask(TRIANGLE, grid_x=[0.5], grid_y=[0.5], threads=2**63),
     ValueError, "threads: "),
    ("a bare Shape", lambda: lirvek.render(lirvek.Shape(), UNIT_FRAME), TypeError, "shape: "),
    ("a bare Shape in a sum",
     lambda: lirvek.render(lirvek.Disc((0.0, 0.0), 1.0) + lirvek.Shape(), UNIT_FRAME),
     TypeError, "shape: "),
    ("signalling NaN radius", lambda: lirvek.Disc((0.0, 0.0), decimal.Decimal("snan")),
     ValueError, "radius: "),
    ("signalling NaN centre", lambda: lirvek.Disc((decimal.Decimal("snan"), 0.0), 1.0),
     ValueError, r"centre\[0\]: "),
    ("signalling NaN line", lambda: lirvek.HalfPlane((0.0, 0.0), (decimal.Decimal("snan"), 1.0)),
     ValueError, r"side\[0\]: "),
    ("operand past float's range", lambda: lirvek.Disc((0.0, 0.0), 1.0) * 2**1024,
     ValueError, "other: "),
    ("reflected operand past float's range", lambda: -(2**1100) + lirvek.Disc((0.0, 0.0), 1.0),
     ValueError, "other: "),
    ("clip bound past float's range", lambda: lirvek.Disc((0.0, 0.0), 1.0).clip(0, 10**400),
     ValueError, "hi: "),
    ("bool shape", lambda: PixelFrame.from_affine((True, True)), TypeError, "shape: "),
    ("numpy bool shape", lambda: PixelFrame.from_affine((np.True_, 3)), TypeError, "shape: "),
    ("set as shape", lambda: PixelFrame.from_affine({3, 4}), TypeError, "shape: "),
    ("set as centre", lambda: lirvek.Disc({1.0, 2.0}, 1.0), TypeError, "centre: "),
    ("dict as anchor", lambda: lirvek.HalfPlane({0.0: 1.0, 1.0: 2.0}, (1.0, 0.0)),
     TypeError, "anchor: "),
    ("set as origin", lambda: PixelFrame.from_affine((2, 2), origin={0.5, 1.5}),
     TypeError, "origin: "),
]


@pytest.mark.parametrize("call, error, start", [c[1:] for c in NAMED_ERRORS],
                         ids=[c[0] for c in NAMED_ERRORS])
def test_each_error_starts_with_the_arguments_name(call, error, start):
    with pytest.raises(error, match="^" + start):
        call()


def test_an_operand_that_float_holds_is_taken_as_numpy_takes_it():
    """2**1000 is a Python int past every fixed-width integer, yet a float."""
    base = disc(UNIT_FRAME, **GOOD_DISC)
    scaled = lirvek.render(2**1000 * lirvek.Disc(**GOOD_DISC) - 3**600, UNIT_FRAME)
    assert np.array_equal(bits(scaled), bits(2**1000 * base - 3**600))


def test_mask_out_sharing_memory_with_the_grid_is_refused():
    grid_x = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 2.5])
    before = grid_x.copy()
    out = grid_x.view(np.uint8)[:6].reshape(2, 3)  # the first value's bytes
    with pytest.raises(ValueError, match="out: shares memory with grid_x"):
        polygon_mask(SQUARE, grid_x=grid_x[:3], grid_y=[0.25, 0.75], out=out)
    assert (grid_x == before).all()


@pytest.mark.parametrize("name", ["vertex_y", "grid_y"])
def test_mask_out_sharing_memory_with_any_input_is_refused(name):
    arrays = dict(vertex_x=np.array([0.0, 1.0, 1.0]), vertex_y=np.array([0.0, 0.0, 1.0]),
                  grid_x=np.array([0.0, 0.5, 1.0]), grid_y=np.array([0.25, 0.75]))
    buffer = np.zeros(8)
    buffer[4:4 + arrays[name].size] = arrays[name]
    arrays[name] = buffer[4:4 + arrays[name].size]
    before = buffer.copy()
    out = buffer.view(np.uint8)[30:36].reshape(2, 3)  # buffer[3]'s last two bytes, then buffer[4]'s
    with pytest.raises(ValueError, match=f"out: shares memory with {name}"):
        polygon_mask(**arrays, out=out)
    assert (buffer == before).all()


def test_mask_out_may_be_a_memmap(tmp_path):
    out = np.memmap(tmp_path / "mask", dtype=np.uint8, mode="w+", shape=(2, 3))
    assert polygon_mask(SQUARE, **GRID, out=out) is out
    assert out.tolist() == [[0, 1, 1], [0, 1, 1]]  # a right boundary is inside


BAD_FRAMES = [
    ("shapes that do not broadcast",
     lambda a: PixelFrame(**dict(a, x=np.zeros((2, 3)))), ValueError, "x \\(2, 3\\)"),
    ("complex Jacobian", lambda a: PixelFrame(**dict(a, dxdv=1j)), TypeError, "dxdv"),
    ("affine shape of floats", lambda a: PixelFrame.from_affine((2.0, 3)), TypeError, "shape"),
    ("affine shape of three", lambda a: PixelFrame.from_affine((2, 3, 4)), TypeError, "shape"),
    ("negative shape", lambda a: PixelFrame.from_affine((2, -3)), ValueError, "shape"),
    ("shape too large", lambda a: PixelFrame.from_affine((2**40, 2**40)), ValueError,
     "shape: .* too large"),
    ("affine Jacobian 2 x 3", lambda a: PixelFrame.from_affine((2, 3), jacobian=((1, 0, 0), (0, 1))),
     TypeError, r"jacobian\[0\]"),
    ("NaN origin", lambda a: PixelFrame.from_affine((2, 3), origin=(0, math.nan)), ValueError,
     r"origin\[1\]"),
    ("mapping not callable", lambda a: PixelFrame.from_mapping((2, 3), "x"), TypeError, "mapping"),
    # A mapping is called when the components are evaluated.
    ("mapping of one array", lambda a: PixelFrame.from_mapping((2, 3), lambda u, v: u).x,
     TypeError, r"mapping\(u, v\)"),
    ("mapping of a wrong shape",
     lambda a: PixelFrame.from_mapping((2, 3), lambda u, v: (u[0, :2], v)).x, ValueError,
     r"mapping\(u, v\)\[0\]"),
    ("zero step", lambda a: PixelFrame.from_mapping((2, 3), lambda u, v: (u, v), step=0.0),
     ValueError, "step"),
    ("jacobian not callable",
     lambda a: PixelFrame.from_mapping((2, 3), lambda u, v: (u, v), jacobian=np.eye(2)),
     TypeError, "jacobian"),
]


@pytest.mark.parametrize("make, error, words", [c[1:] for c in BAD_FRAMES],
                         ids=[c[0] for c in BAD_FRAMES])
def test_bad_frame_is_refused(arrays, make, error, words):
    with pytest.raises(error, match=words):
        make(arrays)


# ---- the frame -------------------------------------------------------------------

def test_affine_frame_places_pixel_centres():
    frame = PixelFrame.from_affine((3, 4), origin=(10.0, 20.0),
                                   jacobian=((0.5, 0.1), (-0.2, 2.0)))
    j, k = 2, 3  # row 2, column 3: u = 3, v = 2
    assert (frame.u[j, k], frame.v[j, k]) == (3.0, 2.0)
    assert frame.x[j, k] == 10.0 + 0.5 * 3 + 0.1 * 2
    assert frame.y[j, k] == 20.0 - 0.2 * 3 + 2.0 * 2
    assert [float(np.unique(a)[0]) for a in (frame.dxdu, frame.dxdv, frame.dydu, frame.dydv)] \
        == [0.5, 0.1, -0.2, 2.0]
    assert np.allclose(frame.pixel_area(), 1.02)


def wavy(u, v):
    return 0.01 * u + 1e-5 * u * v + 2e-7 * v**3, 0.01 * v - 3e-6 * u * u + 1e-7 * u**3


def wavy_jacobian(u, v):
    return ((0.01 + 1e-5 * v, 1e-5 * u + 6e-7 * v * v),
            (-6e-6 * u + 3e-7 * u * u, 0.01 + 0 * v))


def test_mapping_frame_estimates_the_jacobian():
    # Central differences are exact up to quadratic terms; the cubic terms
    # leave step**2 * f''' / 6 = 2**-16 * 1.2e-6 / 6 = 3.1e-12 (rounding adds
    # about 1e-14), against entries near 0.01.
    estimated = PixelFrame.from_mapping((40, 50), wavy)
    given = PixelFrame.from_mapping((40, 50), wavy, jacobian=wavy_jacobian)
    for name in ("dxdu", "dxdv", "dydu", "dydv"):
        assert np.allclose(getattr(estimated, name), getattr(given, name), rtol=0, atol=4e-12)
    assert (estimated.x == given.x).all() and (estimated.y == given.y).all()
    assert (given.x == wavy(given.u, given.v)[0]).all()


def test_frame_shares_conforming_arrays_and_copies_others(arrays):
    arrays["dydu"] = arrays["dydu"].astype(np.float32)
    frame = PixelFrame(**arrays)
    assert np.shares_memory(frame.x, arrays["x"])
    assert not np.shares_memory(frame.dydu, arrays["dydu"])
    assert frame.dydu.dtype == np.float64 and frame.dydu.flags.c_contiguous


def test_frame_arrays_are_read_only_views(arrays):
    frame = PixelFrame(**arrays)
    with pytest.raises(ValueError):
        frame.x[0, 0] = 1.0
    arrays["x"][0, 0] = 1.0  # the caller's own array stays writable
    assert frame.x[0, 0] == 1.0


def test_scalars_broadcast_to_the_frame_shape():
    v, u = np.indices(SHAPE, dtype=np.float64)
    frame = PixelFrame(u=u, v=v, x=u, y=v, dxdu=1.0, dxdv=0.0, dydu=0.0, dydv=1.0)
    assert frame.shape == SHAPE and frame.dxdu.shape == SHAPE and frame.dxdu.flags.c_contiguous


# ---- the engine gets the caller's memory as it is -------------------------------------

class Spy:
    """Stands for lirvek._engine in a package module: records each call, then runs it."""

    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        real = getattr(lirvek._engine, name)
        if not callable(real):  # the engine's constants
            return real

        def record(*args, **options):
            self.calls.append((name, args))
            return real(*args, **options)
        return record


@pytest.fixture
def spy(monkeypatch):
    spy = Spy()
    for module in (lirvek._render, lirvek._mask):
        monkeypatch.setattr(module, "_engine", spy)
    return spy


def addresses(*arrays):
    return [a.ctypes.data for a in arrays]


def test_the_engine_reads_the_callers_arrays_and_writes_out(arrays, frame, spy):
    a = arrays
    components = addresses(*(a[name] for name in ("u", "v", "x", "y", "dxdu", "dxdv",
                                                  "dydu", "dydv")))
    out = filled_out()
    disc(frame, **GOOD_DISC, out=out)
    strut(frame, **GOOD_STRUT, out=out)
    x0 = np.zeros(SHAPE)
    y0, sa, sb = np.ones(SHAPE), np.ones(SHAPE), np.zeros(SHAPE)
    half_plane(frame, anchor=(0, 1), side=(1, 0), out=out)
    half_plane(frame, anchor=(x0, y0), side=(sa, sb), out=out)
    leaves = []
    for name, (code, (kind, _, _, data), target, *_) in spy.calls:
        assert name == "render" and kind == "arrays"
        assert addresses(*data) == components and target is out
        [(op, leaf, numbers, lines)] = code
        leaves.append((leaf, tuple(type(n) for n in numbers), addresses(*lines)))
    # The caller's anchors; the sides as new unit-length arrays.
    assert leaves[:3] == [("disc", (float,) * 3, []), ("strut", (float,) * 9, []),
                          ("half_plane", (float,) * 4, [])]
    assert leaves[3][:2] == ("half_plane_lines", ()) and leaves[3][2][:2] == addresses(x0, y0)


def test_polygon_mask_passes_the_callers_arrays(spy):
    vx, vy = np.array([0.0, 1.0, 1.0]), np.array([0.0, 0.0, 1.0])
    gx, gy = np.linspace(0, 1, 5), np.linspace(0, 1, 4)
    out = np.zeros((4, 5), np.uint8)
    assert polygon_mask(vertex_x=vx, vertex_y=vy, grid_x=gx, grid_y=gy, out=out, threads=3) is out
    (_, args), = spy.calls
    assert all(a is b for a, b in zip(args, [None, vx, vy, gx, gy, out], strict=False))
    assert args[6:] == (3, lirvek._mask.POINTS_PER_WORKER)


def off_grid(a, offset=3):
    """A copy of the float64 array `a` starting `offset` bytes past an 8-byte
    boundary: C-contiguous but not aligned."""
    buf = np.empty(a.nbytes + 8 + offset, np.uint8)
    start = (-buf.ctypes.data) % 8 + offset
    moved = buf[start:start + a.nbytes].view(np.float64).reshape(a.shape)
    moved[...] = a
    assert not moved.flags.aligned
    return moved


def test_arrays_at_any_byte_address_are_used_as_they_are(arrays, frame, spy):
    # The kernels read and write any byte address: nothing is copied or refused.
    moved = {k: off_grid(a) for k, a in arrays.items()}
    x0 = off_grid(np.linspace(-1, 1, N).reshape(SHAPE))
    outs = [off_grid(filled_out(), offset) for offset in (1, 4, 7)]
    disc(PixelFrame(**moved), **GOOD_DISC, out=outs[0])
    strut(PixelFrame(**moved), **GOOD_STRUT, out=outs[1])
    half_plane(PixelFrame(**moved), anchor=(x0, 0.0), side=(1.0, 0.5), out=outs[2])
    calls = list(spy.calls)
    wants = [disc(frame, **GOOD_DISC), strut(frame, **GOOD_STRUT),
             half_plane(frame, anchor=(x0.copy(), 0.0), side=(1.0, 0.5))]
    m = moved
    components = addresses(*(m[k] for k in ("u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv")))
    for out, want, (_, (code, description, target, *_)) in zip(outs, wants, calls):
        assert (bits(out) == bits(want)).all()
        assert target is out and addresses(*description[3]) == components
    assert addresses(calls[2][1][0][0][3][0]) == [x0.ctypes.data]  # the line's x0


def test_polygon_arrays_at_any_byte_address_are_used_as_they_are(spy):
    vx, vy = off_grid(np.array([0.0, 1.0, 1.0])), off_grid(np.array([0.0, 0.0, 1.0]), 5)
    gx, gy = off_grid(np.linspace(0, 1, 5), 6), off_grid(np.linspace(0, 1, 4), 2)
    got = polygon_mask(vertex_x=vx, vertex_y=vy, grid_x=gx, grid_y=gy)
    (_, args), = spy.calls
    assert all(a is b for a, b in zip(args[1:5], [vx, vy, gx, gy]))
    want = polygon_mask(vertex_x=vx.copy(), vertex_y=vy.copy(), grid_x=gx.copy(), grid_y=gy.copy())
    assert (got == want).all()


def test_nothing_reaches_the_engine_when_a_check_fails(frame, spy):
    with pytest.raises(ValueError):
        disc(frame, centre=(0.0, 0.0), radius=-1.0)
    with pytest.raises(ValueError):
        disc(frame, centre=(0.0, 0.0), radius=1.0, threads=0)
    with pytest.raises(TypeError):  # the engine checks the values of polygon masks
        polygon_mask(SQUARE, grid_x=[1j, 0.0], grid_y=[0.5])
    assert spy.calls == []


# ---- the stub and the docstrings ------------------------------------------------------

# An installed wheel has it beside the module; a build folder does not.
STUB = next(p for p in (Path(_lirvek.__file__).with_name("_lirvek.pyi"),
                        Path(__file__).resolve().parents[1] / "src" / "_lirvek.pyi") if p.exists())


def stub_signatures():
    """name -> rendered signature of each definition, in the stub's order."""
    found = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            args = node.args
            assert not args.args and not args.kwonlyargs and not args.vararg, node.name
            params = ", ".join(f"{a.arg}: {ast.unparse(a.annotation)}" for a in args.posonlyargs)
            found.setdefault(node.name, []).append(
                f"{node.name}({params}) -> {ast.unparse(node.returns)}")
    return found


def module_signatures():
    found = {}
    for name in (n for n in dir(_lirvek) if not n.startswith("__")):
        lines = getattr(_lirvek, name).__doc__.splitlines()
        rendered = [line.split(". ", 1)[-1] for line in lines if line.startswith(f"{name}(arg")
                    or line[:1].isdigit()]
        found[name] = rendered
    return found


def test_stub_matches_the_modules_signatures():
    assert stub_signatures() == module_signatures()


@pytest.mark.parametrize("module", [lirvek, lirvek._frame, lirvek._transform, lirvek._frame_sky,
                                    lirvek._coverage, lirvek._mask, lirvek._figures, lirvek.demo],
                         ids=lambda m: m.__name__)
def test_docstring_examples_hold(module):
    # PixelFrame's methods from other modules name it as its own do
    result = doctest.testmod(module, extraglobs={"PixelFrame": lirvek.PixelFrame})
    assert result.attempted > 0 and result.failed == 0


def test_public_names_are_documented():
    for name in lirvek.__all__:
        assert getattr(lirvek, name).__doc__, name
