"""What the build produces: the shared objects' exported symbols, the
free-threaded build-only artefact, and the wheel that pip builds."""

import os
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import pytest

import _lirvek

ROOT = Path(__file__).resolve().parents[1]
BUILD = os.environ.get("LIRVEK_BUILD")
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
# Reference counting of the free-threaded object layout; a module built for
# the layout with the lock never calls these.
FREE_THREADED_ONLY = {"_Py_DecRefShared", "_Py_MergeZeroLocalRefcount"}


def nm(path, *flags):
    tool = shutil.which("nm")
    if tool is None:
        pytest.skip("nm (binutils) is not installed")
    listing = subprocess.run([tool, "-D", *flags, str(path)], check=True,
                             capture_output=True, text=True).stdout
    return sorted(line.split()[-1] for line in listing.splitlines() if line.strip())


def test_tests_import_the_fresh_build():
    module = Path(_lirvek.__file__)
    assert module.name == "_lirvek" + EXT_SUFFIX
    if BUILD:
        assert module.parent == Path(os.environ.get("LIRVEK_MODULE_DIR", Path(BUILD, "module")))


def test_module_exports_only_its_init_function():
    assert nm(_lirvek.__file__, "--defined-only") == ["PyInit__lirvek"]


def test_engine_is_the_fresh_build_inside_the_package():
    from lirvek import _engine
    module = Path(_engine.__file__)
    assert module.name == "_engine" + EXT_SUFFIX
    if BUILD:
        assert module.parent == Path(os.environ.get("LIRVEK_MODULE_DIR", Path(BUILD, "module")), "lirvek")
    assert nm(module, "--defined-only") == ["PyInit__engine"]


@pytest.fixture(scope="module")
def free_threaded_artefact():
    if FREE_THREADED:
        pytest.skip("the interpreter is free-threaded: its own build is the real one")
    if not BUILD:
        pytest.skip("LIRVEK_BUILD is not set (run inside tools/env)")
    found = sorted(Path(BUILD, "free-threaded", "module").glob("_lirvek.cpython-314t-*.so"))
    assert len(found) == 1, found
    return found[0]


def test_free_threaded_artefact_exports_only_its_init_function(free_threaded_artefact):
    assert nm(free_threaded_artefact, "--defined-only") == ["PyInit__lirvek"]


def test_free_threaded_artefact_uses_free_threaded_layout(free_threaded_artefact):
    # Nothing can import it here, so a build that lost Py_GIL_DISABLED would
    # otherwise go unnoticed.
    assert FREE_THREADED_ONLY <= set(nm(free_threaded_artefact, "--undefined-only"))


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """The wheel pip builds from the worktree, and its contents unpacked."""
    out = tmp_path_factory.mktemp("wheel")
    # A build folder kept with the other build output makes later runs
    # incremental (seconds rather than a full compile).
    build_dir = Path(BUILD, "pip-wheel") if BUILD else out / "build"
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
         "--no-index", "-q", "-C", f"build-dir={build_dir}", "-w", str(out), str(ROOT)],
        check=True, capture_output=True, text=True, timeout=600)
    [built] = out.glob("*.whl")
    unpacked = out / "unpacked"
    with zipfile.ZipFile(built) as archive:
        names = archive.namelist()
        archive.extractall(unpacked)
    return built, names, unpacked


def test_wheel_holds_the_module(wheel):
    built, names, _ = wheel
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    assert built.name.startswith(f"lirvek-0.1.0-{tag}-{tag}{sys.abiflags}-")
    assert "_lirvek" + EXT_SUFFIX in names
    assert sorted(n for n in names if n.endswith(".so")) == [
        "_lirvek" + EXT_SUFFIX, "lirvek/_engine" + EXT_SUFFIX]


def test_wheel_holds_the_package_when_there_is_one(wheel):
    package = ROOT / "src" / "lirvek"
    if not package.is_dir():
        pytest.skip("there is no lirvek package in src/ yet")
    _, names, _ = wheel
    sources = {p.relative_to(package.parent).as_posix() for p in package.rglob("*.py")}
    assert sources and sources <= set(names)


def test_wheel_module_exports_only_its_init_function(wheel):
    _, _, unpacked = wheel
    assert nm(unpacked / ("_lirvek" + EXT_SUFFIX), "--defined-only") == ["PyInit__lirvek"]
    assert nm(unpacked / "lirvek" / ("_engine" + EXT_SUFFIX), "--defined-only") == ["PyInit__engine"]


def test_wheel_module_imports(wheel):
    _, _, unpacked = wheel
    probe = ("import _lirvek; print(_lirvek.__file__); "
             "print(sorted(k for k in vars(_lirvek) if not k.startswith('__')))")
    env = dict(os.environ, PYTHONPATH=str(unpacked))
    lines = subprocess.run([sys.executable, "-c", probe], env=env, check=True,
                           capture_output=True, text=True).stdout.splitlines()
    assert Path(lines[0]).parent == unpacked
    assert lines[1] == str(sorted(["enclosed_circle", "enclosed_strut", "pixel_frac",
                                   "poly_grid_contains"]))
