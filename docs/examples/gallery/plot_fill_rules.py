"""
A polygon with holes under both fill rules
==========================================

:func:`lirvek.polygon` takes rings that may cross themselves or each other,
and a rule that decides which points they enclose: ``"evenodd"`` fills the
points that an odd number of rings wind round, ``"nonzero"`` those with a
non-zero winding number.  Here a square with two inner rings: a star
crossing itself (its centre is wound round twice) and a square wound the
same way as the outer one.  Under the even-odd rule both inner rings are
holes, under the non-zero rule neither is; a hole wound the other way (the
small square at the bottom) is a hole under both.  Each coverage is the
exact fraction of each pixel, also where windings overlap inside a pixel.
"""

import math

import matplotlib.pyplot as plt
import numpy as np

import lirvek

side = 64
frame = lirvek.PixelFrame.from_affine((side, side), origin=(-1.0 + 1 / side, -1.0 + 1 / side),
                                      jacobian=((2 / side, 0.0), (0.0, 2 / side)))
outer = [(-0.9, -0.9), (0.9, -0.9), (0.9, 0.9), (-0.9, 0.9)]  # anticlockwise
star = [(0.15 + 0.5 * math.cos(math.pi / 2 + 4 * math.pi * k / 5),
         0.25 + 0.5 * math.sin(math.pi / 2 + 4 * math.pi * k / 5)) for k in range(5)]
window = [(-0.75, 0.3), (-0.45, 0.3), (-0.45, 0.6), (-0.75, 0.6)]  # anticlockwise too
hole = [(-0.2, -0.7), (-0.2, -0.4), (0.2, -0.4), (0.2, -0.7)]  # clockwise
rings = [outer, star, window, hole]

fig, axes = plt.subplots(1, 2, figsize=(8, 4.2), layout="constrained")
for ax, rule in zip(axes, ("evenodd", "nonzero")):
    coverage = lirvek.polygon(frame, rings, rule=rule)
    area = float((coverage * frame.pixel_area()).sum())
    print(f"{rule:>8}: area {area:.15f}")
    ax.imshow(coverage, cmap="gray", vmin=0, vmax=1, origin="lower",
              extent=(-1, 1, -1, 1))  # row 0 at the bottom: y runs up here
    for ring in rings:
        closed = np.array(ring + ring[:1])
        ax.plot(closed[:, 0], closed[:, 1], color="tab:orange", lw=0.8)
    ax.set_title(f'rule="{rule}": area {area:.4f}')
plt.show()
