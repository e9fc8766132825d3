"""PixelFrame.from_wcs against astropy on every pixel centre (TAN and
TAN-SIP of orders 2 to 5), plane_coordinates against astropy's projection,
the stated bound on sky circles, and the WCS forms refused."""

import math
import pickle

import numpy as np
import pytest

import lirvek

astropy_wcs = pytest.importorskip("astropy.wcs")
fits = pytest.importorskip("astropy.io.fits")
units = pytest.importorskip("astropy.units")
coordinates = pytest.importorskip("astropy.coordinates")
WCS, SkyCoord = astropy_wcs.WCS, coordinates.SkyCoord
# astropy's notes on the headers made here (NAXIS 0, TPV read as TAN)
pytestmark = pytest.mark.filterwarnings("ignore::astropy.wcs.FITSFixedWarning")

SHAPE = (64, 96)
SCALE = 0.1 / 3600  # degrees per pixel


def header(order=0, *, crpix=(40.3, 25.7), crval=(150.1, 2.2), angle=0.3, seed=0,
           ctype=("RA---TAN", "DEC--TAN"), pc=False, **cards):
    """A TAN header over SHAPE, rotated by `angle`, with SIP A and B of
    `order` whose terms reach a few pixels at the image's edges."""
    h = fits.Header()
    h["NAXIS"], h["NAXIS1"], h["NAXIS2"] = 2, SHAPE[1], SHAPE[0]
    suffix = "-SIP" if order else ""
    h["CTYPE1"], h["CTYPE2"] = ctype[0] + suffix, ctype[1] + suffix
    h["CRPIX1"], h["CRPIX2"] = crpix
    h["CRVAL1"], h["CRVAL2"] = crval
    c, s = math.cos(angle), math.sin(angle)
    if pc:  # PC and CDELT, rectangular pixels
        h["CDELT1"], h["CDELT2"] = -SCALE, 1.3 * SCALE
        h["PC1_1"], h["PC1_2"], h["PC2_1"], h["PC2_2"] = c, s, -s, c
    else:
        h["CD1_1"], h["CD1_2"], h["CD2_1"], h["CD2_2"] = -SCALE * c, SCALE * s, SCALE * s, SCALE * c
    rng = np.random.default_rng(seed)
    if order:
        h["A_ORDER"] = h["B_ORDER"] = order
        for p in range(order + 1):
            for q in range(order + 1 - p):
                if p + q >= 2:
                    h[f"A_{p}_{q}"] = rng.normal() * 3.0 / 60.0 ** (p + q)
                    h[f"B_{p}_{q}"] = rng.normal() * 3.0 / 60.0 ** (p + q)
    for key, value in cards.items():
        h[key] = value
    return h


def astropy_plane(wcs, u, v):
    """Intermediate world coordinates by astropy: SIP's focal-plane offsets
    from CRPIX, then wcslib's linear transformation.  Both are called in
    1-based pixels, since astropy's p2s shifts imgcrd too by the origin it
    is given, and sip_pix2foc returns offsets from CRPIX, not positions."""
    pix = np.column_stack([u.ravel(), v.ravel()]) + 1.0
    foc = wcs.sip_pix2foc(pix, 1) + wcs.wcs.crpix if wcs.sip is not None else pix
    return wcs.wcs.p2s(foc, 1)["imgcrd"].T.reshape(2, *u.shape)


HEADERS = {
    "TAN CD": header(),
    "TAN PC CDELT": header(pc=True),
    "TAN CROTA2": header(angle=0.0, CROTA2=30.0, CDELT1=-SCALE, CDELT2=SCALE),
    **{f"TAN-SIP order {n}": header(n, seed=n) for n in (2, 3, 4, 5)},
    "TAN-SIP order 3 PC": header(3, pc=True, crpix=(-20.5, 80.0)),
    "TAN-SIP swapped axes": header(2, ctype=("DEC--TAN", "RA---TAN"), crval=(2.2, 150.1)),
}


@pytest.mark.parametrize("name", HEADERS)
def test_every_pixel_centre_where_astropy_puts_it(name):
    wcs = WCS(HEADERS[name])
    frame = lirvek.PixelFrame.from_wcs(wcs)
    assert frame.kind == ("polynomial" if wcs.sip else "affine") and frame.shape == SHAPE
    v, u = np.mgrid[0:SHAPE[0], 0:SHAPE[1]].astype(float)
    want_x, want_y = astropy_plane(wcs, u, v)
    scale = math.sqrt(abs(np.linalg.det(wcs.pixel_scale_matrix)))
    assert np.abs(frame.x - want_x).max() <= 1e-9 * scale, name
    assert np.abs(frame.y - want_y).max() <= 1e-9 * scale, name
    # the Jacobian is the map's: central differences of astropy's, to their error
    h = 1e-3
    for got, (right, left) in [((frame.dxdu, frame.dydu), (astropy_plane(wcs, u + h, v),
                                                           astropy_plane(wcs, u - h, v))),
                               ((frame.dxdv, frame.dydv), (astropy_plane(wcs, u, v + h),
                                                           astropy_plane(wcs, u, v - h)))]:
        for component, plus, minus in zip(got, right, left):
            assert np.abs(component - (plus - minus) / (2 * h)).max() <= 1e-6 * scale, name
    arcsec = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
    assert np.abs(arcsec.x - 3600 * frame.x).max() <= 1e-9 * 3600 * scale


