"""The module as Python sees it: its names and docstrings, which binding a
call reaches, how refused calls fail, and how it behaves at import (version
gate, re-import, subinterpreters, the GIL).

Every call that could reach a native function passes addresses of real
arrays owned by the test, so a wrong binding choice shows up as a wrong
value rather than as a crash.  Import-time checks run in a fresh interpreter
so that this session's module stays untouched.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap
import types

import numpy as np
import pytest

import _lirvek
from support import addr, bits, f64

NAMES = ("enclosed_circle", "enclosed_strut", "pixel_frac", "poly_grid_contains")
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

# Parameter kinds of every binding in registration order: F a double,
# U an unsigned 64-bit integer.
BINDINGS = {
    "poly_grid_contains": ["U" * 8],
    "pixel_frac": ["F" * 4 + "U" * 10, "U" * 14],
    "enclosed_circle": ["U" * 4 + "F" * 3 + "U" * 6],
    "enclosed_strut": ["U" * 4 + "F" * 9 + "U" * 6],
}
SINGLE_LINE, PER_PIXEL_LINE = BINDINGS["pixel_frac"]


def signature(kinds):
    annotation = {"U": "typing.SupportsInt", "F": "typing.SupportsFloat"}
    params = ", ".join(f"arg{i}: {annotation[k]}" for i, k in enumerate(kinds))
    return f"({params}) -> None"


def run_python(code, env=None, executable=sys.executable, flags=(), args=()):
    """Run code in a fresh interpreter; its last stdout line is JSON."""
    proc = subprocess.run([executable, *flags, "-c", textwrap.dedent(code), *args],
                          capture_output=True, text=True, env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


# ---- surface -----------------------------------------------------------------

STANDARD_MODULE_ATTRIBUTES = {"__name__", "__doc__", "__package__", "__loader__",
                              "__spec__", "__file__"}


def test_module_holds_exactly_the_four_functions():
    assert _lirvek.__doc__ is None
    names = set(vars(_lirvek))
    assert names - STANDARD_MODULE_ATTRIBUTES == set(NAMES)


@pytest.mark.parametrize("name", NAMES)
def test_functions_are_builtins_of_the_module(name):
    function = getattr(_lirvek, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert function.__name__ == name
    assert function.__module__ == "_lirvek"


def test_poly_grid_contains_docstring():
    assert _lirvek.poly_grid_contains.__doc__ == (
        "poly_grid_contains(arg0: typing.SupportsInt, arg1: typing.SupportsInt, "
        "arg2: typing.SupportsInt, arg3: typing.SupportsInt, arg4: typing.SupportsInt, "
        "arg5: typing.SupportsInt, arg6: typing.SupportsInt, arg7: typing.SupportsInt)"
        " -> None\n")


@pytest.mark.parametrize("name", ["enclosed_circle", "enclosed_strut"])
def test_single_binding_docstrings(name):
    [kinds] = BINDINGS[name]
    assert getattr(_lirvek, name).__doc__ == name + signature(kinds) + "\n"


def test_pixel_frac_docstring_lists_single_line_form_first():
    assert _lirvek.pixel_frac.__doc__ == (
        "pixel_frac(*args, **kwargs)\n"
        "Overloaded function.\n"
        "\n"
        f"1. pixel_frac{signature(SINGLE_LINE)}\n"
        "\n"
        f"2. pixel_frac{signature(PER_PIXEL_LINE)}\n")


# ---- which binding a call reaches ---------------------------------------------

class Ref(str):
    """Stands, in a case table, for the address of the named fixture array."""


def refs(*names):
    return [Ref(name) for name in names]


JACOBIAN = refs("dxdu", "dxdv", "dydu", "dydv")
PIXEL = refs("x", "y", "u", "v") + JACOBIAN
LINE_ARRAYS = refs("x0", "y0", "a", "b")
# The per-pixel line arrays hold the line x < 0.25 (3/4 of the unit pixel
# at the origin); these floats give x < -0.25 (1/4), so the two forms tell
# themselves apart by value.
LINE_FLOATS = [-0.25, 0.0, -1.0, 0.0]
PF_TAIL = PIXEL + [Ref("out"), 1]
# A disc whose rim runs through the pixel, and a band across it.
CIRCLE = refs("u", "v", "x", "y") + [1.5, 0.0, 1.5] + JACOBIAN + [Ref("out"), 1]
STRUT = (refs("u", "v", "x", "y") + [10.0, 0.25, 0.0, -1.0, 0.0, -0.25, 0.0, -1.0, 0.0]
         + JACOBIAN + [Ref("out"), 1])
POLY = refs("px", "py") + [3] + refs("gx", "gy", "mask") + [1, 1]
BASE = {"pixel_frac": LINE_FLOATS + PF_TAIL, "enclosed_circle": CIRCLE,
        "enclosed_strut": STRUT, "poly_grid_contains": POLY}
COUNT_POSITION = {"pixel_frac": 13, "enclosed_circle": 12, "enclosed_strut": 18,
                  "poly_grid_contains": 2}
# Unsigned positions that hold addresses of arrays that are only read.
INPUT_ADDRESSES = {"pixel_frac": range(4, 12), "enclosed_circle": (0, 1, 2, 3, 7, 8, 9, 10),
                   "enclosed_strut": (0, 1, 2, 3, 13, 14, 15, 16),
                   "poly_grid_contains": (0, 1, 3, 4)}

SENTINEL = -7.0
MASK_SENTINEL = 0xAB


class FloatSubclass(float):
    pass


@pytest.fixture
def arrays():
    """One-element arrays behind every address a case may pass."""
    a = {name: f64(0.0, 1) for name in ("x", "y", "u", "v", "dxdv", "dydu")}
    a.update(dxdu=f64(1.0, 1), dydv=f64(1.0, 1),
             x0=f64(0.25, 1), y0=f64(0.0, 1), a=f64(-1.0, 1), b=f64(0.0, 1),
             out=f64(SENTINEL, 1),
             px=f64([-1.0, 1.0, 0.0]), py=f64([-1.0, -1.0, 1.0]),
             gx=f64(0.0, 1), gy=f64(0.0, 1),
             mask=np.full(1, MASK_SENTINEL, dtype=np.uint8))
    return a


def resolve(args, arrays):
    return [addr(arrays[a]) if isinstance(a, Ref) else a for a in args]


def as_kinds(args, kinds):
    """The arguments as the plain float/int values a binding converts them to."""
    return [float(a) if k == "F" else int(a) for a, k in zip(args, kinds)]


def output(name, arrays):
    return arrays["mask" if name == "poly_grid_contains" else "out"]


def reset(name, arrays):
    output(name, arrays)[:] = MASK_SENTINEL if name == "poly_grid_contains" else SENTINEL


def written_by(name, args, arrays):
    """What `name` writes for these already-converted arguments."""
    reset(name, arrays)
    assert getattr(_lirvek, name)(*args) is None
    result = output(name, arrays).copy()
    reset(name, arrays)
    return result


def at(name, *changes):
    """The base call of `name` with (position, value) replacements."""
    args = list(BASE[name])
    for position, value in changes:
        args[position] = value
    return args


def lines_at(*changes):
    """pixel_frac given the line arrays' addresses, with replacements."""
    args = LINE_ARRAYS + PF_TAIL
    for position, value in changes:
        args[position] = value
    return args


