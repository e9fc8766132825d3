"""The tile engine against the raw array forms, bit for bit.

The reference for every leaf is `_lirvek`'s array form on the frame's
materialized components (one call over all pixels); the reference for a
composed shape is the same arithmetic done with numpy float64 on those
separate coverages.  The engine must give those bits for every frame kind,
tile size, thread count and dispatch target.
"""

import math
import os
import pickle
import signal
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

import _lirvek
import lirvek
import support
from lirvek import Disc, HalfPlane, PixelFrame, Strut, _render, _shapes
from support import addr, distorted_arrays, engine, make_frame, same_bits

KINDS = ["affine", "unit", "polynomial", "arrays", "window", "mapping", "mapping-jacobian"]
# Leaves that cross most frames above: rims, edges and per-pixel lines.
LEAVES = {
    "half_plane": lambda shape: HalfPlane((0.37, -0.2), (0.8, -0.6)),
    "half_plane_lines": lambda shape: HalfPlane(
        (np.linspace(-2, 2, shape[1]), 0.1), (np.cos(np.arange(math.prod(shape)).reshape(shape)),
                                              np.sin(np.arange(math.prod(shape)).reshape(shape)))),
    "disc": lambda shape: Disc((0.2, -0.1), 0.25 * max(shape) * 0.3),
    "small_disc": lambda shape: Disc((0.0, 0.0), 0.4),
    "strut": lambda shape: Strut((((-0.5, 0.0), (0.6, 0.8)), ((0.7, 0.3), (0.6, 0.8))),
                                 0.3 * max(shape)),
}
SIZES = [(0, 5), (5, 0), (1, 1), (1, 61), (61, 1), (37, 53)]
TILES = [(1, 1), (3, 7), (5, 13), (64, 1), (2, 1000)]
THREADS = [1, 2, 7, 16]


# ---- references ------------------------------------------------------------------

def materialized(frame):
    """The frame's components as flat C-contiguous arrays, u v x y then the Jacobian."""
    return [np.ascontiguousarray(c).ravel() for c in frame.components()]


def raw_leaf(leaf, frame):
    """One call of _lirvek's array form over all pixels of the materialized frame."""
    kind, numbers, lines = leaf._leaf(frame.shape)
    u, v, x, y, *jac = materialized(frame)
    n = u.size
    out = np.full(n, -7.0)
    if kind == "half_plane":
        _lirvek.pixel_frac(*numbers, *map(addr, (x, y, u, v, *jac)), addr(out), n)
    elif kind == "half_plane_lines":
        flat = [np.ascontiguousarray(a).ravel() for a in lines]
        _lirvek.pixel_frac(*map(addr, (*flat, x, y, u, v, *jac)), addr(out), n)
    elif kind == "disc":
        _lirvek.enclosed_circle(*map(addr, (u, v, x, y)), *numbers, *map(addr, jac),
                                addr(out), n)
    elif kind == "strut":
        _lirvek.enclosed_strut(*map(addr, (u, v, x, y)), *numbers, *map(addr, jac),
                               addr(out), n)
    else:
        raise ValueError(kind)
    return out.reshape(frame.shape)


def numpy_reference(shape, frame):
    """The shape's arithmetic in numpy float64 on the separate raw coverages."""
    if isinstance(shape, _shapes.Leaf):
        return raw_leaf(shape, frame)
    if isinstance(shape, _shapes.Negated):
        return -numpy_reference(shape.shape, frame)
    if isinstance(shape, _shapes.Clipped):
        return np.clip(numpy_reference(shape.shape, frame), shape.lo, shape.hi)
    left, right = (numpy_reference(s, frame) if isinstance(s, lirvek.Shape) else s
                   for s in (shape.left, shape.right))
    with np.errstate(all="ignore"):  # NaN and overflow are cases here
        return getattr(np, shape.op)(left, right)  # numpy's function of that name


# ---- every leaf, every frame kind, size, tile and thread count ----------------------

@pytest.fixture(autouse=True)
def small_work(monkeypatch):
    """Mapping bands of a few rows, so that band edges fall inside the
    frames, and a thread for every tile or grid point asked for, so that
    small images run on as many threads as the tests say."""
    monkeypatch.setattr(_render, "MAPPING_BLOCK_PIXELS", 7)
    monkeypatch.setattr(_render, "TILES_PER_WORKER", 1)
    monkeypatch.setattr(lirvek._mask, "POINTS_PER_WORKER", 1)


@pytest.mark.parametrize("size", SIZES, ids=lambda s: f"{s[0]}x{s[1]}")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("leaf", LEAVES)
def test_leaf_equals_the_raw_array_form(leaf, kind, size):
    frame = make_frame(kind, size)
    shape = LEAVES[leaf](size)
    expect = raw_leaf(shape, frame)
    for threads in THREADS:
        for tile in TILES:
            got = engine(shape, frame, threads, tile)
            assert same_bits(got, expect), (threads, tile)


