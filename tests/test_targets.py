"""Every instruction set the array forms run on gives the scalar loops' bits.

The target is chosen once per process (LIRVEK_TARGET), so each target runs
this file as a worker in its own interpreter: the worker evaluates every case
below and saves the raw output bytes; the tests compare them with those of a
worker forced onto the scalar loops, bit for bit.  The cases mix realistic
images with NaN, infinities, subnormals, signed zeros, huge values and exact
edge positions, at lengths that leave every possible remainder, and call the
functions with `out` equal to each input or overlapping one at an offset.

    python tests/test_targets.py OUT.npz   # worker: evaluate and save
"""

import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import numpy as np
import pytest

HERE = Path(__file__).resolve().parent
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
if str(HERE) not in sys.path:
    sys.path.insert(0, str(HERE))

SPECIALS = np.array([
    np.nan, -np.nan, np.inf, -np.inf, 0.0, -0.0, 5e-324, -5e-324,
    2.2250738585072014e-308, 1e-300, 1e300, -1e300, 1.7976931348623157e308,
    2.0 ** 52, 0.5, -0.5, 1.0, -1.0, 0.25, 2.5, 1e-17,
])

# Element counts: empty, shorter than any vector, one off whole vectors of
# 2, 4 and 8 lanes, and long.
LENGTHS = [0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 1027]


# ---- input families --------------------------------------------------------

def realistic_pixels(rng, n):
    """A distorted image: smooth Jacobians near rotation and scale."""
    side = max(1, int(np.ceil(np.sqrt(n))))
    j, i = np.divmod(np.arange(n), side)
    u, v = i.astype(float), j.astype(float)
    ang = rng.uniform(-np.pi, np.pi) + 1e-3 * u
    scale = rng.uniform(0.3, 3.0) * (1 + 1e-4 * v)
    shear = rng.uniform(-0.3, 0.3)
    dxdu = scale * np.cos(ang)
    dxdv = -scale * np.sin(ang) + shear
    dydu = scale * np.sin(ang)
    dydv = scale * np.cos(ang)
    x = rng.uniform(-5, 5) + dxdu * (u - side / 2) + dxdv * (v - side / 2)
    y = rng.uniform(-5, 5) + dydu * (u - side / 2) + dydv * (v - side / 2)
    return [x, y, u, v, dxdu, dxdv, dydu, dydv]


def grid_pixels(rng, n):
    """Unit pixels on a quarter grid: lines and rims fall exactly on edges."""
    x = rng.integers(-12, 13, n) * 0.25
    y = rng.integers(-12, 13, n) * 0.25
    u = rng.choice([0.0, 100.5, 2.0 ** 52, -3.0], n)
    v = rng.choice([0.0, 7.0, 2.0 ** 53, -0.5], n)
    jac = np.array([(1, 0, 0, 1), (2, 0, 0, 2), (0, -1, 1, 0), (1, 1, 0, 1),
                    (1, 0, 0, 0), (0, 0, 0, 0), (0.5, 0, 0, 0.5)], float)
    pick = jac[rng.integers(0, len(jac), n)].T
    return [x, y, u, v, *pick]


def centred_pixels(rng, n):
    """Grid pixels whose centres are mostly those of the discs below, so
    that pixels on the disc centre and off it share vectors."""
    x, y, u, v, *jac = grid_pixels(rng, n)
    x = rng.choice([0.0, 0.25, 1.0], n)
    y = np.where(rng.random(n) < 0.7, x, -0.5)
    return [x, y, u, v, *jac]


def sprinkle(rng, arrays, rate):
    """Replace a fraction of every array's elements by special values."""
    out = []
    for a in arrays:
        a = np.array(a, dtype=np.float64)
        hit = rng.random(a.size) < rate
        a[hit] = rng.choice(SPECIALS, hit.sum())
        out.append(a)
    return out


def pixels(kind, rng, n):
    if kind == "realistic":
        return realistic_pixels(rng, n)
    if kind == "grid":
        return grid_pixels(rng, n)
    if kind == "centred":
        return centred_pixels(rng, n)
    if kind == "special":
        return sprinkle(rng, realistic_pixels(rng, n), 0.3)
    if kind == "wild":  # every value from the special set or huge/tiny
        return [rng.choice(SPECIALS, n) * rng.choice([1.0, 1e-200, 1e200], n)
                for _ in range(8)]
    raise ValueError(kind)


