"""Geometry from what GIS users hold: GeoJSON mappings, __geo_interface__,
geopandas rows, read through shapely; refused inputs and their messages."""

import numpy as np
import pytest

import lirvek
from lirvek._polygon import shapes_of

shapely = pytest.importorskip("shapely")

FRAME = lirvek.PixelFrame.from_affine((8, 8), origin=(0.0, 0.0))
OUTER = [(0.2, 0.3), (6.1, 0.3), (6.1, 5.7), (0.2, 5.7)]
HOLE = [(1.1, 1.2), (3.3, 1.2), (3.3, 2.9), (1.1, 2.9)]
FAR = [(6.5, 6.2), (7.4, 6.2), (7.4, 7.3)]
# Both rings clockwise, as a careless writer might leave them: shapely's
# reading orients them, so both rules give the region with its hole.
PART = {"type": "Polygon", "coordinates": [OUTER[::-1] + [OUTER[-1]], HOLE + [HOLE[0]]]}
TRIANGLE = {"type": "Polygon", "coordinates": [FAR + [FAR[0]]]}
WANT = lirvek.polygon(FRAME, [OUTER, HOLE])
WANT_BOTH = WANT + lirvek.polygon(FRAME, FAR)


class GeoInterface:
    """The least an object needs to be read as a geometry."""

    def __init__(self, mapping):
        self.__geo_interface__ = mapping


MULTI = {"type": "MultiPolygon", "coordinates": [PART["coordinates"], TRIANGLE["coordinates"]]}
COLLECTION = {"type": "GeometryCollection", "geometries": [PART, TRIANGLE]}


@pytest.mark.parametrize("geometry, want", [
    (PART, WANT),
    ({"type": "Feature", "geometry": PART, "properties": {"name": "field 7"}}, WANT),
    (GeoInterface(PART), WANT),
    (MULTI, WANT_BOTH),
    (GeoInterface(MULTI), WANT_BOTH),
    (COLLECTION, WANT_BOTH),
    (shapely.geometry.shape(COLLECTION), WANT_BOTH),
], ids=["Polygon", "Feature", "__geo_interface__", "MultiPolygon",
        "MultiPolygon __geo_interface__", "GeometryCollection", "shapely GeometryCollection"])
@pytest.mark.parametrize("rule", ["evenodd", "nonzero"])
def test_geojson_forms_give_the_rings_coverage(geometry, want, rule):
    assert np.abs(lirvek.polygon(FRAME, geometry, rule=rule) - want).max() <= 1e-13


LINE = {"type": "LineString", "coordinates": [(0, 0), (1, 1)]}


@pytest.mark.parametrize("geometry, words", [
    (LINE, "got a LineString"),
    (GeoInterface({"type": "Point", "coordinates": (1.0, 2.0)}), "got a Point"),
    ({"type": "MultiLineString", "coordinates": [[(0, 0), (1, 1)]]}, "got a MultiLineString"),
    ({"type": "Feature", "geometry": LINE, "properties": {}}, "got a LineString"),
    ({"type": "GeometryCollection", "geometries": [PART, LINE]},
     r"part 1 of the GeometryCollection\): .*got a LineString"),
    (shapely.LineString([(0, 0), (1, 1)]), "got a LineString"),
    (shapely.MultiPoint([(0, 0), (1, 1)]), "got a MultiPoint"),
    ({"coordinates": []}, "got no geometry type"),
    ({"type": "FeatureCollection", "features": []}, "one Polygon per row"),
    (GeoInterface([1, 2]), "__geo_interface__ to be a GeoJSON mapping"),
    (lirvek.Disc((0.0, 0.0), 1.0), "got the lirvek shape Disc"),
])
def test_non_polygonal_geometry_is_refused_by_its_type(geometry, words):
    with pytest.raises(TypeError, match="geometry.*" + words):
        lirvek.Polygon(geometry)
    with pytest.raises(TypeError, match="geometry.*" + words):
        lirvek.polygon(FRAME, geometry)


@pytest.mark.parametrize("geometry", [
    {"type": "Polygon"},
    {"type": "MultiPolygon"},
    {"type": "GeometryCollection", "geometries": [{"type": "Polygon"}]},
    {"type": "Feature", "geometry": {"type": "Polygon", "coordinates": 5}},
    {"type": "Polygon", "coordinates": [[(0, 0), (1, 1)]]},
    {"type": "Polygon", "coordinates": [[("a", 0), (1, 0), (1, 1)]]},
    {"type": "MultiPolygon", "coordinates": 3},
    GeoInterface({"type": "Polygon", "coordinates": [[(0, 0), (1,), (1, 1)]]}),
])
def test_malformed_geojson_is_refused_naming_the_argument(geometry):
    with pytest.raises(ValueError, match=r"^geometry: expected well-formed GeoJSON"):
        lirvek.Polygon(geometry)
    with pytest.raises(ValueError, match=r"^shapes\[1\]: expected well-formed GeoJSON"):
        lirvek.measure(np.zeros(FRAME.shape), [PART, geometry], FRAME)