# The public functions' calls, each with the raw array form it must equal
# bit for bit (sides scaled to unit length here, not by the package).
TILTED = (((-0.5, 0.0), (0.6, 0.8)), ((0.7, 0.3), (0.6, 0.8)))
PUBLIC_CALLS = {
    "disc": ("disc", lambda shape: dict(centre=(0.2, -0.1), radius=4.0)),
    "disc with rim pixels all round": ("disc", lambda shape: dict(centre=(0.3, -0.2), radius=1.1)),
    "disc far outside": ("disc", lambda shape: dict(centre=(100.0, 0.0), radius=0.5)),
    "disc of zero radius": ("disc", lambda shape: dict(centre=(0.0, 0.0), radius=0.0)),
    "disc over everything": ("disc", lambda shape: dict(centre=(-0.4, 0.4), radius=40.0)),
    "strut": ("strut", lambda shape: dict(edges=TILTED, length=11.1)),
    "thin vertical strut": ("strut", lambda shape: dict(
        edges=(((-0.4, 0.0), (1.0, 0.0)), ((0.4, 0.0), (1.0, 0.0))), length=3.0)),
    "wide tilted strut, no limit": ("strut", lambda shape: dict(
        edges=(((0.0, -1.5), (0.3, -1.0)), ((0.0, 1.5), (0.3, -1.0))), length=math.inf)),
    "strut of edges not parallel": ("strut", lambda shape: dict(
        edges=(((0.0, 0.0), (1.0, 0.2)), ((0.5, 0.0), (2.0, 0.5))), length=2.0)),
    "half-plane": ("half_plane", lambda shape: dict(anchor=(0.37, -0.2), side=(0.8, -0.6))),
    "half-plane, other side": ("half_plane", lambda shape: dict(anchor=(-0.3, 0.0),
                                                               side=(-2.0, 0.7))),
    # ints are taken as numbers: still one line
    "half-plane of ints": ("half_plane", lambda shape: dict(anchor=(0, 0), side=(0, 1))),
    # a number among arrays is repeated for every pixel
    "half-plane per pixel": ("half_plane", lambda shape: dict(
        anchor=tuple(np.random.default_rng(3).normal(size=(2, *shape))),
        side=(np.random.default_rng(4).normal(size=shape), 0.5))),
    "half-plane lines along rows": ("half_plane", lambda shape: dict(
        anchor=(np.linspace(-1, 1, shape[1]), 0.0), side=(1.0, 0.25))),
}


def raw_call(function, kwargs, frame):
    """The raw array form of a public call over the materialized frame."""
    u, v, x, y, *jac = materialized(frame)
    pixels = dict(x=x, y=y, u=u, v=v, jac=tuple(jac))
    flat = lambda a: np.broadcast_to(np.asarray(a, np.float64), frame.shape).ravel()  # noqa: E731
    if function == "disc":
        out = support.enclosed_circle(*kwargs["centre"], kwargs["radius"], **pixels)
    elif function == "strut":
        (a1, s1), (a2, s2) = kwargs["edges"]
        out = support.enclosed_strut(kwargs["length"], [*a1, *support.unit(*s1)],
                                     [*a2, *support.unit(*s2)], **pixels)
    elif all(np.ndim(c) == 0 for c in (*kwargs["anchor"], *kwargs["side"])):
        out = support.pixel_frac(*kwargs["anchor"], *support.unit(*kwargs["side"]), **pixels)
    else:
        a, b = support.unit(*map(flat, kwargs["side"]))
        out = support.pixel_frac_lines(*map(flat, kwargs["anchor"]), a, b, **pixels)
    return np.reshape(out, frame.shape)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("call", PUBLIC_CALLS)
def test_public_functions_equal_the_raw_array_forms(call, kind):
    frame = make_frame(kind, (37, 53))
    function, arguments = PUBLIC_CALLS[call]
    kwargs = arguments(frame.shape)
    expect = raw_call(function, kwargs, frame)
    for threads in (None, 1, 7):
        got = getattr(lirvek, function)(frame, **kwargs, threads=threads)
        assert same_bits(got, expect), threads


@pytest.mark.parametrize("kind", ["affine", "polynomial", "arrays", "mapping"])
def test_a_window_renders_the_bits_of_its_part_of_the_whole(kind):
    # What a worker rendering one block of a large image relies on.
    frame = make_frame(kind, (37, 53))
    whole = lirvek.render(aperture(), frame, threads=3)
    for rows, cols in ((slice(5, 22), slice(7, 40)), (slice(36, 37), slice(0, 53)),
                       (slice(0, 37), slice(52, 53))):
        part = lirvek.render(aperture(), frame[rows, cols], threads=2)
        assert same_bits(part, np.ascontiguousarray(whole[rows, cols]))


# ---- composition ---------------------------------------------------------------------

def aperture():
    """The demo's kind of aperture: outer disc less hole and vanes, clipped, times a cut."""
    outer, hole = Disc((0.1, 0.05), 5.0), Disc((0.1, 0.05), 1.6)
    # covered side of an edge: (a, -b) . (X - anchor) > 0
    vanes = [Strut((((-0.1 * a, 0.1 * b), (a, b)), ((0.1 * a, -0.1 * b), (a, b))), 10.4)
             for a, b in ((math.cos(t), math.sin(t)) for t in (0.3, 0.3 + math.pi / 2))]
    open_part = outer - hole - vanes[0] - vanes[1]
    return open_part.clip(0.0, 1.0) * HalfPlane((0.0, -4.0), (0.0, -1.0))


def NAN_VALUES():
    """NaN left of x = 0.25 (0 * inf), numbers, then inf right of x = 10 (an overflow)."""
    return ((HalfPlane((0.25, 0.0), (1.0, 0.0)) * math.inf).clip(None, 5.0)
            - Disc((0.0, 0.0), 3.0) + HalfPlane((10.0, 0.0), (1.0, 0.0)) * 1e308 * 10.0)


EXPRESSIONS = {
    "aperture": aperture,
    "numbers both sides": lambda: 2 * (1.5 - Disc((0, 0), 3.0)) + 0.25 - (Disc((1, 0), 2.0) * 3),
    "unary minus": lambda: -(Disc((0, 0), 3.0) - 1.0),
    "clip low only": lambda: (Disc((0, 0), 3.0) - Disc((0.5, 0), 3.0)).clip(0.0, None),
    "clip high only": lambda: (Disc((0, 0), 3.0) + Disc((0.5, 0), 3.0)).clip(None, 1.0),
    "clip signed zeros": lambda: (Disc((0, 0), 3.0) - 1).clip(-0.0, 0.0) - (-Disc((0, 0), 1.0)).clip(0.0, -0.0),
    "clip NaN bound": lambda: Disc((0, 0), 3.0).clip(float("nan"), 1.0) + Disc((0, 0), 3.0).clip(0.0, math.nan),
    "clip NaN number": lambda: (Disc((0, 0), 3.0) * math.nan).clip(0.0, 1.0),
    "NaN and inf values": lambda: NAN_VALUES(),
    "clip NaN values": lambda: NAN_VALUES().clip(0.0, 1.0) + NAN_VALUES().clip(None, -1.0)
                               - NAN_VALUES().clip(2.0, None),
    "inverted bounds": lambda: Disc((0, 0), 3.0).clip(0.75, 0.25),
    "deep": lambda: Disc((0, 0), 1) * (Disc((0, 0), 2) * (Disc((0, 0), 3) * (Disc((0, 0), 4) - HalfPlane((0, 0), (1, 0))))),
    "numpy number": lambda: np.float64(0.5) * Disc((0, 0), 3.0) + np.float32(0.1) - np.int64(2),
}