def lines(kind, rng, n):
    """Per-pixel lines: anchors x0, y0 and side coefficients a, b."""
    if kind == "grid":
        x0 = rng.integers(-12, 13, n) * 0.25
        y0 = rng.integers(-12, 13, n) * 0.25
        ab = np.array([(1, 0), (-1, 0), (0, 1), (0, -1), (1, -1), (2, -1),
                       (1, -0.5), (0, 0), (3, 3), (-1, 1e-300)], float)
        a, b = ab[rng.integers(0, len(ab), n)].T
        return [x0, y0, a, b]
    x0, y0 = rng.uniform(-8, 8, (2, n))
    t = rng.uniform(-np.pi, np.pi, n)
    k = rng.choice([1.0, 1e-3, 1e3], n)
    a, b = k * np.cos(t), k * np.sin(t)
    ln = [x0, y0, a, b]
    if kind == "special":
        ln = sprinkle(rng, ln, 0.3)
    elif kind == "wild":
        ln = [rng.choice(SPECIALS, n) for _ in range(4)]
    return ln


# Scalar parameters of the single-line form, the disc and the strut.
LINE_PARAMS = [(0.1, 0.2, 1.0, -0.5), (0.5, 0.0, 1.0, -1.0), (0.0, 0.0, 0.0, 0.0),
               (np.nan, 0.0, 1.0, 0.0), (2.5, 0.0, -1.0, 0.0),
               (1e300, -1e300, 5e-324, 1.0), (np.inf, 0.0, 1.0, 1.0)]
DISCS = [(0.3, -0.2, 4.0), (0.0, 0.0, 1.0), (0.0, 0.0, 0.2), (0.0, 0.0, -5.0),
         (0.0, 0.0, 0.0), (1.0, 2.0, np.nan), (np.inf, 0.0, 3.0), (0.0, 0.0, 1e300),
         (0.25, 0.25, 1.4142135623730951), (0.0, 0.0, 5e-324), (0.25, 0.25, 0.45)]
STRUTS = [  # length, edge 1 (x, y, a, b), edge 2
    (100.0, (-0.7, 0, 1, 0), (0.7, 0, 1, 0)),
    (100.0, (0.7, 0, 1, 0), (-0.7, 0, 1, 0)),
    (100.0, (-0.7, 0, 1, 0), (0.7, 0, -1, 0)),
    (10.0, (0, -0.7, 0, -1), (0, 0.7, 0, -1)),
    (6.0, (-5, 0, 1, 0), (5, 0, 1, 0)),
    (8.0, (-5, 0, 10, 0), (5, 0, 10, 0)),
    (0.0, (-0.7, 0, 1, 0), (0.7, 0, 1, 0)),
    (-10.0, (-0.7, 0, 1, 0), (0.7, 0, 1, 0)),
    (np.nan, (-0.7, 0, 1, 0), (0.7, 0, 1, 0)),
    (50.0, (-1.5, 0.5, 0.6, 0.8), (1.5, -0.5, 0.6, 0.8)),
    (np.inf, (0, 0, np.nan, 1), (1, 1, 1, np.inf)),
    # edges through grid pixel centres: side values of exactly +-0
    (20.0, (-0.5, 0, 1, 0), (1.25, 0.25, 1, 0)),
    (20.0, (0, 0, 1, -1), (1, 0, 1, -1)),
    (20.0, (0.25, -0.5, -1, 0), (-0.75, 0, 0, 1)),
]


# ---- calling the raw functions with chosen memory layouts ------------------

def layouts(k_inputs):
    """How out is placed: apart, on input j, or overlapping input j at an
    element or half-element offset (in bytes, negative = before it)."""
    yield "apart", None, 0
    for j in range(k_inputs):
        yield f"on{j}", j, 0
    for j in (0, k_inputs - 1):
        for shift in (8, -8, 24, -40, 4):
            yield f"over{j}{shift:+d}", j, shift


def call(fn, arrays, n, layout, scalars=(), at=0):
    """Run fn over copies of `arrays` placed as `layout` says, with the
    scalar parameters inserted before address `at`; return the bytes of the
    one buffer that holds every input and the output."""
    _, j, shift = layout
    k = len(arrays)
    stride = n + 16  # elements per slot: 8 of slack on each side
    size = (k + 1) * stride * 8
    buf = np.zeros(size + 64, dtype=np.uint8)
    base_off = (-buf.ctypes.data) % 64  # the same alignment in every worker
    base = buf.ctypes.data + base_off

    def slot(s):
        return (s * stride + 8) * 8

    data = buf[base_off: base_off + size]
    for s, a in enumerate(arrays):
        data[slot(s): slot(s) + n * 8].view(np.float64)[:] = a[:n]
    if j is None:
        out_off = slot(k)
        data[out_off: out_off + n * 8].view(np.float64)[:] = -7.0
    else:
        out_off = slot(j) + shift
    addrs = [base + slot(s) for s in range(k)]
    fn(*addrs[:at], *scalars, *addrs[at:], base + out_off, n)
    return data.copy()