def test_without_sip_the_affine_frame_has_the_polynomials_bits():
    from lirvek import _wcs
    wcs = _wcs.checked(WCS(HEADERS["TAN PC CDELT"]), "deg")
    polynomial = lirvek.PixelFrame.from_polynomial(SHAPE, *_wcs.tangent_plane(wcs, SHAPE, "deg")[:2])
    affine = lirvek.PixelFrame.from_wcs(wcs)
    assert all(np.array_equal(a, b) for a, b in zip(affine.components(), polynomial.components()))


def test_sip_of_order_five_is_a_polynomial_of_degree_five():
    frame = lirvek.PixelFrame.from_wcs(WCS(HEADERS["TAN-SIP order 5"]))
    x_coeffs = frame._description()[3][0]
    assert x_coeffs.shape == (6, 6)
    assert all(x_coeffs[p, q] == 0 for p in range(6) for q in range(6) if p + q > 5)


def test_shape_given_or_from_the_wcs_and_the_frame_pickles():
    wcs = WCS(HEADERS["TAN-SIP order 2"])
    part = lirvek.PixelFrame.from_wcs(wcs, (10, 20))
    whole = lirvek.PixelFrame.from_wcs(wcs)
    assert part.shape == (10, 20) and np.array_equal(part.x, whole.x[:10, :20])
    again = pickle.loads(pickle.dumps(whole[5:9, 3:7]))
    c = SkyCoord(150.1 * units.deg, 2.2 * units.deg)
    assert again.plane_coordinates(c) == whole.plane_coordinates(c)
    bare = header()
    del bare["NAXIS1"], bare["NAXIS2"]
    bare["NAXIS"] = 0
    with pytest.raises(ValueError, match=r"shape: the WCS gives no image size"):
        lirvek.PixelFrame.from_wcs(WCS(bare))
    assert lirvek.PixelFrame.from_wcs(WCS(bare), shape=(3, 4)).shape == (3, 4)


def sky_around(wcs, count=200, spread=0.05, seed=3):
    """Positions within `spread` degrees of the tangent point, in ICRS."""
    rng = np.random.default_rng(seed)
    frame = astropy_wcs.utils.wcs_to_celestial_frame(wcs)
    lon, lat = wcs.wcs.crval[wcs.wcs.lng], wcs.wcs.crval[wcs.wcs.lat]
    centre = SkyCoord(lon * units.deg, lat * units.deg, frame=frame)
    return centre.directional_offset_by(rng.uniform(0, 360, count) * units.deg,
                                        rng.uniform(0, spread, count) * units.deg).icrs


# Sky positions in degrees are themselves known to an ulp of 360 degrees.
SKY_ULP = np.spacing(360.0)


PROJECTIONS = {
    "default LONPOLE": header(),
    "LONPOLE 170": header(LONPOLE=170.0),
    "near the pole": header(crval=(20.0, 89.9)),
    "at the pole": header(crval=(20.0, 90.0)),
    "swapped axes": header(ctype=("DEC--TAN", "RA---TAN"), crval=(2.2, 150.1)),
    "FK5 J2000": header(RADESYS="FK5", EQUINOX=2000.0),
    "galactic": header(ctype=("GLON-TAN", "GLAT-TAN"), crval=(30.0, -5.0)),
}


@pytest.mark.parametrize("name", PROJECTIONS)
def test_plane_coordinates_are_astropys_projection(name):
    wcs = WCS(PROJECTIONS[name])
    frame = lirvek.PixelFrame.from_wcs(wcs)
    sky = sky_around(wcs)
    x, y = frame.plane_coordinates(sky)
    native = sky.transform_to(astropy_wcs.utils.wcs_to_celestial_frame(wcs)).spherical
    world = np.zeros((len(sky), 2))
    world[:, wcs.wcs.lng], world[:, wcs.wcs.lat] = native.lon.deg, native.lat.deg
    want = wcs.wcs.s2p(world, 1)["imgcrd"]  # 1: astropy shifts imgcrd by origin - 1
    tol = 1e-9 * SCALE + 2 * SKY_ULP
    assert np.abs(x - want[:, 0]).max() <= tol, name
    assert np.abs(y - want[:, 1]).max() <= tol, name
    # a pixel's sky position comes back to that pixel's centre, SIP or not
    frame = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
    one = frame.plane_coordinates(wcs.pixel_to_world(7, 5))
    assert isinstance(one[0], float)
    assert math.hypot(one[0] - frame.x[5, 7], one[1] - frame.y[5, 7]) <= 3600 * tol