@pytest.mark.parametrize("kind", ["affine", "unit", "singular", "mapping"])
@pytest.mark.parametrize("name", EXPRESSIONS)
def test_composed_shape_equals_numpy_arithmetic(name, kind):
    frame = make_frame(kind, (29, 31))
    shape = EXPRESSIONS[name]()
    expect = numpy_reference(shape, frame)
    for threads, tile in ((1, (29, 31)), (7, (3, 7)), (16, (1, 1))):
        assert same_bits(engine(shape, frame, threads, tile), expect), (threads, tile)
    assert same_bits(lirvek.render(shape, frame), expect)


def test_nan_values_to_compose_are_mixed_with_numbers():
    # Otherwise the NaN cases above would test less than they say.
    values = numpy_reference(NAN_VALUES(), make_frame("unit", (29, 31)))
    assert np.isnan(values).any() and np.isfinite(values).any() and np.isinf(values).any()


def test_shapes_pickle_and_render_the_same():
    shape = aperture()
    frame = make_frame("affine", (29, 31))
    again = pickle.loads(pickle.dumps(shape))
    assert repr(again) == repr(shape)
    assert same_bits(lirvek.render(again, frame), lirvek.render(shape, frame))


# (((Disc - 0.5 * Disc) * HalfPlane) + (-Disc).clip(-0.25)).clip(None, 0.75),
# pickled before the operations took numpy's names ("sub", "mul").
EARLIER_PICKLE = (
    b"\x80\x04\x95{\x01\x00\x00\x00\x00\x00\x00\x8c\x0elirvek._shapes\x94\x8c\r_from_postfix"
    b"\x94\x93\x94]\x94(h\x00\x8c\x04Disc\x94\x93\x94)\x81\x94]\x94(G\x00\x00\x00\x00\x00\x00"
    b"\x00\x00G\x00\x00\x00\x00\x00\x00\x00\x00\x86\x94G@\x00\x00\x00\x00\x00\x00\x00\x89ebG?"
    b"\xe0\x00\x00\x00\x00\x00\x00h\x05)\x81\x94]\x94(G?\xe0\x00\x00\x00\x00\x00\x00G\x00\x00"
    b"\x00\x00\x00\x00\x00\x00\x86\x94G?\xf0\x00\x00\x00\x00\x00\x00\x89ebh\x00\x8c\x08Combined"
    b"\x94\x93\x94\x8c\x03mul\x94\x85\x94K\x02\x87\x94h\r\x8c\x03sub\x94\x85\x94K\x02\x87\x94h"
    b"\x00\x8c\tHalfPlane\x94\x93\x94)\x81\x94]\x94(G\x00\x00\x00\x00\x00\x00\x00\x00G\x00\x00"
    b"\x00\x00\x00\x00\x00\x00\x86\x94G?\xf0\x00\x00\x00\x00\x00\x00G\x00\x00\x00\x00\x00\x00"
    b"\x00\x00\x86\x94\x89ebh\rh\x0e\x85\x94K\x02\x87\x94h\x05)\x81\x94]\x94(G?\xf0\x00\x00\x00"
    b"\x00\x00\x00G?\xf0\x00\x00\x00\x00\x00\x00\x86\x94G?\xf8\x00\x00\x00\x00\x00\x00\x89ebh"
    b"\x00\x8c\x07Negated\x94\x93\x94)K\x01\x87\x94h\x00\x8c\x07Clipped\x94\x93\x94G\xbf\xd0\x00"
    b"\x00\x00\x00\x00\x00N\x86\x94K\x01\x87\x94h\r\x8c\x03add\x94\x85\x94K\x02\x87\x94h#NG?\xe8"
    b"\x00\x00\x00\x00\x00\x00\x86\x94K\x01\x87\x94e\x85\x94R\x94.")


def test_shapes_pickled_under_the_earlier_operation_names_still_load():
    ring = Disc((0.0, 0.0), 2.0) - 0.5 * Disc((0.5, 0.0), 1.0)
    want = (ring * HalfPlane((0.0, 0.0), (1.0, 0.0))
            + (-Disc((1.0, 1.0), 1.5)).clip(-0.25)).clip(None, 0.75)
    again = pickle.loads(EARLIER_PICKLE)
    assert repr(again) == repr(want)
    frame = make_frame("affine", (29, 31))
    assert same_bits(lirvek.render(again, frame), numpy_reference(want, frame))


def test_an_expression_of_100000_terms_needs_no_recursion():
    # A running sum is as deep as it is long: its program, repr and pickle
    # must not recurse into it.  The reference applies the same
    # steps to numpy arrays of the leaves' coverages, one by one.
    frame = make_frame("affine", (2, 3))
    leaves = [Disc((0.1, 0.2), 1.3), HalfPlane((0.0, 0.1), (0.6, 0.8))]
    raw = [raw_leaf(leaf, frame) for leaf in leaves]
    steps = [
        (lambda s, k: s + leaves[k % 2], lambda a, k: a + raw[k % 2]),
        (lambda s, k: 0.75 * s, lambda a, k: 0.75 * a),
        (lambda s, k: leaves[k % 2] - s, lambda a, k: raw[k % 2] - a),
        (lambda s, k: -s, lambda a, k: -a),
        (lambda s, k: s.clip(-2.0, 3.0), lambda a, k: np.clip(a, -2.0, 3.0)),
    ]
    shape, expect = leaves[0], raw[0]
    for k in range(100_000):
        grow, same = steps[k % len(steps)]
        shape, expect = grow(shape, k), same(expect, k)
    assert same_bits(lirvek.render(shape, frame, threads=1), expect)
    text = repr(shape)
    assert text.startswith("-(HalfPlane(anchor=(0.0, 0.1), side=(0.6, 0.8)) - (0.75 * (-(Disc(")
    assert text.endswith(")))).clip(-2.0, 3.0)")
    assert (text.count("Disc("), text.count("HalfPlane(")) == (20_001, 20_000)
    again = pickle.loads(pickle.dumps(shape))
    assert repr(again) == text


