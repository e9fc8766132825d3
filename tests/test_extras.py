"""The optional dependencies (lirvek[geo]: affine and shapely; lirvek[astro]:
astropy) are imported only where they are used, and their absence is
named with the extra that brings them."""

import subprocess
import sys

import pytest

import lirvek


def test_importing_lirvek_imports_none_of_them():
    code = ("import sys, lirvek\n"
            "lirvek.PixelFrame.from_transform((2, 2), (0.0, 1.0, 0.0, 0.0, 0.0, -1.0))\n"
            "print(sorted(m for m in ('affine', 'astropy', 'shapely') if m in sys.modules))")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.strip() == "[]", done.stderr


@pytest.mark.parametrize("module, call, words", [
    ("affine", lambda: lirvek.PixelFrame.from_affine((2, 2)).transform,
     r"PixelFrame.transform needs the affine package: pip install 'lirvek\[geo\]'"),
    ("shapely", lambda: lirvek.Polygon({"type": "Polygon", "coordinates": [[(0, 0), (1, 0),
                                                                            (0, 1), (0, 0)]]}),
     r"geometry: GeoJSON .* read with shapely: pip install 'lirvek\[geo\]'"),
    ("astropy.wcs", lambda: lirvek.PixelFrame.from_wcs(object()),
     r"PixelFrame.from_wcs needs astropy: pip install 'lirvek\[astro\]'"),
])
def test_a_missing_extra_is_named(monkeypatch, module, call, words):
    monkeypatch.setitem(sys.modules, module, None)  # import raises ImportError
    with pytest.raises(ImportError, match=words):
        call()