@pytest.mark.parametrize("geometry", [shapely.box(0, 0, 1, 1), GeoInterface(PART), PART])
def test_rendering_a_bare_geometry_names_polygon(geometry):
    with pytest.raises(TypeError, match=r"got .*; a polygonal geometry is drawn as "
                                        r"lirvek\.Polygon\(geometry\)"):
        lirvek.render(geometry, FRAME)
    with pytest.raises(TypeError, match=r"got shapely\.Polygon"):
        lirvek.render(shapely.box(0, 0, 1, 1), FRAME)


def test_shapes_of_takes_one_shape_per_feature_row_or_item():
    features = {"type": "FeatureCollection", "features": [
        {"type": "Feature", "geometry": PART, "properties": {"id": 1}},
        {"type": "Feature", "geometry": TRIANGLE, "properties": {"id": 2}}]}
    disc = lirvek.Disc((4.0, 4.0), 2.0, exact=True)
    for value in (features, GeoInterface(features), [PART, TRIANGLE],
                  (shapely.geometry.shape(PART), GeoInterface(TRIANGLE))):
        shapes = shapes_of(value)
        assert [type(s) for s in shapes] == [lirvek.Polygon, lirvek.Polygon]
        assert np.abs(lirvek.render(shapes[0], FRAME) - WANT).max() <= 1e-13
    assert shapes_of(disc) == [disc] and shapes_of([disc, PART])[0] is disc
    assert len(shapes_of(PART)) == 1 and len(shapes_of(GeoInterface(MULTI))) == 1
    assert shapes_of([PART], rule="nonzero")[0].rule == "nonzero"


@pytest.mark.parametrize("value, error, words", [
    ([PART, LINE], TypeError, r"shapes\[1\]: expected a polygonal .*got a LineString"),
    ([PART, None], TypeError, r"shapes\[1\]: expected a geometry, got None"),
    ([[(0.0, 0.0), (1.0, float("nan")), (1.0, 1.0)]], ValueError, r"shapes\[0\]: .*finite"),
    ({"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": None}]},
     TypeError, r"shapes\[0\]: expected a geometry, got None"),
    ("field 7", TypeError, "shapes: expected an"),
])
def test_shapes_of_names_the_item_at_fault(value, error, words):
    with pytest.raises(error, match=words):
        shapes_of(value)


def test_geopandas_rows_are_one_shape_each():
    # Not in the test environment (pandas, pyproj and GDAL's pyogrio are
    # heavy): the FeatureCollection forms above are what it reads too.
    geopandas = pytest.importorskip("geopandas")
    rows = geopandas.GeoDataFrame({"id": [1, 2]}, geometry=[shapely.geometry.shape(PART),
                                                            shapely.geometry.shape(TRIANGLE)])
    for value in (rows, rows.geometry):
        shapes = shapes_of(value)
        assert len(shapes) == 2
        assert np.abs(lirvek.render(shapes[0], FRAME) - WANT).max() <= 1e-13
        with pytest.raises(TypeError, match="geometry: expected one geometry.*one Polygon per row"):
            lirvek.Polygon(value)
    assert np.abs(lirvek.polygon(FRAME, rows.geometry.iloc[1])
                  - lirvek.polygon(FRAME, FAR)).max() <= 1e-13
    image = np.arange(64.0).reshape(8, 8)
    assert np.array_equal(lirvek.measure(image, rows, FRAME)["sum"],
                          lirvek.measure(image, list(rows.geometry), FRAME)["sum"])


def test_measure_takes_one_shape_per_feature():
    features = {"type": "FeatureCollection", "features": [
        {"type": "Feature", "geometry": PART, "properties": {"id": 1}},
        {"type": "Feature", "geometry": TRIANGLE, "properties": {"id": 2}}]}
    image = np.arange(64.0).reshape(8, 8)
    want = lirvek.measure(image, [lirvek.Polygon(PART), lirvek.Polygon(TRIANGLE)], FRAME)
    for value in (features, GeoInterface(features)):
        got = lirvek.measure(image, value, FRAME)
        assert all(np.array_equal(got[k], want[k]) for k in want)
    with pytest.raises(TypeError, match=r"shapes\[0\]: expected a geometry, got None"):
        lirvek.measure(image, {"type": "FeatureCollection", "features": [{"geometry": None}]},
                       FRAME)
