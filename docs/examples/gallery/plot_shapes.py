"""
Shapes on a distorted frame
===========================

Every shape of lirvek (the drawn ones too), and compositions of them, rendered on a 48 x 48
image whose pixels map onto the plane through a barrel distortion and a
rotation.  Each panel draws the pixels where they lie in the plane; its
inset zooms onto the edge, where the grey level of a pixel is the fraction
of its area inside the shape.
"""

import math

import matplotlib.pyplot as plt
import numpy as np

import lirvek

SIZE = 48
ANGLE = math.radians(12.0)


def to_plane(u, v):
    """Pixel (column u, row v) to the plane: about 2 plane units across,
    stretched by up to 20 % towards the corners, rotated by 12 degrees."""
    du, dv = (u - (SIZE - 1) / 2) / (SIZE / 2), (v - (SIZE - 1) / 2) / (SIZE / 2)
    stretch = 1.0 * (1 + 0.1 * (du * du + dv * dv))
    x, y = stretch * du, stretch * dv
    return (math.cos(ANGLE) * x - math.sin(ANGLE) * y,
            math.sin(ANGLE) * x + math.cos(ANGLE) * y)


frame = lirvek.PixelFrame.from_mapping((SIZE, SIZE), to_plane)

# The pixels' corners in the plane, for drawing them where they lie.
corner_v, corner_u = np.mgrid[-0.5:SIZE, -0.5:SIZE]
corner_x, corner_y = to_plane(corner_u, corner_v)

vane = lirvek.Strut((((-0.04, 0.0), (1.0, 0.0)), ((0.04, 0.0), (1.0, 0.0))), length=2.0)
star = [(0.9 * math.cos(t) * r, 0.9 * math.sin(t) * r)
        for k, t in enumerate(np.linspace(0, 2 * math.pi, 10, endpoint=False))
        for r in [1.0 if k % 2 == 0 else 0.45]]

# Each panel: its title, the shape, and a point of its edge to zoom onto.
panels = [
    ("HalfPlane", lirvek.HalfPlane(anchor=(0.1, 0.0), side=(1.0, 0.4)), (0.1, 0.0)),
    ("Disc", lirvek.Disc(centre=(0.0, 0.0), radius=0.85), (0.6, 0.6)),
    ("Strut", vane, (0.04, 0.3)),
    ("Polygon", lirvek.Polygon(star), star[0]),
    ("Disc - Disc - Strut", (lirvek.Disc((0.0, 0.0), 0.9) - lirvek.Disc((0.0, 0.0), 0.35)
                             - vane).clip(0.0, 1.0), (0.04, 0.6)),
    ("Disc * HalfPlane", lirvek.Disc((0.0, 0.0), 0.9)
     * lirvek.HalfPlane(anchor=(0.5, 0.0), side=(-1.0, 0.0)), (0.5, 0.3)),
    ("Ellipse", lirvek.Ellipse((0.0, 0.0), semi_axes=(0.9, 0.45), angle=0.5),
     (0.9 * math.cos(0.5), 0.9 * math.sin(0.5))),
    ("Rectangle", lirvek.Rectangle((0.0, 0.0), size=(1.4, 0.8), angle=-0.3),
     (0.7 * math.cos(-0.3) - 0.4 * math.sin(-0.3), 0.7 * math.sin(-0.3) + 0.4 * math.cos(-0.3))),
    ("Annulus", lirvek.Annulus((0.0, 0.0), inner=0.5, outer=0.85), (0.5, 0.0)),
    ("EllipticalAnnulus", lirvek.EllipticalAnnulus((0.0, 0.0), (0.5, 0.3), (0.9, 0.6), angle=0.4),
     (0.5 * math.cos(0.4), 0.5 * math.sin(0.4))),
    ("Segment, round caps", lirvek.Segment((-0.6, -0.4), (0.6, 0.5), width=0.25, cap="round"),
     (0.6 + 0.125 * 0.8, 0.5 + 0.125 * 0.6)),
    ("Segment, square caps", lirvek.Segment((-0.6, 0.5), (0.6, -0.4), width=0.25, cap="square"),
     (-0.6 - 0.125 * 0.8, 0.5 + 0.125 * 0.6)),
]

fig, axes = plt.subplots(4, 3, figsize=(10, 13.6), layout="constrained")
for ax, (title, shape, (zx, zy)) in zip(axes.flat, panels):
    coverage = lirvek.render(shape, frame)
    inset = ax.inset_axes([0.62, 0.62, 0.36, 0.36])
    for where in (ax, inset):
        where.pcolormesh(corner_x, corner_y, coverage, cmap="gray", vmin=0, vmax=1,
                         edgecolors="tab:blue" if where is inset else "none", linewidth=0.2)
        where.set_aspect("equal")
    inset.set(xlim=(zx - 0.12, zx + 0.12), ylim=(zy - 0.12, zy + 0.12),
              xticks=[], yticks=[])
    ax.indicate_inset_zoom(inset, edgecolor="tab:red")
    area = float((coverage * frame.pixel_area()).sum())
    ax.set_title(f"{title}: area {area:.3f}", fontsize=9)
    ax.tick_params(labelsize=7)
plt.show()