# Outcomes: "single" / "per-pixel": that form of pixel_frac ran; "ran": the
# sole binding ran; "nothing": accepted with a count of 0; TypeError.
PIXEL_FRAC_CASES = [
    pytest.param(LINE_FLOATS + PF_TAIL, "single", id="floats-then-ints"),
    pytest.param(LINE_ARRAYS + PF_TAIL, "per-pixel", id="fourteen-ints"),
    pytest.param(at("pixel_frac", (0, FloatSubclass(-0.25))), "single",
                 id="float-subclass"),
    pytest.param(at("pixel_frac", (0, float("nan")), (2, float("inf"))), "single",
                 id="nan-and-inf"),
    pytest.param(at("pixel_frac", (13, True)), "single", id="count-true"),
    pytest.param(at("pixel_frac", (13, False)), "nothing", id="count-false"),
    pytest.param(at("pixel_frac", (13, 0)), "nothing", id="count-zero"),
    # Ints that overload 2 refuses reach overload 1 in the conversion pass.
    *[pytest.param(lines_at((k, -1)), "single", id=f"negative-int-at-{k}")
      for k in range(4)],
    *[pytest.param(lines_at((k, 2**64)), "single", id=f"int-2**64-at-{k}")
      for k in range(4)],
    pytest.param(lines_at((0, -0.25)), "single", id="float-then-ints"),
    pytest.param(lines_at((3, 10**400)), TypeError, id="int-overflowing-double"),
    # The last ten positions are unsigned in both overloads.
    *[pytest.param(at("pixel_frac", (k, 0.0)), TypeError, id=f"float-at-{k}")
      for k in (4, 12, 13)],
    pytest.param(lines_at((4, 0.0)), TypeError, id="float-at-4-after-ints"),
    *[pytest.param(at("pixel_frac", (k, v)), TypeError, id=f"int-{tag}-at-{k}")
      for k in (5, 12, 13) for v, tag in ((-1, "negative"), (2**64, "2**64"))],
    pytest.param(lines_at((13, -1)), TypeError, id="negative-count-after-ints"),
    pytest.param(at("pixel_frac", (0, None)), TypeError, id="none"),
    pytest.param(at("pixel_frac", (0, "0.5")), TypeError, id="str"),
    pytest.param(at("pixel_frac", (4, b"\0")), TypeError, id="bytes"),
]


