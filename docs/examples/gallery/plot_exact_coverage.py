"""
Exact against default coverage
==============================

The disc's default coverage takes, in each pixel on the rim, the tangent
line of the circle for the circle itself: quick, and off by up to about a
tenth of a pixel's area on the rim, always outwards, so that a disc's total
is about pi/12 pixel areas too large whatever its radius.  ``exact=True``
clips each pixel's parallelogram by the circle itself and is within 1e-14
of the true fraction.  Here a disc of radius 3.3 pixels on a sheared grid,
both ways, and their difference.
"""

import math

import matplotlib.pyplot as plt
import numpy as np

import lirvek

frame = lirvek.PixelFrame.from_affine((16, 16), origin=(-9.0, -7.5),
                                      jacobian=((1.0, 0.3), (0.0, 1.0)))
centre, radius = (0.2, 0.1), 3.3
default = lirvek.disc(frame, centre=centre, radius=radius)
exact = lirvek.disc(frame, centre=centre, radius=radius, exact=True)

pixel = frame.pixel_area()  # 1 here: shearing keeps the area
for name, coverage in (("default", default), ("exact", exact)):
    excess = float((coverage * pixel).sum()) - math.pi * radius**2
    print(f"{name:>7}: area - pi r^2 = {excess:+.2e} plane units "
          f"({excess / pixel.max():+.3f} pixel areas)")

# The pixels drawn where they lie: corners of the sheared grid.
corner_v, corner_u = np.mgrid[-0.5:16, -0.5:16]
corner_x, corner_y = -9.0 + corner_u + 0.3 * corner_v, -7.5 + corner_v
fig, axes = plt.subplots(1, 3, figsize=(10, 3.6), layout="constrained")
panels = (("default", default, "gray", 0, 1), ("exact=True", exact, "gray", 0, 1),
          ("default - exact", default - exact, "RdBu_r", -0.1, 0.1))
for ax, (title, values, cmap, lo, hi) in zip(axes, panels):
    mesh = ax.pcolormesh(corner_x, corner_y, values, cmap=cmap, vmin=lo, vmax=hi)
    ax.add_patch(plt.Circle(centre, radius, fill=False, color="tab:orange", lw=1))
    ax.set(title=title, aspect="equal", xlim=(-5, 5), ylim=(-4.5, 4.5))
fig.colorbar(mesh, ax=axes[2], shrink=0.8, label="coverage difference")
plt.show()
