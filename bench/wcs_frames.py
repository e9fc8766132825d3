"""A sky image's frame from its WCS against the mapping a user would
otherwise write: the time to make the frame and to render an exact disc.

    python -m bench.wcs_frames [--side 2048] [--threads 1 5] [--repeats 5]

(in the test or bench environment: astropy is needed).
"""

import argparse
import time
import warnings

import numpy as np

import lirvek

PIXEL = 0.05  # arcseconds
RADIUS = 20.0  # arcseconds


def tan_sip(side, order):
    """A TAN header over side² pixels of PIXEL", with SIP terms of `order`
    moving the corners by a few pixels per order."""
    from astropy.io import fits
    from astropy.wcs import WCS
    h = fits.Header()
    h["NAXIS"], h["NAXIS1"], h["NAXIS2"] = 2, side, side
    suffix = "-SIP" if order else ""
    h["CTYPE1"], h["CTYPE2"] = "RA---TAN" + suffix, "DEC--TAN" + suffix
    h["CRPIX1"], h["CRPIX2"] = side / 2 + 0.3, side / 2 - 0.2
    h["CRVAL1"], h["CRVAL2"] = 150.1, 2.2
    h["CD1_1"], h["CD1_2"], h["CD2_1"], h["CD2_2"] = -PIXEL / 3600, 0.0, 0.0, PIXEL / 3600
    rng = np.random.default_rng(1)
    if order:
        h["A_ORDER"] = h["B_ORDER"] = order
        half = side / 2
        for p in range(order + 1):
            for q in range(order + 1 - p):
                if p + q >= 2:
                    h[f"A_{p}_{q}"] = rng.normal() * 3.0 / half ** (p + q - 1)
                    h[f"B_{p}_{q}"] = rng.normal() * 3.0 / half ** (p + q - 1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return WCS(h)


def best(call, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def measure(side=2048, threads=(1, 5), repeats=5):
    """Rows (name, make seconds or None, {threads: render seconds})."""
    rows = []
    for order in (0, 3, 5):
        wcs = tan_sip(side, order)
        make = best(lambda: lirvek.PixelFrame.from_wcs(wcs, units="arcsec"), repeats)
        frame = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
        disc = lirvek.Disc(frame.plane_coordinates(wcs.pixel_to_world(side / 2, side / 2)),
                           RADIUS, exact=True)
        name = f"from_wcs, TAN-SIP order {order}" if order else "from_wcs, TAN (affine)"
        rows.append((name, make, {n: best(lambda: lirvek.render(disc, frame, threads=n),
                                          repeats) for n in threads}))
    wcs = tan_sip(side, 3)
    mapping = lirvek.PixelFrame.from_mapping((side, side),
                                             lambda u, v: wcs.wcs_pix2world(u, v, 0))
    centre = wcs.wcs_pix2world([[side / 2, side / 2]], 0)[0]
    disc = lirvek.Disc(tuple(centre), RADIUS / 3600, exact=True)  # degrees of RA and Dec
    rows.append(("from_mapping(wcs.wcs_pix2world), SIP order 3", None,
                 {n: best(lambda: lirvek.render(disc, mapping, threads=n), 1) for n in threads}))
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--side", type=int, default=2048)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 5])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args(argv)
    rows = measure(args.side, tuple(args.threads), args.repeats)
    print(f"exact disc of {RADIUS}\" on {args.side}² pixels of {PIXEL}\", best of {args.repeats}")
    print("| frame | make the frame | " + " | ".join(f"render, threads={n}" for n in args.threads)
          + " |")
    for name, make, renders in rows:
        made = "—" if make is None else f"{make * 1e3:.1f} ms"
        print(f"| {name} | {made} | " + " | ".join(f"{t * 1e3:.1f} ms" for t in renders.values())
              + " |")
    return rows


if __name__ == "__main__":
    main()