@pytest.mark.parametrize("args, expected", PIXEL_FRAC_CASES)
def test_pixel_frac_binding_choice(arrays, args, expected):
    call = resolve(args, arrays)
    if expected is TypeError:
        with pytest.raises(TypeError) as refusal:
            _lirvek.pixel_frac(*call)
        check_refusal("pixel_frac", call, {}, refusal.value)
        assert arrays["out"][0] == SENTINEL
        return
    # What each form would write: the single-line form given these values
    # as doubles, the per-pixel-line form given the line arrays' values.
    single = written_by("pixel_frac", as_kinds(call, SINGLE_LINE), arrays)
    per_pixel = written_by(
        "pixel_frac",
        [float(arrays[k][0]) for k in ("x0", "y0", "a", "b")] + resolve(PF_TAIL, arrays),
        arrays)
    assert bits(single) != bits(per_pixel)  # the case tells the forms apart
    assert _lirvek.pixel_frac(*call) is None
    want = {"single": single, "per-pixel": per_pixel,
            "nothing": [SENTINEL]}[expected]
    assert bits(arrays["out"]) == bits(want)


SOLE_BINDING_CASES = [
    # Ints and bools at float positions are taken as the nearest double; in
    # the second case a radius or centre one unit in the last place off
    # would move the rim off the pixel.
    pytest.param("enclosed_circle", at("enclosed_circle", (4, 2), (6, 2)), "ran",
                 id="circle-int-disc"),
    pytest.param("enclosed_circle",
                 at("enclosed_circle", (4, -(2**53 + 1)), (6, 2**53 + 1)), "ran",
                 id="circle-ints-rounded"),
    pytest.param("enclosed_circle", at("enclosed_circle", (4, True), (6, True)), "ran",
                 id="circle-bools"),
    pytest.param("enclosed_circle", at("enclosed_circle", (6, False)), "ran",
                 id="circle-false-radius"),
    pytest.param("enclosed_circle", at("enclosed_circle", (5, FloatSubclass(0.1))),
                 "ran", id="circle-float-subclass"),
    pytest.param("enclosed_circle", at("enclosed_circle", (6, 10**400)), TypeError,
                 id="circle-int-overflowing-double"),
    pytest.param("enclosed_circle", at("enclosed_circle", (6, None)), TypeError,
                 id="circle-none"),
    pytest.param("enclosed_circle", at("enclosed_circle", (0, 0.0)), TypeError,
                 id="circle-float-address"),
    pytest.param("enclosed_strut", at("enclosed_strut", *((k, 0) for k in range(5, 13)),
                                      (4, 10), (5, 1), (7, -1), (9, -1), (11, -1)),
                 "ran", id="strut-ints"),
    pytest.param("enclosed_strut", at("enclosed_strut", (4, True), (12, False)), "ran",
                 id="strut-bools"),
    pytest.param("enclosed_strut", at("enclosed_strut", (4, "10")), TypeError,
                 id="strut-str"),
    pytest.param("enclosed_strut", at("enclosed_strut", (17, 0.0)), TypeError,
                 id="strut-float-address"),
    pytest.param("poly_grid_contains", at("poly_grid_contains"), "ran", id="poly"),
    pytest.param("poly_grid_contains", at("poly_grid_contains", (6, True), (7, True)),
                 "ran", id="poly-bool-sizes"),
    # A vertex count of 0 still writes the whole mask.
    pytest.param("poly_grid_contains", at("poly_grid_contains", (2, False)), "ran",
                 id="poly-no-vertices"),
    pytest.param("poly_grid_contains", at("poly_grid_contains", (6, 0)), "nothing",
                 id="poly-no-columns"),
    pytest.param("poly_grid_contains", at("poly_grid_contains", (6, 1.0)), TypeError,
                 id="poly-float"),
    pytest.param("poly_grid_contains", at("poly_grid_contains", (5, FloatSubclass(0))),
                 TypeError, id="poly-float-subclass"),
    *[pytest.param(name, at(name, (COUNT_POSITION[name], v)), TypeError,
                   id=f"{name}-count-{tag}")
      for name in ("enclosed_circle", "enclosed_strut", "poly_grid_contains")
      for v, tag in ((-1, "negative"), (2**64, "2**64"), (2**100, "huge"))],
    *[pytest.param(name, at(name, (COUNT_POSITION[name], 0)), "nothing",
                   id=f"{name}-count-zero")
      for name in ("enclosed_circle", "enclosed_strut")],
]