def test_plane_coordinates_place_pixels_of_a_sip_frame():
    wcs = WCS(HEADERS["TAN-SIP order 4"])
    frame = lirvek.PixelFrame.from_wcs(wcs)
    v, u = np.mgrid[0:SHAPE[0]:7, 0:SHAPE[1]:9]
    x, y = frame.plane_coordinates(wcs.pixel_to_world(u, v))
    assert np.hypot(x - frame.x[v, u], y - frame.y[v, u]).max() <= 1e-9 * SCALE + 4 * SKY_ULP


def small_circle(centre_lon, centre_lat, radius, count=4096):
    """Points of the sky circle of angular radius `radius` (radians) about
    (lon, lat) (radians), exactly on it to rounding."""
    t = np.linspace(0.0, 2 * math.pi, count, endpoint=False)
    # the circle about the pole, then rotated to its centre
    z, r = math.cos(radius), math.sin(radius)
    p = np.stack([r * np.cos(t), r * np.sin(t), np.full_like(t, z)])
    tilt = math.pi / 2 - centre_lat
    rot_y = np.array([[math.cos(tilt), 0, math.sin(tilt)], [0, 1, 0],
                      [-math.sin(tilt), 0, math.cos(tilt)]])
    rot_z = np.array([[math.cos(centre_lon), -math.sin(centre_lon), 0],
                      [math.sin(centre_lon), math.cos(centre_lon), 0], [0, 0, 1]])
    x, y, zz = rot_z @ rot_y @ p
    return np.arctan2(y, x), np.arcsin(np.clip(zz, -1, 1))


# (distance of the circle's centre from the tangent point, radius), degrees
CIRCLES = [(0.0, 1.0), (0.05, 5 / 3600), (0.5, 10 / 3600), (2.0, 0.1),
           (10.0, 1.0), (30.0, 5.0)]


@pytest.mark.parametrize("theta, rho", CIRCLES)
def test_sky_circles_are_discs_within_the_stated_bound(theta, rho):
    wcs = WCS(header(crval=(150.1, 2.2)))
    frame = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
    # the circle's centre, theta from the tangent point along a slant
    centre = SkyCoord(150.1 * units.deg, 2.2 * units.deg).directional_offset_by(
        40 * units.deg, theta * units.deg)
    lon, lat = small_circle(centre.ra.rad, centre.dec.rad, math.radians(rho))
    x, y = frame.plane_coordinates(SkyCoord(lon * units.rad, lat * units.rad))
    cx, cy = frame.plane_coordinates(centre)
    r = rho * 3600  # the disc's radius, in the frame's units
    worst = np.abs(np.hypot(x - cx, y - cy) - r).max()
    bound = r * math.tan(math.radians(theta + rho)) ** 2
    assert 0.3 * bound <= worst <= bound + 4 * 3600 * SKY_ULP, (worst, bound)


def three_axes():
    h = header()
    h["NAXIS"], h["NAXIS3"], h["CTYPE3"], h["CRPIX3"], h["CRVAL3"], h["CDELT3"] = (
        3, 5, "FREQ", 1.0, 1.4e9, 1e6)
    return WCS(h)


def lookup_table():
    wcs = WCS(HEADERS["TAN-SIP order 2"])
    table = np.zeros((4, 4), np.float32)
    wcs.cpdis1 = astropy_wcs.DistortionLookupTable(table, (1.0, 1.0), (1.0, 1.0), (32.0, 32.0))
    return wcs


@pytest.mark.parametrize("make, words", [
    # wcslib reads TPV as TAN and a distortion it keeps to itself: the
    # polynomials then miss it at the image's corners
    (lambda: WCS(header(ctype=("RA---TPV", "DEC--TPV"), PV1_1=1.0, PV2_1=1.0, PV1_4=0.5)),
     "a distortion other than SIP"),
    (lambda: WCS(header(ctype=("RA---SIN", "DEC--SIN"))), "the projection SIN"),
    (lambda: WCS(header(ctype=("RA---ZEA", "DEC--ZEA"))), "the projection ZEA"),
    (lambda: WCS(header(ctype=("WAVE", "FREQ"))), r"axes \('WAVE', 'FREQ'\)"),
    (three_axes, r"axes \('RA---TAN', 'DEC--TAN', 'FREQ'\).*wcs.celestial"),
    (lambda: WCS(header(PV2_1=0.1)), "PV parameters"),
    (lookup_table, r"lookup-table distortion \(cpdis1"),
])
def test_unsupported_wcs_is_refused_naming_it(make, words):
    with pytest.raises(ValueError, match=f"from_wcs: .*{words}.*only a celestial TAN "
                                         "projection.*PixelFrame.from_mapping"):
        lirvek.PixelFrame.from_wcs(make(), shape=SHAPE)


