"""Hook for the `lirvek` package: its wrappers' cost over the raw calls.

    >>> WIRE HERE when the package lands: adjust `wrapped_call`. <<<

Until `import lirvek` works and the package has a function for a form, that
form's wrapper row is reported absent with the reason.
"""

import importlib

# Form name (as in forms.py) -> name of the package function that computes it.
FUNCTIONS = {
    "pixel_frac one line": "pixel_frac",
    "pixel_frac line per pixel": "pixel_frac",
    "enclosed_circle": "enclosed_circle",
    "enclosed_strut thin": "enclosed_strut",
    "enclosed_strut wide": "enclosed_strut",
}


def package():
    """(module, None) or (None, why it is absent)."""
    try:
        return importlib.import_module("lirvek"), None
    except Exception as e:
        return None, f"import lirvek failed ({type(e).__name__}: {e})"


def wrapped_call(lirvek, case):
    """(call, None), call being a zero-argument call of the wrapper that
    computes what case.raw_call() does, writing case.out; or (None, why not).

    Assumed calling convention, to be fitted to the package: the raw
    function's arguments in the raw order, arrays in place of addresses,
    the count dropped, and out= the output array.
    """
    name = FUNCTIONS.get(case.form)
    fn = getattr(lirvek, name, None) if name else None
    if fn is None:
        return None, f"lirvek has no {name}"
    args, out = case.args, case.out

    def call():
        fn(*args, out=out)
    try:
        call()
    except Exception as e:
        return None, f"lirvek.{name} present, hook not wired ({type(e).__name__}: {e})"
    return call, None