@pytest.mark.parametrize("name, args, expected", SOLE_BINDING_CASES)
def test_sole_binding_acceptance(arrays, name, args, expected):
    [kinds] = BINDINGS[name]
    call = resolve(args, arrays)
    reset(name, arrays)
    untouched = output(name, arrays).copy()
    if expected is TypeError:
        with pytest.raises(TypeError) as refusal:
            getattr(_lirvek, name)(*call)
        check_refusal(name, call, {}, refusal.value)
        assert output(name, arrays).tobytes() == untouched.tobytes()
        return
    want = untouched if expected == "nothing" else written_by(name, as_kinds(call, kinds),
                                                             arrays)
    assert getattr(_lirvek, name)(*call) is None
    got = output(name, arrays)
    assert got.tobytes() == np.asarray(want).tobytes()
    if expected == "ran":
        assert got.tobytes() != untouched.tobytes()


@pytest.mark.parametrize("name", NAMES)
def test_largest_unsigned_is_accepted_where_nothing_is_read(arrays, name):
    """2**64 - 1 converts at every input address; a count of 0 reads none."""
    args = at(name, (COUNT_POSITION[name], 0),
              *((k, 2**64 - 1) for k in INPUT_ADDRESSES[name]))
    reset(name, arrays)
    assert getattr(_lirvek, name)(*resolve(args, arrays)) is None
    if name == "poly_grid_contains":  # no vertices: its 1x1 mask is cleared
        assert arrays["mask"].tolist() == [0]
    else:
        assert arrays["out"][0] == SENTINEL


def wrong_shapes():
    for name in NAMES:
        n = len(BASE[name])
        yield pytest.param(name, BASE[name][:-1], {}, id=f"{name}-one-too-few")
        yield pytest.param(name, BASE[name] + [0], {}, id=f"{name}-one-too-many")
        yield pytest.param(name, BASE[name][:-1], {f"arg{n - 1}": 1},
                           id=f"{name}-last-as-keyword")
        yield pytest.param(name, BASE[name], {"n": 1}, id=f"{name}-extra-keyword")


