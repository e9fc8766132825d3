"""The package's version, whose one source is pyproject.toml: read from the
installed distribution's metadata, or from pyproject.toml itself when the
package runs from a checkout without being installed."""

from __future__ import annotations

import importlib.metadata
import tomllib
from pathlib import Path


def version() -> str:
    """The version string, such as ``"0.1.0"``; ``"unknown"`` if neither source has it."""
    checkout = Path(__file__).resolve().parents[2] / "pyproject.toml"
    if checkout.is_file():  # a checkout: its own pyproject.toml, whatever is installed
        try:
            project = tomllib.loads(checkout.read_text())["project"]
            if project["name"] == "lirvek" and isinstance(project["version"], str):
                return project["version"]
        except (OSError, KeyError, TypeError, tomllib.TOMLDecodeError):
            pass
    try:
        return importlib.metadata.version("lirvek")
    except importlib.metadata.PackageNotFoundError:
        return "unknown"