def test_shapes_are_immutable():
    disc = Disc((0.0, 0.0), 1.0)
    with pytest.raises(AttributeError):
        disc.radius = 2.0


@pytest.mark.parametrize("make, error, words", [
    (lambda: Disc((0, 0), 1) + "a", TypeError, "other"),
    (lambda: Disc((0, 0), 1) * np.ones(3), TypeError, "other.*array"),
    (lambda: np.ones(3) * Disc((0, 0), 1), TypeError, "other.*array"),
    (lambda: Disc((0, 0), 1) + True, TypeError, "other.*bool"),
    (lambda: Disc((0, 0), 1).clip(), TypeError, "clip"),
    (lambda: Disc((0, 0), 1).clip("x", 1), TypeError, "lo"),
    (lambda: Disc((0, 0), -1), ValueError, "radius"),
    (lambda: HalfPlane((0, 0), (0, 0)), ValueError, "side"),
    (lambda: Strut((((0, 0), (1, 0)), ((-1, 0), (1, 0))), 3.0), ValueError, "edges"),
])
def test_bad_shapes_are_refused_by_name(make, error, words):
    with pytest.raises(error, match=words):
        make()


# ---- out: float32, memmap, bad arguments ------------------------------------------------

@pytest.mark.parametrize("kind", ["affine", "polynomial", "mapping"])
def test_float32_out_is_the_float64_result_rounded_once(kind):
    frame = make_frame(kind, (37, 53))
    shape = aperture() * 0.3 + 1e-9  # values that float32 must round
    expect = engine(shape, frame).astype(np.float32)
    for threads in (1, 7):
        assert same_bits(engine(shape, frame, threads, (5, 13), np.float32), expect)
    out = np.full(frame.shape, -7.0, np.float32)
    assert lirvek.render(shape, frame, out=out) is out and same_bits(out, expect)


@pytest.mark.parametrize("mode", ["c", "r+"])
def test_a_memmap_keeps_what_is_written_whatever_its_mode(tmp_path, monkeypatch, mode):
    # Past the band size a memmap's written pages are let go, which only a
    # shared map ("r+", "w+") may do: on a copy-on-write one ("c") those
    # pages hold the only copy of the values, and the file stays as it was.
    monkeypatch.setattr(_render, "MEMMAP_BAND_BYTES", 2 * 4096)
    frame = make_frame("affine", (64, 512))
    shape = Disc((0.0, 0.0), 50.0) - 0.5 * HalfPlane((0.37, -0.2), (0.8, -0.6))
    expect = numpy_reference(shape, frame)
    assert np.count_nonzero(expect) > expect.size // 2
    path = tmp_path / "image.f64"
    np.zeros(frame.shape).tofile(path)
    out = np.memmap(path, np.float64, mode, shape=frame.shape)
    assert lirvek.render(shape, frame, out=out, threads=2) is out
    assert same_bits(np.asarray(out), expect)
    del out
    on_disk = np.fromfile(path).reshape(frame.shape)
    assert same_bits(on_disk, expect if mode == "r+" else np.zeros(frame.shape))


# A child on a file system of 1 MiB of its own (a tmpfs in new user and
# mount namespaces): a memmap whose file cannot get its blocks must raise,
# not end the interpreter with SIGBUS, and one that fits, at an offset,
# gets its values.
SMALL_FILE_SYSTEM = """
import ctypes, os, sys
folder = sys.argv[1]
uid, gid = os.getuid(), os.getgid()
try:
    os.unshare(os.CLONE_NEWUSER | os.CLONE_NEWNS)
    for name, text in (("setgroups", "deny"), ("uid_map", f"0 {uid} 1"), ("gid_map", f"0 {gid} 1")):
        with open(f"/proc/self/{name}", "w") as f:
            f.write(text)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", 0, b"size=1m") != 0:
        raise OSError(ctypes.get_errno(), "mount")
except (AttributeError, OSError) as e:
    print("skip:", e)
    sys.exit()
import numpy as np
import lirvek
disc = lirvek.Disc((0.0, 0.0), 100.0)
path = os.path.join(folder, "image")
frame = lirvek.PixelFrame.from_affine((512, 1024), origin=(-512.0, -256.0))
big = np.memmap(path, np.float64, "w+", shape=frame.shape)  # 4 MiB, sparse
try:
    lirvek.render(disc, frame, out=big)
except OSError as e:
    print("refused:", e.errno, e)
print("untouched:", not np.fromfile(path).any())  # read(): the map's holes would take pages
del big
os.remove(path)
# 768 KiB at 2 MiB and 8 bytes into a sparse file: only its own blocks fit.
frame = lirvek.PixelFrame.from_affine((96, 1024), origin=(-512.0, -48.0))
with open(path, "wb") as f:
    f.truncate(4 << 20)
part = np.memmap(path, np.float64, "r+", offset=(2 << 20) + 8, shape=(100, 1024))[4:]
lirvek.render(disc, frame, out=part)
print("fits:", bool((np.asarray(part) == lirvek.render(disc, frame)).all()))
"""


def test_a_memmap_on_a_full_file_system_is_refused_by_name(tmp_path):
    folder = tmp_path / "small"
    folder.mkdir()
    run = subprocess.run([sys.executable, "-c", SMALL_FILE_SYSTEM, str(folder)],
                         capture_output=True, text=True, timeout=60)
    if run.stdout.startswith("skip:"):
        pytest.skip(f"no file system of our own here ({run.stdout.strip()})")
    assert run.returncode == 0, (run.returncode, run.stderr[-1000:])
    lines = run.stdout.splitlines()
    assert lines[0].startswith("refused: 28 [Errno 28] out: ") and "image" in lines[0], lines
    assert lines[1:] == ["untouched: True", "fits: True"], lines


