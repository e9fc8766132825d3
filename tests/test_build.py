"""What the build produces: the shared objects' exported symbols, the
wheel, and what CMake says when it finds no Highway.

tools/test-wheel runs the suite against an installed wheel, from a copy of
tests/ outside the checkout, with LIRVEK_WHEEL naming that wheel: there the
checks of the build folder and of CMake skip, and the wheel checks are of
the wheel that is installed."""

import email.parser
import os
import shutil
import subprocess
import sys
import sysconfig
import zipfile
from pathlib import Path

import pytest

import _lirvek
import lirvek

ROOT = Path(__file__).resolve().parents[1]
IN_CHECKOUT = (ROOT / "CMakeLists.txt").is_file()
BUILD = os.environ.get("LIRVEK_BUILD")
WHEEL = os.environ.get("LIRVEK_WHEEL")
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")


def nm(path, *flags):
    tool = shutil.which("nm")
    if tool is None:
        pytest.skip("nm (binutils) is not installed")
    listing = subprocess.run([tool, "-D", *flags, str(path)], check=True,
                             capture_output=True, text=True).stdout
    return sorted(line.split()[-1] for line in listing.splitlines() if line.strip())


def readelf_dynamic(path):
    """(needed libraries, run path) of a shared object."""
    tool = shutil.which("readelf")
    if tool is None:
        pytest.skip("readelf (binutils) is not installed")
    listing = subprocess.run([tool, "-d", str(path)], check=True,
                             capture_output=True, text=True).stdout
    needed, path = [], None
    for line in listing.splitlines():
        if "(NEEDED)" in line:
            needed.append(line.split("[", 1)[1].rstrip("]"))
        elif "(RPATH)" in line or "(RUNPATH)" in line:
            path = line.split("[", 1)[1].rstrip("]")
    return needed, path


def test_tests_import_the_fresh_build():
    module = Path(_lirvek.__file__)
    assert module.name == "_lirvek" + EXT_SUFFIX
    if WHEEL:
        # the installed wheel's, never the checkout's or its build's
        assert module.parent == Path(sysconfig.get_path("platlib"))
        assert Path(lirvek.__file__).parent == Path(sysconfig.get_path("purelib"), "lirvek")
    elif BUILD:
        assert module.parent == Path(os.environ.get("LIRVEK_MODULE_DIR", Path(BUILD, "module")))


def test_module_exports_only_its_init_function():
    assert nm(_lirvek.__file__, "--defined-only") == ["PyInit__lirvek"]


def test_engine_is_the_fresh_build_inside_the_package():
    from lirvek import _engine
    module = Path(_engine.__file__)
    assert module.name == "_engine" + EXT_SUFFIX
    if WHEEL:
        assert module.parent == Path(sysconfig.get_path("platlib"), "lirvek")
    elif BUILD:
        folder = Path(os.environ.get("LIRVEK_MODULE_DIR", Path(BUILD, "module")))
        assert module.parent == folder / "lirvek"
    assert nm(module, "--defined-only") == ["PyInit__engine"]


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    """The installed wheel (LIRVEK_WHEEL), else the wheel pip builds from
    the worktree; and its contents unpacked."""
    out = tmp_path_factory.mktemp("wheel")
    if WHEEL:
        built = Path(WHEEL)
    else:
        if not IN_CHECKOUT:
            pytest.skip("neither a checkout to build a wheel from nor LIRVEK_WHEEL")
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


# Where auditwheel puts the libraries it copies into the wheel.
CARRIED = "lirvek.libs/"


def extension_modules(names):
    return [n for n in names if n.endswith(EXT_SUFFIX)]


def test_wheel_holds_the_module(wheel):
    built, names, _ = wheel
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    assert built.name.startswith(f"lirvek-0.1.0-{tag}-{tag}{sys.abiflags}-")
    assert {"_lirvek" + EXT_SUFFIX, "lirvek/_engine" + EXT_SUFFIX} <= set(names)
    # every other shared object is a library auditwheel carries in
    shared = [n for n in names if ".so" in Path(n).suffixes]
    assert [n for n in shared if not n.startswith(CARRIED)] == extension_modules(names)


