"""Frames from rasters and sky images measured against the tools users
compare with: a zonal mean against exactextract's on a GeoTIFF, and sky
aperture photometry against photutils' SkyCircularAperture.  The peers
are in the benchmark's environment (make bench's group), not the tests':
tools/env --group bench python -m pytest tests/test_georeferenced_peers.py"""

import math

import numpy as np
import pytest

import lirvek


def star(cx, cy, r, points=7):
    """A star polygon of `points` spikes, its inner vertices at r / 2.5."""
    t = 0.3 + math.pi * np.arange(2 * points) / points
    radii = np.where(np.arange(2 * points) % 2, r / 2.5, r)
    return list(zip(cx + radii * np.cos(t), cy + radii * np.sin(t)))


def test_zonal_means_agree_with_exactextract_on_a_geotiff():
    exactextract = pytest.importorskip("exactextract")
    rasterio = pytest.importorskip("rasterio")
    shapely = pytest.importorskip("shapely")
    from rasterio.io import MemoryFile

    # A north-up UTM-like raster of 30 m pixels, a smooth field with noise.
    rows, cols = 200, 300
    transform = rasterio.transform.Affine(30.0, 0.0, 499980.0, 0.0, -30.0, 4100040.0)
    rng = np.random.default_rng(5)
    j, k = np.mgrid[0:rows, 0:cols]
    values = 100 + 20 * np.sin(k / 17.0) * np.cos(j / 23.0) + rng.normal(0, 1, (rows, cols))
    x0, y0 = transform.c, transform.f
    fields = [shapely.Polygon(star(x0 + 4000, y0 - 3000, 1500)),
              shapely.box(x0 + 500.5, y0 - 5500.25, x0 + 8000.75, y0 - 4100.5).difference(
                  shapely.Point(x0 + 4000, y0 - 4800).buffer(400)),
              shapely.Point(x0 + 7000, y0 - 2000).buffer(700.3, quad_segs=64)]
    features = [{"type": "Feature", "properties": {"id": i},
                 "geometry": shapely.geometry.mapping(f)} for i, f in enumerate(fields)]
    with MemoryFile() as memory:
        with memory.open(driver="GTiff", width=cols, height=rows, count=1, dtype="float64",
                         transform=transform, crs="EPSG:32633") as raster:
            raster.write(values, 1)
        with memory.open() as raster:
            theirs = exactextract.exact_extract(raster, features, "mean")
            frame = lirvek.PixelFrame.from_transform(raster.shape, raster.transform)
            data = raster.read(1)
    assert all(f.is_valid for f in fields)
    for feature, found in zip(features, theirs):
        weight = lirvek.polygon(frame, feature)
        ours = float((weight * data).sum() / weight.sum())
        # Both weigh each pixel by its exact coverage; exactextract keeps
        # the fractions in float32, those of the pixels the outline crosses
        # each within 2**-24 of its value, which moves the mean by at most
        # sum(2**-24 w |v - mean|) / sum(w) over them.
        crossed = weight < 1
        error = float((2.0 ** -24 * weight * np.abs(data - ours))[crossed].sum() / weight.sum())
        assert abs(ours - found["properties"]["mean"]) <= error + 1e-14 * abs(ours)


def tan_sip_wcs(shape):
    """A TAN-SIP header of 0.05" pixels whose SIP terms move the image's
    corners by tens of pixels."""
    wcs_module = pytest.importorskip("astropy.wcs")
    fits = pytest.importorskip("astropy.io.fits")
    h = fits.Header()
    h["NAXIS"], h["NAXIS1"], h["NAXIS2"] = 2, shape[1], shape[0]
    h["CTYPE1"], h["CTYPE2"] = "RA---TAN-SIP", "DEC--TAN-SIP"
    h["CRPIX1"], h["CRPIX2"] = shape[1] / 2 + 0.3, shape[0] / 2 - 0.2
    h["CRVAL1"], h["CRVAL2"] = 150.1, 2.2
    s, a = 0.05 / 3600, math.radians(20.0)
    h["CD1_1"], h["CD1_2"], h["CD2_1"], h["CD2_2"] = (-s * math.cos(a), s * math.sin(a),
                                                      s * math.sin(a), s * math.cos(a))
    h["A_ORDER"] = h["B_ORDER"] = 3
    h["A_2_0"], h["A_0_2"], h["A_1_1"], h["A_3_0"] = 2e-5, -1e-5, 1.5e-5, 4e-9
    h["B_2_0"], h["B_0_2"], h["B_1_1"], h["B_0_3"] = -1e-5, 2.5e-5, -2e-5, 3e-9
    return wcs_module.WCS(h)


def test_sky_apertures_agree_with_photutils_within_its_local_linear_error():
    photutils = pytest.importorskip("photutils.aperture")
    units = pytest.importorskip("astropy.units")
    SkyCoord = pytest.importorskip("astropy.coordinates").SkyCoord
    shape = (400, 400)
    wcs = tan_sip_wcs(shape)
    rng = np.random.default_rng(7)
    image = rng.uniform(0.5, 1.5, shape)  # flux per pixel: the sums weigh every pixel
    frame = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
    radius = 2.0  # arcseconds: 40 pixels
    for u, v in [(200.0, 200.0), (60.5, 330.2), (350.0, 40.0)]:
        star = wcs.pixel_to_world(u, v)
        ours = float((lirvek.render(lirvek.Disc(frame.plane_coordinates(star), radius,
                                                exact=True), frame) * image).sum())
        sky = photutils.SkyCircularAperture(star, radius * units.arcsec)
        theirs = float(photutils.aperture_photometry(image, sky, wcs=wcs,
                                                     method="exact")["aperture_sum"][0])
        # photutils draws the circle in pixels, of the pixel scale at the
        # star: the distortion's change across the aperture, and the pixels'
        # shape, are its local-linear error.  The true aperture's pixel
        # outline, through astropy's inverse map, measures it here.
        t = np.linspace(0, 2 * math.pi, 32768, endpoint=False)
        ring = star.directional_offset_by(t * units.rad, radius * units.arcsec)
        px, py = wcs.world_to_pixel(ring)
        pixels = lirvek.PixelFrame.from_affine(shape)
        truth = float((lirvek.polygon(pixels, np.column_stack([px, py])) * image).sum())
        # (32768 vertices: 3e-5 pixel areas short of the outline.)
        local_linear = abs(theirs - truth)
        assert abs(ours - truth) <= 1e-3 * local_linear, (u, v)
        exact = float((lirvek.render(frame.sky_circle(star, radius), frame) * image).sum())
        assert abs(exact - truth) <= 1e-3 * local_linear, (u, v)
        assert abs(ours - theirs) <= 1.001 * local_linear, (u, v)
