"""
A cluster with lirvek.dask
==========================

:mod:`lirvek.dask` (the ``dask`` extra: ``pip install '.[dask]'``) gives lazy dask arrays:
the frame and the shape go into the graph once, and the worker that runs a
chunk draws that window of the frame, so every chunk holds the same bits as
the same pixels of the single-machine result.  Here two worker processes on
this machine and an image of 8192 x 8192 pixels in 16 chunks; pointed at a
real cluster's scheduler (``Client("tcp://...")``) the same code draws
images of billions of pixels, each worker holding a few chunks at a time.
"""

import matplotlib.pyplot as plt
from distributed import Client, LocalCluster

import lirvek
import lirvek.dask

side = 8192
step = 2.2 / side
frame = lirvek.PixelFrame.from_affine((side, side), origin=(-1.1 + step / 2, -1.1 + step / 2),
                                      jacobian=((step, 0.0), (0.0, step)))
vane = lirvek.Strut((((-0.005, 0.0), (1.0, 0.0)), ((0.005, 0.0), (1.0, 0.0))), length=2.2)
pupil = (lirvek.Disc((0.0, 0.0), 1.0) - lirvek.Disc((0.0, 0.0), 0.3) - vane).clip(0.0, 1.0)
pupil = pupil * lirvek.HalfPlane(anchor=(0.8, 0.0), side=(-1.0, 0.0))

# One single-threaded worker process per core (two here), on the loopback only.
with (LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1",
                   dashboard_address=None, silence_logs=40) as cluster,
      Client(cluster)):
    image = lirvek.dask.render(pupil, frame, chunks=2048)  # lazy: 16 chunks
    area = image.sum() * step**2  # reduced chunk by chunk, never held whole
    preview = image[::64, ::64]  # a small view, computed with the area
    area, preview = area.compute(), preview.compute()
print(f"{image.npartitions} chunks; area {float(area):.6f}")

plt.figure(figsize=(4, 4))
plt.imshow(preview, cmap="gray", origin="lower", extent=(-1.1, 1.1, -1.1, 1.1))
plt.title("every 64th pixel", fontsize=9)
plt.show()