def test_wheel_holds_the_package_when_there_is_one(wheel):
    package = ROOT / "src" / "lirvek"
    if not package.is_dir():
        pytest.skip("no src/lirvek here to compare the wheel with")
    _, names, _ = wheel
    sources = {p.relative_to(package.parent).as_posix() for p in package.rglob("*.py")}
    assert sources and sources <= set(names)


def test_wheel_modules_export_only_their_init_functions(wheel):
    _, names, unpacked = wheel
    for module in extension_modules(names):
        name = Path(module).name.split(".", 1)[0]
        assert nm(unpacked / module, "--defined-only") == [f"PyInit_{name}"]


def test_wheel_metadata_names_the_licence(wheel):
    _, names, unpacked = wheel
    [metadata] = [n for n in names if n.endswith(".dist-info/METADATA")]
    fields = email.parser.HeaderParser().parsestr((unpacked / metadata).read_text())
    assert fields["License-Expression"] == "BSD-3-Clause"
    assert fields.get_all("License-File") == ["LICENSE"]
    licence = unpacked / metadata.replace("METADATA", "licenses/LICENSE")
    assert "Copyright (c) 2026, the lirvek developers" in licence.read_text()
    assert {"Programming Language :: Python :: 3.14", "Programming Language :: C++",
            "Operating System :: POSIX :: Linux"} <= set(fields.get_all("Classifier"))


@pytest.fixture(scope="module")
def repaired_wheel(wheel):
    if "manylinux" not in wheel[0].name:
        pytest.skip("pip's wheel, not one repaired by auditwheel (make wheel)")
    return wheel


def test_repaired_wheel_carries_highway(repaired_wheel):
    # The modules load Highway from the wheel, under auditwheel's own name
    # for it, never the system's libhwy.so.1.
    _, names, unpacked = repaired_wheel
    carried = {Path(n).name for n in names if n.startswith(CARRIED)}
    assert any(n.startswith("libhwy-") for n in carried), carried
    loaders = set()
    for module in extension_modules(names):
        needed, run_path = readelf_dynamic(unpacked / module)
        assert not [n for n in needed if n.startswith("libhwy.")], (module, needed)
        if carried & set(needed):
            loaders.add(module)
            # relative to the module, wherever in the wheel it lies
            here = os.path.dirname(module) or "."
            assert run_path == "$ORIGIN/" + os.path.relpath(CARRIED, here), module
    assert "_lirvek" + EXT_SUFFIX in loaders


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


def configure_without_highway(build_dir, *options):
    """CMake's configure step of the checkout where Highway is not found."""
    if not IN_CHECKOUT:
        pytest.skip("no checkout here to configure (testing an installed wheel)")
    cmake = shutil.which("cmake")
    pybind11 = pytest.importorskip("pybind11")
    if cmake is None:
        pytest.skip("cmake is not installed")
    return subprocess.run(
        [cmake, "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_DISABLE_FIND_PACKAGE_hwy=ON",
         f"-DPython_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
         *options], capture_output=True, text=True, timeout=300)


def test_configure_without_highway_warns_in_one_line(tmp_path):
    done = configure_without_highway(tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr.count("CMake Warning") == 1, done.stderr
    [said] = [line for line in done.stderr.splitlines() if "Highway" in line]
    assert said.strip() == "lirvek: no Highway (libhwy-dev): the array forms run the scalar loops"


@pytest.mark.parametrize("options", [[], ["-DLIRVEK_SIMD=OFF"]])
def test_configure_without_highway_fails_when_it_is_required(tmp_path, options):
    done = configure_without_highway(tmp_path, "-DLIRVEK_REQUIRE_SIMD=ON", *options)
    assert done.returncode != 0
    assert "CMake Error" in done.stderr and "LIRVEK_REQUIRE_SIMD=ON" in done.stderr, done.stderr


def test_the_checkout_holds_no_fuzzer_findings():
    """libFuzzer names what it finds crash-*, leak-*, timeout-*, oom-* and
    slow-unit-*; tools/fuzz and the harnesses keep them under build/."""
    if not IN_CHECKOUT:
        pytest.skip("needs the checkout")
    prefixes = ("crash-", "leak-", "timeout-", "oom-", "slow-unit-")
    found = []
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d != "build" and not d.startswith(".")]
        found += [os.path.join(folder, f) for f in files if f.startswith(prefixes)]
    assert found == []
