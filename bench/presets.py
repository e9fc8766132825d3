"""What each preset measures (sizes, repetitions, time budgets), and the
sizes the goals are read at.  Imports nothing, so that any section run alone
(python -m bench.overheads on a free-threaded interpreter among them) reads
the same presets as the whole run.
"""

PRESETS = {
    # sides of the square images (1e3 .. 1e7 pixels); numpy is timed up to
    # numpy_max pixels, as one call beyond takes seconds.  Polygon peers are
    # skipped where their predicted time per mask exceeds peer_cap seconds,
    # except the cases named in `must` (which the goals need).  every_target:
    # measure each instruction set at the headline size, not only the best
    # and the scalar loops.
    "full": dict(sides=[32, 100, 316, 1000, 2048, 3162], numpy_max=2048 ** 2,
                 repeats=7, budget=3.0,
                 grids=[256, 1024, 2048, 4096], vertices=[4, 10, 100, 1000, 10000],
                 rows_nx=1024, rows=[256, 512, 1024, 2048, 4096], rows_vertices=1000,
                 peer_cap=1.0, must=[("skimage polygon2mask", 2048, 1000)], every_target=True,
                 engine_side=2048, thread_counts=[1, 2, 4, 8, 16], rss_side=16384,
                 memmap_side=65536,
                 cluster_side=65536, cluster_chunk=4096, cluster_workers=None,
                 cluster_repeats=3, cluster_budget=120.0,
                 measure=(4096, 10000, 1000, (100, 1000, 10000))),
    "quick": dict(sides=[32, 316, 2048], numpy_max=2048 ** 2, repeats=5, budget=1.0,
                  grids=[256, 2048], vertices=[4, 10, 1000],
                  rows_nx=1024, rows=[256, 1024, 4096], rows_vertices=1000,
                  peer_cap=0.5, must=[], every_target=False,
                  engine_side=2048, thread_counts=[1, 2, 4, 8], rss_side=16384,
                  memmap_side=32768,
                  cluster_side=16384, cluster_chunk=4096, cluster_workers=None,
                  cluster_repeats=3, cluster_budget=30.0,
                  measure=(2048, 3000, 300, (100, 1000, 3000))),
    # seconds in all, for the test suite: exercises every path, measures nothing
    "smoke": dict(sides=[8, 24], numpy_max=24 ** 2, repeats=1, budget=0.05,
                  grids=[16, 32], vertices=[4, 10],
                  rows_nx=16, rows=[8, 16], rows_vertices=10,
                  peer_cap=0.05, must=[], every_target=False,
                  engine_side=64, thread_counts=[1, 2], rss_side=64, memmap_side=64,
                  cluster_side=256, cluster_chunk=64, cluster_workers=2,
                  cluster_repeats=1, cluster_budget=0.05,
                  measure=(96, 20, 6, (5, 20))),
}
HEADLINE_SIDE = 2048  # 4.2 million pixels
HEADLINE_GRID = 2048
WRAPPER_PIXELS = 10 ** 6

# Every goal is measured again in a process of its own on this target (an
# AVX-512 machine then shows what an AVX2 machine will see).
SECOND_TARGET = "avx2"


def headline_side(cfg):
    return max(s for s in cfg["sides"] if s <= HEADLINE_SIDE)
