"""
An anti-aliased drawing saved as PNG
====================================

Render a shape, scale its coverage to 8-bit grey levels and write it with
Pillow (``pip install pillow``, or lirvek's ``demo`` extra).  Row 0 of a
lirvek image is v = 0; with the frame below, y grows with v, so the rows
are flipped to put y up in the picture, as a reader expects.
"""

import math
import tempfile
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
from PIL import Image

import lirvek

# 200 x 200 pixels over the square [-1, 1]^2 of the plane, y growing with the row.
side = 200
step = 2.0 / side
frame = lirvek.PixelFrame.from_affine((side, side), origin=(-1 + step / 2, -1 + step / 2),
                                      jacobian=((step, 0.0), (0.0, step)))

# A cog: a disc with teeth (a polygon), less a bore and a keyway.
teeth = 12
angles = np.linspace(0.0, 2 * math.pi, 4 * teeth, endpoint=False)
radii = np.where(np.arange(4 * teeth) % 4 < 2, 0.9, 0.72)
outline = np.column_stack([radii * np.cos(angles), radii * np.sin(angles)])
keyway = lirvek.Strut((((-0.06, 0.0), (1.0, 0.0)), ((0.06, 0.0), (1.0, 0.0))), length=0.6)
cog = (lirvek.Polygon(outline) - lirvek.Disc((0.0, 0.0), 0.3, exact=True) - keyway).clip(0.0, 1.0)

coverage = lirvek.render(cog, frame)
grey = np.rint(coverage[::-1] * 255).astype(np.uint8)  # y up: the last row first

with tempfile.TemporaryDirectory() as folder:
    path = Path(folder) / "cog.png"
    Image.fromarray(grey).save(path)
    print(f"wrote {path.name}: {path.stat().st_size} bytes, {grey.shape[1]} x {grey.shape[0]}")
    # Read back, the picture is the coverage to within the 8-bit rounding.
    back = np.asarray(Image.open(path))
print("largest difference from the coverage:", np.abs(back / 255 - coverage[::-1]).max())
plt.figure(figsize=(4, 4))
plt.imshow(back, cmap="gray")
plt.axis("off")
plt.show()