def evaluate():
    """Every case's output bytes, keyed by a readable name."""
    import _lirvek

    results = {}
    for kind in ("realistic", "grid", "centred", "special", "wild"):
        for n in LENGTHS:
            rng = np.random.default_rng([n, len(kind), ord(kind[0])])
            px = pixels(kind, rng, n)
            ln = lines(kind, rng, n)
            for p_i, params in enumerate(LINE_PARAMS):
                lay = ("apart", None, 0) if p_i else None
                for layout in ([lay] if lay else layouts(8)):
                    results[f"frac1/{kind}/{n}/{p_i}/{layout[0]}"] = call(
                        _lirvek.pixel_frac, px, n, layout, tuple(map(float, params)))
            for layout in layouts(12):
                results[f"fracN/{kind}/{n}/{layout[0]}"] = call(
                    _lirvek.pixel_frac, ln + px, n, layout)
            # disc and strut take u, v, x, y first
            upx = [px[2], px[3], px[0], px[1], *px[4:]]
            for d_i, (cx, cy, r) in enumerate(DISCS):
                for layout in (layouts(8) if d_i == 0 else [("apart", None, 0)]):
                    results[f"disc/{kind}/{n}/{d_i}/{layout[0]}"] = call(
                        _lirvek.enclosed_circle, upx, n, layout, (cx, cy, r), at=4)
            for s_i, (length, e1, e2) in enumerate(STRUTS):
                strut = (float(length), *map(float, e1), *map(float, e2))
                for layout in (layouts(8) if s_i == 0 else [("apart", None, 0)]):
                    results[f"strut/{kind}/{n}/{s_i}/{layout[0]}"] = call(
                        _lirvek.enclosed_strut, upx, n, layout, strut, at=4)
    # Images where the rim and the edges pass through most vectors, so that
    # decided and undecided lanes share them.
    for n in (4099, 65536 + 5):
        rng = np.random.default_rng(n)
        px = realistic_pixels(rng, n)
        upx = [px[2], px[3], px[0], px[1], *px[4:]]
        side = np.sqrt(n)
        for r in (side / 3, side / 9, 1.5):
            results[f"disc-image/{n}/{r}"] = call(
                _lirvek.enclosed_circle, upx, n, ("apart", None, 0),
                (float(px[0].mean()), float(px[1].mean()), float(r)), at=4)
        for w in (1.0, 3.0, 30.0):
            cx, cy = float(px[0].mean()), float(px[1].mean())
            strut = (side, cx - w, cy, 0.8, 0.6, cx + w, cy, 0.8, 0.6)
            results[f"strut-image/{n}/{w}"] = call(
                _lirvek.enclosed_strut, upx, n, ("apart", None, 0), strut, at=4)
    return results


# ---- running workers -------------------------------------------------------

CANDIDATES = ["sse2", "sse4", "avx2", "avx512", "neon", "sve", "sve2"]


def run_worker(target, out_path=None):
    """Run this file under LIRVEK_TARGET=target; returns the reported target."""
    env = dict(os.environ, LIRVEK_TARGET=target, LIRVEK_TARGET_REPORT="1")
    code = ("import sys; sys.path.insert(0, sys.argv[1]); import test_targets as t;"
            "t.worker(sys.argv[2])")
    args = [sys.executable, "-c", code, str(HERE), str(out_path or "")]
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    reports = [l for l in done.stderr.splitlines() if l.startswith("lirvek: target ")]
    assert len(reports) == 1, done.stderr
    return reports[0].removeprefix("lirvek: target ")


def worker(out_path):
    import _lirvek

    if not out_path:  # only report the target
        _lirvek.pixel_frac(0.0, 0.0, 0.0, 0.0, *[0] * 9, 0)
        return
    np.savez(out_path, **evaluate())


def cpu_flags():
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return set()
    for line in text.splitlines():
        if line.startswith(("flags", "Features")):
            return set(line.split(":", 1)[1].split())
    return set()


