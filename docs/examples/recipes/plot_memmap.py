"""
An image larger than memory, into a memmap
==========================================

``out=`` can be a :class:`numpy.memmap`: lirvek then writes the image band
by band and lets each band's pages go once written, so an image far larger
than memory goes to disk with little resident memory.  Here a float32
image of 4096 x 4096 pixels (64 MiB); the same lines with ``side = 65536``
write a 16 GiB file while the process stays near 0.1 GiB.  Reading it back
goes band by band too.
"""

import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np

import lirvek

side = 4096
step = 2.2 / side
frame = lirvek.PixelFrame.from_affine((side, side), origin=(-1.1 + step / 2, -1.1 + step / 2),
                                      jacobian=((step, 0.0), (0.0, step)))
vane = lirvek.Strut((((-0.005, 0.0), (1.0, 0.0)), ((0.005, 0.0), (1.0, 0.0))), length=2.2)
pupil = (lirvek.Disc((0.0, 0.0), 1.0) - lirvek.Disc((0.0, 0.0), 0.3) - vane).clip(0.0, 1.0)

with tempfile.TemporaryDirectory() as folder:
    path = Path(folder) / "pupil.f32"
    image = np.memmap(path, dtype=np.float32, mode="w+", shape=frame.shape)
    lirvek.render(pupil, frame, out=image)
    image.flush()
    del image

    # Open it again, read only, and reduce it 512 rows at a time.
    image = np.memmap(path, dtype=np.float32, mode="r", shape=(side, side))
    area = sum(float(image[r:r + 512].sum(dtype=np.float64))
               for r in range(0, side, 512)) * step**2
    print(f"{path.stat().st_size / 2**20:.0f} MiB on disk, area {area:.6f}")
    preview = np.array(image[::16, ::16])
    del image

plt.figure(figsize=(4, 4))
plt.imshow(preview, cmap="gray", origin="lower", extent=(-1.1, 1.1, -1.1, 1.1))
plt.title("every 16th pixel of the file", fontsize=9)
plt.show()