@pytest.mark.parametrize("kind", ["affine", "polynomial", "mapping"])
def test_memmap_out_is_written_in_place_band_by_band(tmp_path, monkeypatch, kind):
    # Bands of a few pages, each let go of once written: what is read back
    # (from the mapping and from the file) must be every band's values.
    monkeypatch.setattr(_render, "MEMMAP_BAND_BYTES", 3 * 4096)
    frame = make_frame(kind, (301, 517))
    shape = aperture()
    expect = numpy_reference(shape, frame).astype(np.float32)
    path = tmp_path / "image.f32"
    out = np.memmap(path, dtype=np.float32, mode="w+", shape=frame.shape)
    assert lirvek.render(shape, frame, out=out, threads=3) is out
    assert same_bits(np.asarray(out), expect)
    out.flush()
    del out
    assert same_bits(np.fromfile(path, np.float32).reshape(frame.shape), expect)


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("shift", [0, 3, 4, 8])
def test_images_past_the_caches_get_the_same_bits(dtype, shift):
    # Over 8 MiB of out: rows aligned to their elements go out with
    # non-temporal stores (`shift` bytes past 16 tries the heads), others
    # element by element.
    rows, cols = 1201, 1203 if dtype == np.float64 else 2003
    frame = make_frame("affine", (rows, cols))
    shape = aperture() * 0.3 + 1e-9
    expect = numpy_reference(shape, frame).astype(dtype)
    size = rows * cols * np.dtype(dtype).itemsize
    memory = np.empty(size + 64, np.uint8)
    start = (-memory.ctypes.data) % 16 + shift
    out = memory[start:start + size].view(dtype).reshape(rows, cols)
    lirvek.render(shape, frame, out=out, threads=7)
    assert out.nbytes > 8 << 20 and same_bits(out, expect)
    if dtype == np.float64 and shift == 0:  # a new out: written through the caches
        assert same_bits(lirvek.render(shape, frame, threads=7), expect)


def test_out_may_be_a_frame_array_itself():
    arrays = distorted_arrays((37, 53))
    frame = PixelFrame(**arrays)
    expect = raw_leaf(Disc((0.0, 0.0), 4.0), frame)
    out = arrays["dxdv"]  # the frame shares it
    lirvek.render(Disc((0.0, 0.0), 4.0), frame, out=out, threads=7)
    assert same_bits(out, expect)


def sentinel(shape=(37, 53), dtype=np.float64):
    return np.full(shape, -7.0 if dtype != np.uint8 else 7, dtype)


def _read_only(dtype):
    out = sentinel(dtype=dtype)
    out.flags.writeable = False
    return out


# `out` makers take the dtype the call writes.
BAD_CALLS = [
    ("out int", dict(out=lambda dt: sentinel(dtype=np.int32)), TypeError, "out.*(float64 or float32|uint8)"),
    ("out shape", dict(out=lambda dt: sentinel((53, 37), dt)), ValueError, r"out.*\(37, 53\)"),
    ("out flat", dict(out=lambda dt: sentinel((37 * 53,), dt)), ValueError, "out.*shape"),
    ("out strided", dict(out=lambda dt: sentinel((37, 106), dt)[:, ::2]), ValueError, "out.*contiguous"),
    ("out Fortran", dict(out=lambda dt: np.asfortranarray(sentinel(dtype=dt))), ValueError, "out.*contiguous"),
    ("out read-only", dict(out=_read_only), ValueError, "out.*writable"),
    ("out list", dict(out=lambda dt: sentinel(dtype=dt).tolist()), TypeError, "out.*numpy"),
    ("threads 0", dict(threads=0), ValueError, "threads"),
    ("threads -3", dict(threads=-3), ValueError, "threads"),
    ("threads 2.0", dict(threads=2.0), TypeError, "threads"),
    ("threads True", dict(threads=True), TypeError, "threads"),
    ("threads '4'", dict(threads="4"), TypeError, "threads"),
]


@pytest.mark.parametrize("arguments, error, words", [c[1:] for c in BAD_CALLS],
                         ids=[c[0] for c in BAD_CALLS])
@pytest.mark.parametrize("call", ["render", "disc", "polygon_mask"])
def test_bad_arguments_are_refused_before_anything_is_written(call, arguments, error, words):
    frame = make_frame("affine", (37, 53))
    dtype = np.uint8 if call == "polygon_mask" else np.float64
    kwargs = {k: (v(dtype) if callable(v) else v) for k, v in arguments.items()}
    out = kwargs.get("out")
    if call == "polygon_mask":
        run = lambda: lirvek.polygon_mask([(0, 0), (30, 0), (0, 20)], grid_x=np.arange(53.0),
                                          grid_y=np.arange(37.0), **kwargs)
    elif call == "disc":
        run = lambda: lirvek.disc(frame, centre=(0, 0), radius=3.0, **kwargs)
    else:
        run = lambda: lirvek.render(aperture(), frame, **kwargs)
    with pytest.raises(error, match=words):
        run()
    if isinstance(out, np.ndarray):
        assert (np.asarray(out) == sentinel((1,), out.dtype)[0]).all()


def test_render_refuses_what_is_not_a_shape_or_frame():
    frame = make_frame("affine", (3, 4))
    with pytest.raises(TypeError, match="shape"):
        lirvek.render(0.5, frame)
    with pytest.raises(TypeError, match="frame"):
        lirvek.render(Disc((0, 0), 1.0), np.zeros((3, 4)))


def test_out_overlapping_a_line_array_in_part_is_refused():
    frame = make_frame("affine", (6, 7))
    buffer = np.linspace(0, 1, 2 * 42)
    before = buffer.copy()
    x0, out = buffer[:42].reshape(6, 7), buffer[1:43].reshape(6, 7)
    with pytest.raises(ValueError, match=r"out: overlaps anchor\[0\] in part"):
        lirvek.render(HalfPlane((x0, 0.0), (1.0, 0.0)), frame, out=out)
    assert (buffer == before).all()


