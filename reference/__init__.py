"""The references the tests and the benchmark hold lirvek to, independent
of its kernels' methods (importable from the repository's root):

- `numpy_kernels`: the coverage kernels written again as whole-array numpy,
  held to the module bit for bit; the comparison of results; points spread
  over a pixel; the polygon mask by the even-odd rule;
- `clipped_pixel`: a pixel's parallelogram clipped by half-planes, its
  area in floats or exactly in Fractions;
- `rational_polygon`: exact polygon coverage in rational arithmetic;
- `mpmath_pixel`: one pixel's coverage by a disc, a strut or a half-plane,
  integrated in mpmath;
- `mpmath_figures`: the same for an ellipse and a half-disc, and a
  rectangle's in rational arithmetic.

Nothing here imports lirvek's package or the benchmark.
"""
