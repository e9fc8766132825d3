"""
Aperture photometry
===================

The flux of every star of an image in one call: exact circular apertures
(:class:`lirvek.Discs`, one radius for all) give each star's sum, and an
annulus about each star its local background, the coverage-weighted mean of
the sky ring.  Nothing of the image's size is drawn.  Positions are (x, y)
= (column, row) of pixel centres, as photutils takes them.
"""

import matplotlib.pyplot as plt
import numpy as np

import lirvek

rng = np.random.default_rng(7)
shape = (256, 256)
sky, sigma = 20.0, 1.6

# A star field: Gaussian stars of known flux on a flat sky with noise, on a
# jittered grid so that no star falls into another's background ring.
grid = np.stack(np.meshgrid(np.arange(6), np.arange(6)), axis=-1).reshape(-1, 2)
positions = 28 + 40 * grid + rng.uniform(-8, 8, size=grid.shape)
fluxes = rng.uniform(500, 5000, size=len(positions))
rows, cols = np.mgrid[0:shape[0], 0:shape[1]]
image = np.full(shape, sky)
for (x, y), f in zip(positions, fluxes):
    image += f / (2 * np.pi * sigma**2) * np.exp(-((cols - x) ** 2 + (rows - y) ** 2) / (2 * sigma**2))
image = (image + rng.normal(0, 1.0, shape)).astype(np.float32)

frame = lirvek.PixelFrame.from_affine(shape)       # centre of pixel (row, col) at x = col, y = row
apertures = lirvek.Discs(positions, 5.0)           # exact coverage by default
rings = [lirvek.Annulus((x, y), inner=8.0, outer=11.0) for x, y in positions]

inside = lirvek.measure(image, apertures, frame, stats=("sum", "coverage"))
background = lirvek.measure(image, rings, frame, stats=("mean",))["mean"]
flux = inside["sum"] - background * inside["coverage"]

# A Gaussian star puts 1 - exp(-r^2 / 2 sigma^2) of its flux within r of its centre.
enclosed = 1 - np.exp(-(5.0 / sigma) ** 2 / 2)
print(f"median measured / true flux: {np.median(flux / (fluxes * enclosed)):.4f}")
print(f"background: {np.median(background):.2f} (sky {sky})")

fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4.6), layout="constrained")
left.imshow(image, cmap="gray", vmin=sky - 3, vmax=sky + 40)
for x, y in positions:
    left.add_patch(plt.Circle((x, y), 5.0, fill=False, color="tab:orange", lw=0.8))
    left.add_patch(plt.Circle((x, y), 11.0, fill=False, color="tab:blue", lw=0.5, ls=":"))
left.set_title("apertures (orange) and background rings (blue)")
right.scatter(fluxes * enclosed, flux, s=12)
right.axline((0, 0), slope=1, color="gray", lw=0.8)
right.set(xlabel="true flux inside the aperture", ylabel="measured, background subtracted",
          title=f"{len(positions)} stars, one call each for apertures and rings")
plt.show()