def test_polynomial_that_overflows_is_refused_before_anything_is_written():
    frame = PixelFrame.from_polynomial((40, 50), [[0.0, 0.0], [1e307, 1e307]], [[0.0, 1.0]])
    out = sentinel((40, 50))
    with pytest.raises(ValueError, match="pixel"):
        lirvek.render(Disc((0, 0), 1.0), frame, out=out)
    assert (out == -7.0).all()


# ---- worker threads kept between calls -----------------------------------------------------

def in_child_of_fork(check):
    """Runs check() in a child of fork, which must return True within a minute."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # forking a threaded process
        pid = os.fork()
    if pid == 0:
        ok = False
        try:
            ok = check()
        finally:
            os._exit(0 if ok else 1)
    deadline = time.monotonic() + 60
    while (done := os.waitpid(pid, os.WNOHANG))[0] == 0:
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            pytest.fail("the child of fork hung")
        time.sleep(0.02)
    assert os.waitstatus_to_exitcode(done[1]) == 0


def test_a_child_of_fork_renders_on_threads_of_its_own():
    # The worker threads a render keeps for the next one do not exist in a
    # child of fork: the child must start its own, not wait on the parent's.
    frame = make_frame("affine", (61, 67))
    shape = aperture()
    expect = engine(shape, frame, threads=1)
    assert same_bits(engine(shape, frame, threads=5), expect)  # threads kept
    in_child_of_fork(lambda: same_bits(engine(shape, frame, threads=5), expect))
    assert same_bits(engine(shape, frame, threads=5), expect)  # the parent's still serve


# ---- polygon masks in bands ---------------------------------------------------------------

@pytest.mark.parametrize("vertices", [10, 1000])
def test_polygon_mask_in_row_bands_equals_one_call(vertices):
    rng = np.random.default_rng(vertices)
    t = np.sort(rng.uniform(0, 2 * np.pi, vertices))
    r = 40 * (1 + 0.3 * rng.standard_normal(vertices))
    px, py = r * np.cos(t), r * np.sin(t)
    gx, gy = np.linspace(-60, 60, 97), rng.permutation(np.linspace(-60, 60, 83))
    expect = np.full((gy.size, gx.size), 0xAB, np.uint8)
    _lirvek.poly_grid_contains(addr(px), addr(py), px.size, addr(gx), addr(gy),
                               addr(expect), gx.size, gy.size)
    for threads in THREADS:
        got = lirvek.polygon_mask(vertex_x=px, vertex_y=py, grid_x=gx, grid_y=gy,
                                  threads=threads)
        assert (got == expect).all(), threads


@pytest.mark.parametrize("name, value", [
    ("vertices", [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]),
    ("vertex_x", np.zeros(3, np.float32)),
    ("grid_x", np.zeros(4)[::2]),
    ("grid_y", np.zeros(3, ">f8")),
], ids=["list", "float32", "strided", "big-endian"])
def test_the_engine_reads_only_arrays_it_can_use_as_they_are(name, value):
    # lirvek.polygon_mask converts these; the engine itself refuses them.
    args = dict(vertices=None, vertex_x=np.zeros(3), vertex_y=np.zeros(3), grid_x=np.zeros(2),
                grid_y=np.zeros(3), out=None)
    args[name] = value
    with pytest.raises(TypeError, match=f"^{name}: "):
        lirvek._engine.polygon_mask(*args.values(), 1)


# ---- half-plane on affine frames: the per-tile constants ----------------------------

def affine_half_planes():
    """(name, frame, half-plane) on affine frames: random lines and Jacobians,
    then singular, zero, mirrored and swapped Jacobians, lines along the
    pixel edges and diagonals of the unit frame, lines all but along the
    rows or columns, and frames far from the origin or of tiny pixels, where
    rounding is largest against the pixel.  Rows are long enough that the
    columns far from the line are filled without the kernel."""
    rng = np.random.default_rng(14)
    shape = (29, 301)
    cases = []
    for k in range(6):
        jac = tuple(map(tuple, rng.normal(0, 0.4, (2, 2))))
        frame = PixelFrame.from_affine(shape, origin=tuple(rng.normal(-5, 2, 2)), jacobian=jac)
        angle = rng.uniform(0, 2 * math.pi)
        line = HalfPlane(tuple(rng.normal(0, 3, 2)), (math.cos(angle), math.sin(angle)))
        cases.append((f"random{k}", frame, line))
    jacobians = {"singular": ((0.3, 0.0), (0.0, 0.0)), "zero": ((0.0, 0.0), (0.0, 0.0)),
                 "mirror-u": ((-0.3, 0.02), (0.01, 0.29)), "mirror-v": ((0.3, 0.0), (0.0, -0.3)),
                 "swap": ((0.0, 1.0), (1.0, 0.0)), "rotated": ((0.6, -0.8), (0.8, 0.6))}
    for name, jac in jacobians.items():
        frame = PixelFrame.from_affine(shape, origin=(-4.1, -3.3), jacobian=jac)
        cases.append((name, frame, HalfPlane((0.37, -0.2), (0.8, -0.6))))
    unit = PixelFrame.from_affine(shape, origin=(-150.0, -14.0))
    for normal in [(1.0, 0.0), (0.0, 1.0), (-1.0, 0.0), (0.0, -1.0), (0.6, 0.8),
                   (math.sqrt(0.5), -math.sqrt(0.5)), (1e-9, 1.0), (1.0, -1e-12),
                   (-3e-3, -1.0)]:
        for anchor in [(0.5, 0.5), (0.0, 0.0), (3.5, -2.0)]:
            cases.append((f"unit{normal}{anchor}", unit, HalfPlane(anchor, normal)))
    rotated = ((0.6, -0.8), (0.8, 0.6))
    for name, origin, jac in [("far", (1e6 + 0.3, -2e6), rotated),
                              ("tiny", (1.0, -0.5), ((1e-7, 2e-9), (-3e-9, 1e-7))),
                              ("far-tiny", (-3e5, 7e5), ((1e-6, 0.0), (0.0, 1e-6)))]:
        frame = PixelFrame.from_affine(shape, origin=origin, jacobian=jac)
        middle = frame[14:15, 150:151]
        x, y = float(middle.x[0, 0]), float(middle.y[0, 0])
        for angle in (0.3, math.pi / 2, 2.0):
            cases.append((f"{name}{angle}", frame,
                          HalfPlane((x, y), (math.cos(angle), math.sin(angle)))))
    return cases


@pytest.mark.parametrize("name,frame,line", affine_half_planes(), ids=lambda c: None)
def test_half_plane_on_affine_frames_equals_the_raw_array_form(name, frame, line):
    expect = raw_leaf(line, frame)
    for threads in (1, 2, 7):
        for tile in ((1, 1), (3, 7), (5, 13), (1, 64), (3, 97), (2, 1000)):
            assert same_bits(engine(line, frame, threads, tile), expect), (threads, tile)


# ---- every dispatch target ---------------------------------------------------------------

def worker():
    """Every leaf and the aperture on every kind, engine against raw array
    form, in this process's target; prints any mismatch."""
    bad = []
    for kind in KINDS:
        for size in [(1, 1), (13, 61), (37, 53)]:
            frame = make_frame(kind, size)
            for name, leaf in LEAVES.items():
                shape = leaf(size)
                expect = raw_leaf(shape, frame)
                for threads, tile in ((1, (3, 7)), (7, (5, 13))):
                    if not same_bits(engine(shape, frame, threads, tile), expect):
                        bad.append(f"{kind} {size} {name} {threads} {tile}")
            if not same_bits(engine(aperture(), frame, 7), numpy_reference(aperture(), frame)):
                bad.append(f"{kind} {size} aperture")
    for name, frame, line in affine_half_planes():
        if not same_bits(engine(line, frame, 7, (5, 13)), raw_leaf(line, frame)):
            bad.append(f"affine half-plane {name}")
    print("\n".join(bad))


