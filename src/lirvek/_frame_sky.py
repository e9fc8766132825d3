"""PixelFrame's methods for astronomical images: the frame of a celestial
WCS on its tangent plane (PixelFrame.from_wcs), and sky positions and sky
circles on that plane (plane_coordinates, sky_circle), over _wcs's
composition and projection."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Literal, cast

from . import _checks, _frame_input, _wcs

if TYPE_CHECKING:
    from ._figures import Ellipse
    from ._frame import PixelFrame


class SkyFrame:
    """PixelFrame's methods for a celestial WCS."""

    __slots__ = ()
    _source: tuple[str, Any] | None

    @classmethod
    def from_wcs(cls, wcs: Any, shape: tuple[int, int] | None = None, *,
                 units: Literal["deg", "arcsec"] = "deg") -> PixelFrame:
        """The frame of an astronomical image from its celestial WCS, in the tangent plane.

        The plane is the TAN projection's tangent plane at the reference
        point CRVAL, in intermediate world coordinates (wcslib's
        ``imgcrd``: x along the first WCS axis, usually RA, y along the
        second), in degrees or arcseconds; there a :class:`Disc` is a
        circle on the sky (to the bound :meth:`plane_coordinates` states,
        :meth:`sky_circle` the exact one) and pixel areas are solid angles
        to the same order.  With SIP
        distortion the map from pixels is, exactly, the polynomial::

            (x, y) = M (U + f(U, V), V + g(U, V)),  U = u + 1 - CRPIX1,  V = v + 1 - CRPIX2,

        with M = CDELT·PC (or CD), f and g the SIP polynomials A and B (of
        any order) and (u, v) lirvek's 0-based column and row (FITS pixels
        are 1-based): its coefficients in (u, v) are composed in exact
        rational arithmetic and rounded once each, and the frame is
        :meth:`from_polynomial` of them, of the SIP's degree (without SIP,
        :meth:`from_affine`, the same sums).  Every pixel
        centre then lies within about 1e-13 pixels of where astropy puts it
        (``sip_pix2foc`` then ``wcs.wcs.p2s``), and the Jacobian is the
        exact derivative.  The frame keeps the tangent point for
        :meth:`plane_coordinates`.  Needs astropy (``lirvek[astro]``).

        Parameters
        ----------
        wcs : astropy.wcs.WCS
            A WCS of two celestial axes with a TAN projection (``RA---TAN``,
            ``RA---TAN-SIP``, ``GLON-TAN``...), with or without SIP; it is
            not changed.
        shape : (int, int), optional
            The image's (rows, columns); by default ``wcs.array_shape``
            (NAXIS2, NAXIS1).
        units : {"deg", "arcsec"}, optional
            The plane's unit (and that of radii drawn in it).

        Returns
        -------
        PixelFrame
            A frame of kind ``"polynomial"``, or ``"affine"`` without SIP.

        Raises
        ------
        TypeError
            When ``wcs`` is not an astropy WCS or ``shape`` not two integers.
        ValueError
            When the WCS is not one of these, naming what it holds: another
            projection (TPV, SIN, ZEA...), PV parameters, lookup-table
            distortions (CPDIS, D2IM) or other distortions, axes that are
            not two celestial ones; use :meth:`from_mapping` for those.
            Also when ``shape`` is None and the WCS gives no size, or
            ``units`` is unknown.
        ImportError
            When astropy is not installed.

        See Also
        --------
        plane_coordinates : sky positions on this frame's plane.
        sky_circle : a circle on the sky as its exact shape on the plane.

        Examples
        --------
        >>> from astropy.wcs import WCS
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> round(float(frame.x[39, 49]), 9), round(float(frame.dxdu[0, 0]), 9)
        (0.0, -0.1)
        """
        made = cast("type[PixelFrame]", cls)
        checked = _wcs.checked(wcs, units)
        size = _frame_input.image_shape(_wcs.image_shape(checked) if shape is None else shape)
        cx, cy, point = _wcs.tangent_plane(checked, size, units)
        if cx.shape == (2, 2) and cx[1, 1] == 0 and cy[1, 1] == 0:
            # No SIP: the same sums as the polynomial's, on the affine path
            frame = made.from_affine(size, (cx[0, 0], cy[0, 0]),
                                    ((cx[1, 0], cx[0, 1]), (cy[1, 0], cy[0, 1])))
        else:
            frame = made.from_polynomial(size, cx, cy)
        frame._source = ("wcs", point)
        return frame

    def plane_coordinates(self, skycoord: Any) -> tuple[Any, Any]:
        """Sky positions on the tangent plane of a frame made by :meth:`from_wcs`.

        The gnomonic (TAN) projection about the WCS's tangent point, in
        the frame's units, after converting the positions to the WCS's
        celestial frame (ICRS, FK5, galactic...): the inverse of the
        frame's map from the plane to the sky, so a pixel's sky position
        (``wcs.pixel_to_world``) comes back to that pixel's centre, SIP
        included.

        A sky circle is, on this plane, an ellipse (the projection maps
        circles on the sphere to conics): for a circle of angular radius ρ
        whose centre lies θ from the tangent point, its boundary's
        distance from the centre's projection runs from ``tan(θ + ρ) -
        tan θ`` outwards to ``tan θ - tan(θ - ρ)`` inwards, and is about
        ``ρ sec θ`` across (in radians of the plane).  So the disc of
        radius ρ (in the frame's units) about ``plane_coordinates(centre)``
        has its boundary within ``ρ tan²(θ + ρ)`` of the true one: 3e-4 of
        its radius 1° from the tangent point, 1e-6 at 3.4'.  The disc's
        area is smaller than the sky circle's by about 1.5 θ² of it.
        :meth:`sky_circle` gives the ellipse itself.

        Parameters
        ----------
        skycoord : astropy.coordinates.SkyCoord
            One position or an array of them (any frame astropy converts
            from).

        Returns
        -------
        (float, float) or (numpy.ndarray, numpy.ndarray)
            x and y, floats for one position, else arrays of its shape.

        Raises
        ------
        ValueError
            When the frame was not made by :meth:`from_wcs`, its WCS names
            no celestial frame astropy knows, or a position lies 90° or
            more from the tangent point.
        TypeError
            When ``skycoord`` is not an astropy coordinate.

        Examples
        --------
        >>> from astropy.coordinates import SkyCoord
        >>> from astropy.wcs import WCS
        >>> import astropy.units as u
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> star = SkyCoord(150.0 * u.deg, 2.0005 * u.deg)   # 1.8" north
        >>> centre = frame.plane_coordinates(star)
        >>> [round(c, 6) for c in centre]
        [0.0, 1.8]
        >>> import lirvek
        >>> aperture = lirvek.Disc(centre, 0.5, exact=True)  # 0.5" in radius on the sky
        """
        if self._source is None or self._source[0] != "wcs":
            raise ValueError("plane_coordinates: only a frame made by PixelFrame.from_wcs "
                             "knows its tangent point")
        return _wcs.gnomonic(self._source[1], skycoord)

    def sky_circle(self, skycoord: Any, radius: float, *, exact: bool = True) -> Ellipse:
        """The exact shape, on a :meth:`from_wcs` frame's plane, of a circle on the sky.

        The gnomonic projection maps a sky circle to an ellipse: for
        angular radius ρ about a position θ from the tangent point, with
        ``K = cos²θ - sin²ρ``, its semi-axes are ``sin ρ cos ρ / K`` along
        the ray from the tangent point and ``sin ρ / √K`` across it, and
        its centre lies ``sin θ cos θ / K`` out along that ray (in radians
        of the plane), a little beyond the position's projection.  This is
        that :class:`~lirvek.Ellipse`: unlike ``Disc(plane_coordinates(c),
        ρ)``, which is within ``ρ tan²(θ + ρ)`` of it, it has no error
        from the projection, however far from the tangent point.

        Parameters
        ----------
        skycoord : astropy.coordinates.SkyCoord
            The circle's centre, one position.
        radius : float
            Its angular radius ρ, in the frame's units (degrees or
            arcseconds), > 0; the circle must lie within 90° of the tangent
            point.
        exact : bool, optional
            The ellipse's coverage: exact (the default), or the disc's
            tangent-line rim.

        Returns
        -------
        Ellipse
            The shape to render on this frame.

        Raises
        ------
        ValueError
            As :meth:`plane_coordinates`, and when ``skycoord`` holds more
            than one position or the radius is not positive or reaches 90°
            from the tangent point.

        Examples
        --------
        >>> from astropy.coordinates import SkyCoord
        >>> from astropy.wcs import WCS
        >>> import astropy.units as u
        >>> import lirvek
        >>> wcs = WCS(naxis=2)
        >>> wcs.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        >>> wcs.wcs.crpix, wcs.wcs.crval = [50.0, 40.0], [150.0, 2.0]
        >>> wcs.wcs.cdelt = [-0.1 / 3600, 0.1 / 3600]
        >>> frame = PixelFrame.from_wcs(wcs, (80, 100), units="arcsec")
        >>> aperture = frame.sky_circle(SkyCoord(150.0 * u.deg, 2.0005 * u.deg), 0.5)
        >>> flux = lirvek.render(aperture, frame)   # 0.5" about the star
        """
        if self._source is None or self._source[0] != "wcs":
            raise ValueError("sky_circle: only a frame made by PixelFrame.from_wcs knows "
                             "its tangent point")
        rho = _checks.real_number("radius", radius)
        centre, semi_axes, angle = _wcs.sky_ellipse(self._source[1], skycoord, rho)
        from ._figures import Ellipse  # the figures' bounds import frames
        return Ellipse(centre, semi_axes, angle, exact=exact)