@pytest.mark.parametrize("name, args, kwargs", list(wrong_shapes()))
def test_wrong_argument_shapes_are_refused(arrays, name, args, kwargs):
    call = resolve(args, arrays)
    reset(name, arrays)
    untouched = output(name, arrays).copy()
    with pytest.raises(TypeError) as refusal:
        getattr(_lirvek, name)(*call, **kwargs)
    check_refusal(name, call, kwargs, refusal.value)
    assert output(name, arrays).tobytes() == untouched.tobytes()


def check_refusal(name, args, kwargs, error):
    """pybind11's message: every binding, numbered, then what was passed."""
    message = str(error)
    assert message.startswith(f"{name}(): incompatible function arguments.")
    listed = [line for line in message.splitlines() if line.startswith("    ")]
    assert listed == [f"    {i}. {signature(kinds)}"
                      for i, kinds in enumerate(BINDINGS[name], 1)]
    invoked = "\nInvoked with: " + ", ".join(map(repr, args))
    if kwargs:  # pybind11 appends the keywords after the positional reprs
        invoked += "; kwargs: " + ", ".join(f"{k}={v!r}" for k, v in kwargs.items())
    assert message.endswith(invoked)


# ---- the module definition, read from the shared object ----------------------

MODULE_DEF_PROBE = """
import ctypes, json, sys
import _lirvek

class Slot(ctypes.Structure):
    _fields_ = [("id", ctypes.c_int), ("value", ctypes.c_void_p)]

class ModuleDef(ctypes.Structure):
    # PyObject's size differs between the builds with and without the lock;
    # ob_type is its last field in both.
    _fields_ = [("head", ctypes.c_byte * (object.__basicsize__ - ctypes.sizeof(ctypes.c_void_p))),
                ("ob_type", ctypes.c_void_p),
                ("m_init", ctypes.c_void_p), ("m_index", ctypes.c_ssize_t),
                ("m_copy", ctypes.c_void_p),
                ("name", ctypes.c_char_p), ("doc", ctypes.c_char_p),
                ("size", ctypes.c_ssize_t), ("methods", ctypes.c_void_p),
                ("slots", ctypes.POINTER(Slot)),
                ("traverse", ctypes.c_void_p), ("clear", ctypes.c_void_p),
                ("free", ctypes.c_void_p)]

class DlInfo(ctypes.Structure):
    _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p),
                ("sname", ctypes.c_char_p), ("saddr", ctypes.c_void_p)]

def home(address):
    info = DlInfo()
    assert ctypes.CDLL(None).dladdr(ctypes.c_void_p(address), ctypes.byref(info))
    return info.fname.decode()

init = ctypes.PyDLL(_lirvek.__file__).PyInit__lirvek
init.restype, init.argtypes = ctypes.c_void_p, []
first, again = init(), init()
d = ModuleDef.from_address(first)
slots = []
while True:
    s = d.slots[len(slots)]
    slots.append([s.id, s.value])
    if s.id == 0:
        break
module_def_type = ctypes.addressof(ctypes.c_byte.in_dll(ctypes.pythonapi, "PyModuleDef_Type"))
print(json.dumps({
    "same_definition": first == again,
    "is_module_def": d.ob_type == module_def_type,
    "name": d.name.decode(), "doc": d.doc, "size": d.size, "methods": d.methods,
    "traverse": d.traverse, "clear": d.clear, "free": d.free,
    "slots": slots,
    "slot_homes": [home(v) for i, v in slots if i in (1, 2)],
    "file": _lirvek.__file__,
}))
"""


@pytest.fixture(scope="module")
def module_def():
    return run_python(MODULE_DEF_PROBE)


def test_module_definition_fields(module_def):
    assert module_def["same_definition"] and module_def["is_module_def"]
    assert module_def["name"] == "_lirvek"
    assert module_def["size"] == 0
    for field in ("doc", "methods", "traverse", "clear", "free"):
        assert module_def[field] is None, field


def test_slot_list(module_def):
    slots = module_def["slots"]
    assert [slot_id for slot_id, _ in slots] == [1, 2, 3, 0]
    create, execute, multiple_interpreters, end = (value for _, value in slots)
    assert create and execute and create != execute
    assert multiple_interpreters is None  # Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED
    assert end is None
    # Creation and execution are code of this shared object.
    assert module_def["slot_homes"] == [module_def["file"]] * 2