@pytest.mark.parametrize("target", ["scalar", "sse2", "sse4", "avx2", "avx512"])
def test_engine_equals_the_array_forms_on_every_target(target):
    ran, bad = support.on_target(target, "test_engine", "t.worker()")
    if ran != target:
        pytest.skip(f"{target} does not run here (got {ran})")
    assert not [line for line in bad if line], bad


# ---- new images from the engine's pool ----------------------------------------------

def test_new_images_reuse_released_memory_and_hold_only_their_own_values():
    side = 512  # 2 MiB of float64: pooled
    frame = PixelFrame.from_affine((side, side), origin=(-255.5, -255.5))
    first = lirvek.render(lirvek.Disc((0.0, 0.0), 200.0), frame)
    address = first.__array_interface__["data"][0]
    del first
    ring = lirvek.Disc((0.0, 0.0), 100.0) - lirvek.Disc((0.0, 0.0), 40.0)
    second = lirvek.render(ring, frame, threads=3)
    assert second.__array_interface__["data"][0] == address  # the released block again
    want = lirvek.render(ring, frame, out=np.full((side, side), np.nan), threads=1)
    assert same_bits(second, want)
    assert second.flags.writeable and second.flags.c_contiguous and second.dtype == np.float64
    alive = [lirvek.render(ring, frame) for _ in range(6)]  # more than the pool keeps
    assert not any(np.shares_memory(a, b) for i, a in enumerate(alive) for b in alive[i + 1:])
    assert all(same_bits(a, want) for a in alive)
    assert same_bits(pickle.loads(pickle.dumps(second)), want)


def test_new_images_in_a_child_of_fork():
    side = 512
    frame = PixelFrame.from_affine((side, side), origin=(-255.5, -255.5))
    disc = lirvek.Disc((0.0, 0.0), 200.0)
    want = lirvek.render(disc, frame, out=np.empty((side, side)))
    keep = [lirvek.render(disc, frame) for _ in range(3)]
    del keep  # released into the parent's pool
    in_child_of_fork(lambda: all(same_bits(lirvek.render(disc, frame, threads=4), want)
                                 for _ in range(6)))
    assert same_bits(lirvek.render(disc, frame), want)


# ---- malformed programs ----------------------------------------------------------------

def _polygon_numbers(*numbers):
    return [("leaf", "polygon", list(numbers), [])]


TRIANGLE = ("leaf", "polygon", [0, 1, 3, 0, 4, 0, 0, 0, 4], [])


@pytest.mark.parametrize("code, words", [
    ([TRIANGLE, ("sub",)], "unknown operation 'sub'"),
    ([TRIANGLE, ("const", 1.0), ("add",)], "unknown operation 'const'"),
    ([TRIANGLE, ("clip", 0.0)], "'clip' takes 2 operands"),
    ([TRIANGLE, ("maximum",)], "'maximum' takes 1 operands"),
    ([TRIANGLE, ("subtract",)], "expected a program that leaves one value"),
    ([TRIANGLE, ("constant", 1.0)], "expected a program that leaves one value"),
    ([("leaf", "polygons", [], [])], "unknown leaf kind 'polygons'"),
])
def test_a_malformed_program_is_refused_by_its_instruction(code, words):
    frame = lirvek.PixelFrame.from_affine((4, 4))
    out = np.full((4, 4), 7.0)
    with pytest.raises(ValueError, match=f"^program: .*{words}"):
        lirvek._engine.render(code, frame._description(), out, 1)
    assert (out == 7.0).all()


def _read_only(out):
    out.flags.writeable = False
    return out


@pytest.mark.parametrize("out", [
    np.zeros((4, 5)), np.zeros((4, 4), np.int64), np.zeros((4, 8))[:, ::2], [[0.0] * 4] * 4,
    np.zeros((4, 4))[::-1], _read_only(np.zeros((4, 4))),
], ids=["shape", "int64", "strided", "list", "rows descending", "read-only"])
def test_the_engine_refuses_an_out_its_caller_should_have_refused(out):
    # lirvek checks out for its user; should a wrong one reach the engine,
    # it is refused before anything is written, not written past its end.
    frame = lirvek.PixelFrame.from_affine((4, 4))
    with pytest.raises(ValueError, match="^lirvek._engine: out"):
        lirvek._engine.render([TRIANGLE], frame._description(), out, 1)