def test_an_identity_tpv_is_tan_itself():
    plain = lirvek.PixelFrame.from_wcs(WCS(header(ctype=("RA---TPV", "DEC--TPV"), PV1_1=1.0,
                                                  PV2_1=1.0)))
    assert np.array_equal(plain.x, lirvek.PixelFrame.from_wcs(WCS(header())).x)


def test_a_distortion_the_polynomials_miss_is_refused():
    from lirvek import _wcs
    wcs = _wcs.checked(WCS(HEADERS["TAN-SIP order 3"]), "deg")
    cx, cy, _ = _wcs.tangent_plane(wcs, SHAPE, "deg")
    cx = cx.copy()
    cx[2, 1] += 1e-5 * SCALE  # 0.1 pixel at the far corner
    with pytest.raises(ValueError, match="a distortion other than SIP"):
        _wcs._check_against(wcs, cx, cy, SHAPE, "deg")


def test_bad_arguments_are_refused():
    wcs = WCS(HEADERS["TAN CD"])
    with pytest.raises(TypeError, match="wcs: expected an astropy.wcs.WCS, got dict"):
        lirvek.PixelFrame.from_wcs(dict(HEADERS["TAN CD"]))
    with pytest.raises(ValueError, match="units: expected 'deg' or 'arcsec', got 'rad'"):
        lirvek.PixelFrame.from_wcs(wcs, units="rad")
    with pytest.raises(TypeError, match="shape"):
        lirvek.PixelFrame.from_wcs(wcs, shape=(2.5, 3))
    frame = lirvek.PixelFrame.from_wcs(wcs)
    with pytest.raises(TypeError, match="skycoord: expected an astropy SkyCoord"):
        frame.plane_coordinates((150.1, 2.2))
    with pytest.raises(ValueError, match="skycoord: a position lies 90 degrees or more"):
        frame.plane_coordinates(SkyCoord([150.1, 330.1] * units.deg, [2.2, -2.2] * units.deg))
    with pytest.raises(ValueError, match="plane_coordinates: only a frame made by "
                                         "PixelFrame.from_wcs"):
        lirvek.PixelFrame.from_affine((2, 2)).plane_coordinates(SkyCoord(0, 0, unit="deg"))


@pytest.mark.parametrize("theta, rho", CIRCLES)
@pytest.mark.parametrize("axes", ["RA, Dec", "Dec, RA"])
def test_sky_circle_is_the_projected_circle(theta, rho, axes):
    swapped = axes == "Dec, RA"
    wcs = WCS(header(ctype=("DEC--TAN", "RA---TAN"), crval=(2.2, 150.1)) if swapped
              else header())
    frame = lirvek.PixelFrame.from_wcs(wcs, units="arcsec")
    centre = SkyCoord(150.1 * units.deg, 2.2 * units.deg).directional_offset_by(
        40 * units.deg, theta * units.deg)
    lon, lat = small_circle(centre.ra.rad, centre.dec.rad, math.radians(rho))
    x, y = frame.plane_coordinates(SkyCoord(lon * units.rad, lat * units.rad))
    ellipse = frame.sky_circle(centre, rho * 3600)
    (cx, cy), (a, b), angle = ellipse.centre, ellipse.semi_axes, ellipse.angle
    along = (x - cx) * math.cos(angle) + (y - cy) * math.sin(angle)
    across = -(x - cx) * math.sin(angle) + (y - cy) * math.cos(angle)
    # each point's distance from the ellipse, to first order
    off = np.abs(np.hypot(along / a, across / b) - 1) * b
    assert off.max() <= 1e-12 * a + 4 * 3600 * SKY_ULP, off.max()
    assert ellipse.exact and not frame.sky_circle(centre, 2.0, exact=False).exact


def test_sky_circle_refusals():
    frame = lirvek.PixelFrame.from_wcs(WCS(header()), units="arcsec")
    star = SkyCoord(150.1 * units.deg, 2.2 * units.deg)
    for radius, words in [(0.0, "radius: expected a positive radius"),
                          (90 * 3600.0, "within 90 degrees")]:
        with pytest.raises(ValueError, match=words):
            frame.sky_circle(star, radius)
    with pytest.raises(ValueError, match="skycoord: expected one position"):
        frame.sky_circle(SkyCoord([150.1, 150.2] * units.deg, [2.2, 2.2] * units.deg), 1.0)
    with pytest.raises(ValueError, match="sky_circle: only a frame made by PixelFrame.from_wcs"):
        lirvek.PixelFrame.from_affine((2, 2)).sky_circle(star, 1.0)
