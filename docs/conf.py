"""Sphinx configuration of lirvek's documentation (make docs).

The build is offline: no intersphinx inventories and no external link
check.  It runs with -W -n (warnings as errors, every internal reference
checked); references to other packages' names in the docstrings are let
through by the pattern of nitpick_ignore_regex below.
"""

import os
import sys
from pathlib import Path

import lirvek

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here / "_ext"))

project = "lirvek"
copyright = "the lirvek authors"
release = version = lirvek.__version__

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "numpydoc",
    "myst_parser",
    "sphinx_gallery.gen_gallery",
    "public_api",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["examples/**/GALLERY_HEADER.rst"]  # read by sphinx-gallery
templates_path = ["_templates"]

# The API reference: one page per public name, listed from each module's
# __all__ by the templates in _templates/autosummary; public_api fails the
# build when a name of __all__ has no entry.
autosummary_generate = True
autosummary_ignore_module_all = False
autosummary_imported_members = True
autodoc_typehints = "none"  # the numpydoc sections give the types
autodoc_default_options = {"member-order": "bysource"}
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
public_api_modules = ["lirvek", "lirvek.dask"]

nitpicky = True
# Other packages' names, which an offline build cannot resolve.
nitpick_ignore_regex = [(r"py:.*", r"(numpy|dask|distributed|shapely|astropy|affine|rasterio|os)\..+")]

myst_heading_anchors = 3

# The gallery and the recipes: every script runs at each build and its
# figures are shown.  A recipe or gallery example is one file in
# examples/recipes or examples/gallery.
sphinx_gallery_conf = {
    "examples_dirs": ["examples/gallery", "examples/recipes"],
    "gallery_dirs": ["gallery", "recipes"],
    "filename_pattern": r".*\.py$",
    "within_subsection_order": "FileNameSortKey",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "reset_modules": ("matplotlib",),
    "show_memory": False,
    "show_signature": False,
}

html_theme = "pydata_sphinx_theme"
html_title = f"lirvek {release}"
html_theme_options = {
    "navigation_with_keys": False,
    "show_toc_level": 2,
    "footer_start": ["copyright"],
    "footer_center": [],
    "footer_end": [],
}
# Pages without sub-pages need no section navigation.
html_sidebars = {"user/*": [], "accuracy": [], "benchmarks": []}
html_show_sourcelink = False
html_static_path = ["_static"]
html_css_files = ["lirvek.css"]

# The examples draw with matplotlib without a display.
os.environ.setdefault("MPLBACKEND", "agg")