@pytest.fixture(scope="session")
def targets():
    """The vector targets this machine runs, each reported as itself."""
    found = [t for t in CANDIDATES if run_worker(t) == t]
    if not found:
        pytest.skip("built without Highway: only the scalar loops exist")
    return found


@pytest.fixture(scope="session")
def outputs(tmp_path_factory, targets):
    root = tmp_path_factory.mktemp("targets")
    got = {}
    for t in ["scalar", *targets]:
        path = root / f"{t}.npz"
        assert run_worker(t, path) == t
        got[t] = dict(np.load(path))
    return got


def test_best_target_is_the_widest_the_cpu_has(targets):
    flags = cpu_flags()
    expect = None
    if {"avx512f", "avx512vl", "avx512dq", "avx512bw"} <= flags:
        expect = "avx512"
    elif {"avx2", "fma", "bmi2"} <= flags:
        expect = "avx2"
    elif "sse4_2" in flags:
        expect = "sse4"
    if expect is None:
        pytest.skip("not an x86-64 CPU this test knows")
    assert expect in targets
    assert run_worker("") == expect
    assert run_worker("best") == expect


@pytest.mark.parametrize("value, expect", [
    ("scalar", "scalar"), ("Scalar", "scalar"), ("no-such-target", "scalar"),
    ("avx2" * 20, "scalar")])
def test_forced_names(targets, value, expect):
    assert run_worker(value) == expect


@pytest.mark.parametrize("value, expect", [
    ("avx3", "avx512"), ("AVX512", "avx512"), ("AVX2", "avx2"), ("Sse4", "sse4")])
def test_other_spellings(targets, value, expect):
    if expect not in targets:
        pytest.skip(f"no {expect} here")
    assert run_worker(value) == expect


# A free-threaded interpreter's own warning that importing the module
# switched its lock on; it names the module.
LOCK_SWITCHED_ON = ("RuntimeWarning: The global interpreter lock (GIL) has been enabled "
                    "to load module '_lirvek'")


def test_nothing_reported_unless_asked():
    env = dict(os.environ)
    env.pop("LIRVEK_TARGET_REPORT", None)
    env.pop("PYTHON_GIL", None)
    code = ("import _lirvek; _lirvek.pixel_frac(0.0, 0.0, 0.0, 0.0, *[0] * 9, 0)")
    done = subprocess.run([sys.executable, "-c", code], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    warned = [line for line in lines if LOCK_SWITCHED_ON in line]
    assert len(warned) == (1 if FREE_THREADED else 0), done.stderr
    assert not [line for line in lines if "lirvek" in line and line not in warned]


def first_difference(a, b):
    i = int(np.flatnonzero(a != b)[0])
    return f"byte {i} (element {i // 8}): {a[i:i + 8].tobytes().hex()} != {b[i:i + 8].tobytes().hex()}"


@pytest.mark.parametrize("family", ["frac1", "fracN", "disc", "strut",
                                    "disc-image", "strut-image"])
def test_targets_match_scalar_bits(outputs, family):
    ref = outputs["scalar"]
    names = [k for k in ref if k.split("/")[0] == family]
    assert names
    for target, got in outputs.items():
        assert got.keys() == ref.keys()
        bad = [f"{k}: {first_difference(got[k], ref[k])}"
               for k in names if not np.array_equal(got[k], ref[k])]
        assert not bad, f"{target}: {len(bad)} cases differ, e.g.\n" + "\n".join(bad[:10])


def test_out_on_an_input_equals_out_apart(outputs):
    """Within one target, out on an input gives the values of out apart."""
    for target, got in outputs.items():
        for k, buf in got.items():
            family, kind, n, *rest = k.split("/")
            if not rest or not rest[-1].startswith("on") or int(n) == 0:
                continue
            n = int(n)
            j = int(rest[-1][2:])
            apart = got["/".join([family, kind, str(n), *rest[:-1], "apart"])]
            k_inputs = {"frac1": 8, "fracN": 12, "disc": 8, "strut": 8}[family]
            stride = (n + 16) * 8
            on_j = buf[j * stride + 64: j * stride + 64 + n * 8]
            sep = apart[k_inputs * stride + 64: k_inputs * stride + 64 + n * 8]
            assert on_j.tobytes() == sep.tobytes(), f"{target} {k}"


if __name__ == "__main__":
    worker(sys.argv[1])
