"""
Zonal statistics over a raster
==============================

The mean, minimum and maximum of a north-up raster over each of a set of
polygons (the Voronoi cells of random points, clipped to the raster), each
pixel weighted by the exact fraction of it inside the polygon.  The frame
comes from the raster's affine transform, as rasterio gives it
(``dataset.transform``), so the polygons are in the raster's own
coordinates; ``nodata`` pixels are left out.
"""

import matplotlib.pyplot as plt
import numpy as np
import shapely
from affine import Affine

import lirvek

rng = np.random.default_rng(3)
rows, cols = 300, 400
# 30 m pixels, upper-left corner at (500000, 4200000), rows running south
transform = Affine(30.0, 0.0, 500_000.0, 0.0, -30.0, 4_200_000.0)
frame = lirvek.PixelFrame.from_transform((rows, cols), transform)

# A smooth "elevation" with a hole of missing data.
x, y = frame.x, frame.y
raster = (1000 + 200 * np.sin((x - 500_000) / 2500) * np.cos((y - 4_195_000) / 1800)).astype(np.float32)
raster[120:150, 180:230] = -9999.0

west, north = transform * (0, 0)
east, south = transform * (cols, rows)
bounds = shapely.box(west, south, east, north)
points = shapely.MultiPoint(rng.uniform((west, south), (east, north), size=(25, 2)))
zones = [cell.intersection(bounds) for cell in shapely.voronoi_polygons(points, extend_to=bounds).geoms]

table = lirvek.measure(raster, zones, frame, stats=("mean", "min", "max", "coverage"), nodata=-9999.0)
for k in range(3):
    print(f"zone {k}: mean {table['mean'][k]:.2f}, min {table['min'][k]:.2f}, "
          f"max {table['max'][k]:.2f}, {table['coverage'][k]:.3f} pixels")

fig, (left, right) = plt.subplots(1, 2, figsize=(10, 4), layout="constrained")
extent = (west, east, south, north)
left.imshow(np.ma.masked_equal(raster, -9999.0), extent=extent, cmap="terrain")
left.set_title("raster (the hole is nodata)")
for zone, mean in zip(zones, table["mean"]):
    xs, ys = zone.exterior.xy
    left.plot(xs, ys, color="k", lw=0.5)
    right.fill(xs, ys, color=plt.cm.terrain((mean - 800) / 400), ec="k", lw=0.5)
right.set(xlim=(west, east), ylim=(south, north), aspect="equal", title="mean of each zone")
left.set_aspect("equal")
plt.show()