# ---- initialisation, creation and execution, called directly -----------------

GATE_MESSAGE = ("Python version mismatch: module was compiled for Python 3.14, "
                "but the interpreter version is incompatible: {}.")
PASSING_VERSIONS = ["3.14", "3.14.0", "3.14.10 (main) [GCC]", "3.14a1", "3.14 ", "3.14+"]
FAILING_VERSIONS = ["3.13.7", "3.15.0", "3.140.0", "3.141", "3.1", "4.14.0", "", "2.14.0"]


def test_version_gate_on_version_strings():
    # The interpreter's version string is overwritten in place before each
    # call of the init function, so the gate sees exactly these strings.
    outcomes = run_python("""
        import ctypes, json, sys, _lirvek
        get_version = ctypes.pythonapi.Py_GetVersion
        get_version.restype = ctypes.c_void_p
        buffer = get_version()
        init = ctypes.PyDLL(_lirvek.__file__).PyInit__lirvek
        init.restype = ctypes.py_object
        outcomes = []
        for version in json.loads(sys.argv[1]):
            ctypes.memmove(buffer, version.encode() + b"\\0", len(version) + 1)
            try:
                outcomes.append(type(init()).__name__)
            except ImportError as e:
                outcomes.append(str(e))
        print(json.dumps(outcomes))
        """, args=[json.dumps(PASSING_VERSIONS + FAILING_VERSIONS)])
    assert outcomes[:len(PASSING_VERSIONS)] == ["moduledef"] * len(PASSING_VERSIONS)
    assert outcomes[len(PASSING_VERSIONS):] == [GATE_MESSAGE.format(v) for v in FAILING_VERSIONS]


SLOT_PROBE = MODULE_DEF_PROBE.split("init = ctypes.PyDLL")[0] + """
import types
init = ctypes.PyDLL(_lirvek.__file__).PyInit__lirvek
init.restype = ctypes.c_void_p
module_def = init()
d = ModuleDef.from_address(module_def)
create_slot = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.c_void_p)(d.slots[0].value)
exec_slot = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(d.slots[1].value)
create = lambda **fields: create_slot(types.SimpleNamespace(**fields), module_def)

def outcome(call):
    try:
        return call()
    except Exception as e:
        return [type(e).__name__, str(e), type(e.__cause__).__name__, e.__cause__ is e.__context__]

def functions(module):
    return sorted(k for k in vars(module) if not k.startswith("__"))

fresh = create(name="lirvek_copy")
result = {"no_name": outcome(lambda: create()), "none_name": outcome(lambda: create(name=None)),
          "cached": create(name="_lirvek") is _lirvek,
          "fresh": [type(fresh).__name__, fresh.__name__, functions(fresh)],
          "exec_without_spec": outcome(lambda: exec_slot(fresh))}
fresh.__spec__ = types.SimpleNamespace(name="lirvek_copy")
result["exec"] = [exec_slot(fresh), functions(fresh)]
result["own_functions"] = fresh.pixel_frac is not _lirvek.pixel_frac
result["now_cached"] = create(name="lirvek_copy") is fresh
# a module whose import name is cached already gets nothing registered
other = create(name="lirvek_other")
other.__spec__ = types.SimpleNamespace(name="_lirvek")
result["exec_cached"] = [exec_slot(other), functions(other)]
print(json.dumps(result))
"""


def test_creation_and_execution_slots():
    # The import system checks the module's name itself before creation, so the
    # slots are called directly with specs it would never pass.
    r = run_python(SLOT_PROBE)
    # pybind11's own message for an import spec that has no name
    missing = ["ImportError", "module spec is missing a name", "NoneType", True]
    assert r["no_name"] == missing and r["none_name"] == missing
    assert r["cached"] and r["now_cached"] and r["own_functions"]
    assert r["fresh"] == ["module", "lirvek_copy", []]
    assert r["exec_without_spec"] == ["ImportError", "initialization failed", "AttributeError", True]
    assert r["exec"] == [0, list(NAMES)]
    assert r["exec_cached"] == [0, []]


