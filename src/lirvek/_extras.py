"""The optional packages some features read (the extras of pyproject.toml),
imported when first used, so that ``import lirvek`` imports none of them."""

from __future__ import annotations

import importlib
from typing import Any


def require(module: str, needed: str, extra: str) -> Any:
    """`module`, or an ImportError that says what needs it (`needed`) and
    how to install it: the extra `extra` or the module's own package."""
    try:
        return importlib.import_module(module)
    except ImportError:
        package = module.split(".")[0]
        raise ImportError(f"{needed}: pip install 'lirvek[{extra}]' (or {package})") from None