@pytest.mark.parametrize("image, mask, weights", [
    (np.zeros((4, 3)), None, None), ([[0.0] * 4] * 4, None, None),
    (np.zeros((4, 4), np.float16), None, None), (np.zeros((4, 4), ">f8"), None, None),
    (np.zeros((4, 4)), np.zeros((4, 4)), None), (np.zeros((4, 4)), np.zeros((3, 4), bool), None),
    (np.zeros((4, 4)), None, np.zeros((4, 4), np.float32)), (np.zeros((4, 4)), None, np.zeros(4)),
], ids=["image shape", "image list", "image float16", "image big-endian", "mask float",
        "mask shape", "weights float32", "weights 1-D"])
def test_the_engine_refuses_measure_arrays_its_caller_should_have_refused(image, mask, weights):
    frame = lirvek.PixelFrame.from_affine((4, 4))
    shapes = ("programs", [[TRIANGLE]], np.array([[0, 4, 0, 4]]))
    with pytest.raises(ValueError, match="^lirvek._engine: (image|mask|weights)"):
        lirvek._engine.measure(shapes, frame._description(), image, mask, weights, None,
                               ("area",) + ("weighted",) * (weights is not None), 1)


@pytest.mark.parametrize("array", [
    np.zeros((4, 3)), np.zeros((4, 4), np.float32), np.zeros((4, 8))[:, ::2], [[0.0] * 4] * 4,
], ids=["shape", "float32", "strided", "list"])
def test_the_engine_refuses_a_leaf_array_its_caller_should_have_refused(array):
    frame = lirvek.PixelFrame.from_affine((4, 4))
    good = np.zeros((4, 4))
    code = [("leaf", "half_plane_lines", (), (good, good, array, good))]
    with pytest.raises(ValueError, match="^lirvek._engine: half_plane_lines array 2"):
        lirvek._engine.render(code, frame._description(), np.zeros((4, 4)), 1)


def test_the_engine_refuses_a_mask_out_its_caller_should_have_refused():
    grid = np.arange(3.0)
    for out in (None, np.zeros((3, 4), np.uint8), np.zeros((3, 3)),
                _read_only(np.zeros((3, 3), np.uint8))):
        with pytest.raises(ValueError, match="^lirvek._engine: out"):
            lirvek._engine.polygon_mask(None, grid, grid, grid, grid, out, 1)


# (frame shape, threads, tiles per worker, tile) of a program of polygons
# alone on an affine frame: whole rows up to 4096 columns, about 4096
# pixels a tile, yet enough tiles for every thread.
POLYGON_TILES = [
    ((100, 2048), 1, 16, (2, 2048)),
    ((1000, 300), 1, 16, (13, 300)),
    ((100, 300), 4, 16, (1, 300)),
    ((1000, 300), 4, 16, (13, 300)),
    ((1000, 300), 15, 16, (4, 300)),
    ((1000, 300), 15, 1, (13, 300)),
    ((5, 10_000), 1, 16, (1, 4096)),
    ((64, 1), 1, 1, (64, 1)),
    ((3000, 7), 2**63 - 1, 16, (1, 7)),
]


@pytest.mark.parametrize("frame_shape, threads, per_worker, tile", POLYGON_TILES)
def test_polygons_alone_on_an_affine_frame_run_in_whole_rows(frame_shape, threads, per_worker,
                                                             tile):
    frame = lirvek.PixelFrame.from_affine(frame_shape)
    triangle = lirvek.Polygon([(0.0, 0.0), (5.0, 0.0), (0.0, 5.0)])
    for shape in (triangle, triangle - 0.5 * triangle):
        code = _shapes.program(shape, frame_shape)
        assert lirvek._engine.chosen_tile(code, frame._description(), threads, per_worker) == tile


def test_other_programs_run_in_short_rows():
    triangle = lirvek.Polygon([(0.0, 0.0), (5.0, 0.0), (0.0, 5.0)])
    cases = [(triangle + Disc((1.0, 1.0), 2.0), "affine"), (triangle, "polynomial"),
             (triangle, "arrays"), (triangle, "mapping"), (Disc((1.0, 1.0), 2.0), "affine")]
    for shape, kind in cases:
        frame = make_frame(kind, (1000, 300))
        code = _shapes.program(shape, frame.shape)
        assert lirvek._engine.chosen_tile(code, frame._description(), 1) == (1, 512), kind
    frame = make_frame("affine", (1000, 300))
    assert lirvek._engine.chosen_tile([("constant", 1.0)], frame._description(), 1) == (1, 512)


@pytest.mark.parametrize("numbers", [
    (),                                          # no rule
    (2, 1, 3, 0, 1, 0, 0, 0, 1),                 # rule neither 0 nor 1
    (0, 1.5, 3, 0, 1, 0, 0, 0, 1),               # ring count not whole
    (0, 1e18, 3),                                # ring count past its numbers
    (0, 1, 3e9, 0, 1, 0),                        # ring end counting vertices not given
    (0, 2, 3, 1, 0, 1, 0, 0, 0, 1),              # ring ends decreasing
    (0, 1, -3, 0, 1, 0, 0, 0, 1),                # negative ring end
    (0, 1, 3, 0, 1, 0, 0, 0),                    # one y short
    (0, 1, float("nan"), 0, 1, 0, 0, 0, 1),      # NaN ring end
])
def test_a_malformed_polygon_leaf_is_refused_before_it_is_read(numbers):
    """The polygon's numbers say how many follow: every count is checked
    against them before any is used as an index."""
    frame = lirvek.PixelFrame.from_affine((4, 4))
    out = np.full((4, 4), 7.0)
    with pytest.raises(ValueError, match="program: leaf 'polygon' numbers: expected"):
        lirvek._engine.render(_polygon_numbers(*numbers), frame._description(), out, 1)
    assert (out == 7.0).all()
    # the well-formed triangle beside them renders
    lirvek._engine.render(_polygon_numbers(0, 1, 3, 0, 4, 0, 0, 0, 4), frame._description(), out, 1)
    assert 0 < out.sum() < 16
