"""Raw kernels of lirvek: addresses of caller-owned arrays in, results written
in place.  Nothing is checked, and a wrong address or count corrupts memory:
use the `lirvek` package instead.

Every address is that of element 0 of a C-contiguous float64 array of n
values (the mask: uint8, ny rows of nx); every count is unsigned.
"""

import typing

def poly_grid_contains(
    # vertex x, vertex y addresses, vertex count
    arg0: typing.SupportsInt, arg1: typing.SupportsInt,
    arg2: typing.SupportsInt,
    # grid x, grid y, mask addresses
    arg3: typing.SupportsInt, arg4: typing.SupportsInt,
    arg5: typing.SupportsInt,
    # nx, ny
    arg6: typing.SupportsInt, arg7: typing.SupportsInt,
    /,
) -> None: ...

@typing.overload
def pixel_frac(
    # one line for every pixel: x0, y0, a, b
    arg0: typing.SupportsFloat, arg1: typing.SupportsFloat,
    arg2: typing.SupportsFloat, arg3: typing.SupportsFloat,
    # x, y, u, v
    arg4: typing.SupportsInt, arg5: typing.SupportsInt,
    arg6: typing.SupportsInt, arg7: typing.SupportsInt,
    # dxdu, dxdv, dydu, dydv
    arg8: typing.SupportsInt, arg9: typing.SupportsInt,
    arg10: typing.SupportsInt, arg11: typing.SupportsInt,
    # out, n
    arg12: typing.SupportsInt, arg13: typing.SupportsInt,
    /,
) -> None: ...

@typing.overload
def pixel_frac(
    # one line per pixel: x0, y0, a, b addresses
    arg0: typing.SupportsInt, arg1: typing.SupportsInt,
    arg2: typing.SupportsInt, arg3: typing.SupportsInt,
    # x, y, u, v
    arg4: typing.SupportsInt, arg5: typing.SupportsInt,
    arg6: typing.SupportsInt, arg7: typing.SupportsInt,
    # dxdu, dxdv, dydu, dydv
    arg8: typing.SupportsInt, arg9: typing.SupportsInt,
    arg10: typing.SupportsInt, arg11: typing.SupportsInt,
    # out, n
    arg12: typing.SupportsInt, arg13: typing.SupportsInt,
    /,
) -> None: ...

def enclosed_circle(
    # u, v, x, y
    arg0: typing.SupportsInt, arg1: typing.SupportsInt,
    arg2: typing.SupportsInt, arg3: typing.SupportsInt,
    # cx, cy, r
    arg4: typing.SupportsFloat, arg5: typing.SupportsFloat,
    arg6: typing.SupportsFloat,
    # dxdu, dxdv, dydu, dydv
    arg7: typing.SupportsInt, arg8: typing.SupportsInt,
    arg9: typing.SupportsInt, arg10: typing.SupportsInt,
    # out, n
    arg11: typing.SupportsInt, arg12: typing.SupportsInt,
    /,
) -> None: ...

def enclosed_strut(
    # u, v, x, y
    arg0: typing.SupportsInt, arg1: typing.SupportsInt,
    arg2: typing.SupportsInt, arg3: typing.SupportsInt,
    # length
    arg4: typing.SupportsFloat,
    # first edge: x1, y1, a1, b1
    arg5: typing.SupportsFloat, arg6: typing.SupportsFloat,
    arg7: typing.SupportsFloat, arg8: typing.SupportsFloat,
    # second edge: x2, y2, a2, b2
    arg9: typing.SupportsFloat, arg10: typing.SupportsFloat,
    arg11: typing.SupportsFloat, arg12: typing.SupportsFloat,
    # dxdu, dxdv, dydu, dydv
    arg13: typing.SupportsInt, arg14: typing.SupportsInt,
    arg15: typing.SupportsInt, arg16: typing.SupportsInt,
    # out, n
    arg17: typing.SupportsInt, arg18: typing.SupportsInt,
    /,
) -> None: ...
