"""The plot of a whole run: the array forms' throughput against pixels (with
the streaming limit, numpy, the scalar loops and photutils), and the polygon
mask's against grid points with its peers.
"""

from . import peers


def plot(res, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    fig, (ax1, ax2) = plt.subplots(1, 2, figsize=(13, 6.5))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for i, form in enumerate(dict.fromkeys(r["form"] for r in res["forms"])):
        rs = [r for r in res["forms"] if r["form"] == form]
        n = [r["n"] for r in rs]
        c = colours[i % len(colours)]
        ax1.plot(n, [r["n"] / r["ours_s"] / 1e6 for r in rs], "o-", color=c, label=form)
        ax1.plot(n, [r["n"] / r["stream_s"] / 1e6 for r in rs], ":", color=c)
        rn = [r for r in rs if r["numpy_s"]]
        ax1.plot([r["n"] for r in rn], [r["n"] / r["numpy_s"] / 1e6 for r in rn], "x--", color=c)
        sc = [r for r in res["targets"]["rows"] if r["form"] == form and "scalar" in r["targets"]]
        ax1.plot([r["n"] for r in sc], [r["n"] / r["targets"]["scalar"] / 1e6 for r in sc],
                 "+", color=c, ms=12, mew=2)
    d = [r for r in res["disc_grid"] if "photutils_s" in r]
    if d:
        ax1.plot([r["n"] for r in d], [r["n"] / r["photutils_s"] / 1e6 for r in d], "s-.",
                 color="k", label="photutils disc (plain grid)")
    ax1.plot([], [], "k:", label="stream (memory limit)")
    ax1.plot([], [], "kx--", label="numpy implementation")
    ax1.plot([], [], "k+", ms=12, mew=2, label="scalar loops")
    ax1.set(xscale="log", yscale="log", xlabel="pixels", ylabel="Mpixels / s",
            title="Array forms (solid: _lirvek)")
    ax1.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=3)
    ax1.grid(True, which="both", alpha=0.3)

    nvert = max(v for v in res["config"]["vertices"] if v <= 1000)
    rs = [r for r in res["polygons"] if r["vertices"] == nvert]
    pts = [r["grid"] ** 2 for r in rs]
    ax2.plot(pts, [p / r["ours_s"] / 1e6 for p, r in zip(pts, rs)], "o-", lw=2, label="_lirvek")
    ax2.plot(pts, [p / r["fill_s"] / 1e6 for p, r in zip(pts, rs)], "k:", label="fill (memory limit)")
    for name in peers.POLYGON:
        q = [(p, r["peers"][name]["s"]) for p, r in zip(pts, rs) if "s" in r["peers"].get(name, {})]
        if q:
            ax2.plot([a for a, _ in q], [a / t / 1e6 for a, t in q], "x--", label=name)
    ax2.set(xscale="log", yscale="log", xlabel="grid points", ylabel="Mpoints / s",
            title=f"Polygon mask, {nvert} vertices")
    ax2.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=3)
    ax2.grid(True, which="both", alpha=0.3)
    fig.suptitle(f"lirvek benchmark ({res['meta']['preset']}, {res['meta']['date']}), "
                 "median of repetitions")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True
