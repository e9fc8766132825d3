"""
A tiling whose coverages sum to 1
=================================

Polygons that share an edge are cut the same way along it, so the
coverages of the tiles of a tiling add up to 1 in every pixel, within
rounding.  Here the triangles of a jittered grid, which share their
vertices exactly, cover a distorted image; each is rendered on its own.
"""

import matplotlib.pyplot as plt
import numpy as np

import lirvek

SIZE = 40


def to_plane(u, v):
    """A gentle quadratic distortion of a grid 2 plane units across."""
    x, y = (u - 19.5) / 20, (v - 19.5) / 20
    return x + 0.05 * y * y, y - 0.04 * x * x


frame = lirvek.PixelFrame.from_mapping((SIZE, SIZE), to_plane)

# Vertices of a 7 x 7 grid reaching beyond the image, moved at random.
rng = np.random.default_rng(7)
grid = np.stack(np.meshgrid(np.linspace(-1.4, 1.4, 7), np.linspace(-1.4, 1.4, 7)), axis=-1)
grid[1:-1, 1:-1] += rng.uniform(-0.15, 0.15, size=(5, 5, 2))
triangles = []
for i in range(6):
    for j in range(6):
        a, b, c, d = grid[i, j], grid[i, j + 1], grid[i + 1, j + 1], grid[i + 1, j]
        triangles += [np.array([a, b, c]), np.array([a, c, d])]

total = np.zeros(frame.shape)
colour = np.zeros(frame.shape + (3,))
palette = plt.get_cmap("tab20").colors
for k, triangle in enumerate(triangles):
    coverage = lirvek.polygon(frame, triangle)
    total += coverage
    colour += coverage[..., None] * np.array(palette[k % len(palette)])
print(f"{len(triangles)} triangles; largest |sum - 1| over the image: "
      f"{np.abs(total - 1).max():.1e}")

corner_v, corner_u = np.mgrid[-0.5:SIZE, -0.5:SIZE]
corner_x, corner_y = to_plane(corner_u, corner_v)
fig, axes = plt.subplots(1, 2, figsize=(9, 4.4), layout="constrained")
tiles = axes[0].pcolormesh(corner_x, corner_y, np.zeros(frame.shape))
tiles.set_array(None)  # colours of our own, not a colour map
tiles.set_facecolor(colour.reshape(-1, 3))
for triangle in triangles:
    axes[0].fill(triangle[:, 0], triangle[:, 1], fill=False, edgecolor="white", lw=0.5)
axes[0].set_title("each pixel: the tiles' colours weighted by coverage", fontsize=9)
mesh = axes[1].pcolormesh(corner_x, corner_y, total - 1, cmap="RdBu_r", vmin=-1e-15, vmax=1e-15)
axes[1].set_title("sum of the coverages - 1", fontsize=9)
fig.colorbar(mesh, ax=axes[1], shrink=0.8)
for ax in axes:
    ax.set(aspect="equal", xlim=(-1.1, 1.1), ylim=(-1.1, 1.1))
plt.show()