# ---- import ------------------------------------------------------------------

def test_other_interpreter_version_is_refused():
    python = shutil.which("python3.15")
    if python is None:
        pytest.skip("no python3.15 to show that another interpreter refuses the module")
    result = run_python("""
        import ctypes, importlib.machinery, importlib.util, json, re, sys, sysconfig
        path = sys.argv[1]
        loader = importlib.machinery.ExtensionFileLoader("_lirvek", path)
        spec = importlib.util.spec_from_file_location("_lirvek", path, loader=loader)
        try:
            importlib.util.module_from_spec(spec)
            error = None
        except BaseException as e:
            error = [type(e).__name__, str(e)]
        missing = re.search(r"undefined symbol: (\\w+)$", error[1]) if error else None
        print(json.dumps({"error": error, "version": sys.version,
                          "free_threaded": bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
                          "missing": missing and missing[1],
                          "has_missing": bool(missing) and hasattr(ctypes.pythonapi, missing[1])}))
        """, executable=python, flags=["-I"], args=[_lirvek.__file__])
    assert result["version"].startswith("3.15")
    if result["free_threaded"] == FREE_THREADED:
        # Same object layout: the module loads, and its version gate refuses.
        assert result["error"] == ["ImportError", GATE_MESSAGE.format(result["version"])]
    else:
        # The two layouts count references through different functions, so
        # the loader refuses the module before its gate runs, naming a
        # function that this interpreter has and the other one lacks.
        symbol = result["missing"]
        assert result["error"] == ["ImportError",
                                   f"{_lirvek.__file__}: undefined symbol: {symbol}"]
        assert hasattr(ctypes.pythonapi, symbol) and not result["has_missing"]


def test_reimport_gives_the_identical_module_and_functions():
    result = run_python(f"""
        import importlib, json, sys
        import _lirvek as first
        names = {NAMES!r}
        functions = [getattr(first, n) for n in names]
        del sys.modules["_lirvek"]
        second = importlib.import_module("_lirvek")
        print(json.dumps({{
            "same_module": second is first,
            "same_functions": [getattr(second, n) is f for n, f in zip(names, functions)],
            "names": sorted(k for k in vars(second) if not k.startswith("__")),
        }}))
        """)
    assert result == {"same_module": True, "same_functions": [True] * 4,
                      "names": sorted(NAMES)}


@pytest.mark.parametrize("imported_in_main", [False, True],
                         ids=["first-import", "after-main-import"])
def test_isolated_subinterpreter_refuses_import(imported_in_main):
    result = run_python(f"""
        import json
        from concurrent import interpreters
        if {imported_in_main}:
            import _lirvek
        interp = interpreters.create()
        try:
            interp.exec("import _lirvek")
            uncaught = None
        except interpreters.ExecutionFailed as failure:
            info = failure.excinfo
            uncaught = [info.type.__module__, info.type.__name__, info.msg]
        # Inside the subinterpreter the refusal is a plain ImportError.
        interp.exec('''
        try:
            import _lirvek
        except ModuleNotFoundError:
            raise
        except ImportError:
            pass
        else:
            raise AssertionError("imported")
        ''')
        interp.close()
        print(json.dumps(uncaught))
        """)
    assert result == ["builtins", "ImportError",
                      "module _lirvek does not support loading in subinterpreters"]


@pytest.mark.skipif(not FREE_THREADED,
                    reason="only a free-threaded interpreter can run without the GIL")
@pytest.mark.parametrize("python_gil, after", [(None, True), ("0", False)],
                         ids=["lock-switched-on", "lock-forced-off"])
def test_import_switches_gil_on(python_gil, after):
    env = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    if python_gil is not None:
        env["PYTHON_GIL"] = python_gil
    result = run_python("""
        import json, sys, warnings
        warnings.simplefilter("ignore")
        before = sys._is_gil_enabled()
        import _lirvek
        print(json.dumps([before, sys._is_gil_enabled()]))
        """, env=env)
    assert result == [False, after]
