// The module's Python arguments as the engine's types, checked: a bad
// argument raises (TypeError or ValueError naming it) before any work.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "engine/core.h"
#include "engine/leaves.h"
#include "engine/program.h"

namespace lirvek {
namespace engine {
namespace py = pybind11;

[[noreturn]] inline void fail_type(const std::string &what) { throw py::type_error(what); }
[[noreturn]] inline void fail_value(const std::string &what) { throw py::value_error(what); }

// An argument the package checks for its user before it calls (out,
// threads, a tile, an arrays frame's or a leaf's arrays, measure's image,
// mask and weights): should one arrive wrong all the same, that is the
// package's fault, refused here before any memory is read or written.
inline void expect(bool ok, const std::string &what) {
    if (!ok) throw py::value_error("lirvek._engine: " + what + " (a fault of its caller)");
}

// An arrays frame's or a leaf's array as the package made it: float64 of
// the given shape, its rows runs of adjacent elements any distance apart
// in ascending memory.
inline Plane plane(const std::string &name, const py::handle &obj, std::size_t rows,
                   std::size_t cols) {
    // Equivalent dtypes, not the same dtype object: an unpickled array has
    // a float64 dtype of its own.
    bool ok = py::isinstance<py::array_t<double>>(obj);
    if (ok) {
        auto arr = py::reinterpret_borrow<py::array>(obj);
        ok = arr.ndim() == 2 && std::size_t(arr.shape(0)) == rows &&
             std::size_t(arr.shape(1)) == cols &&
             (cols <= 1 || arr.strides(1) == std::ptrdiff_t(sizeof(double))) &&
             (rows <= 1 || arr.strides(0) >= 0);
    }
    expect(ok, name + ": expected float64 values of the frame's shape, adjacent along rows, "
                      "rows ascending");
    auto arr = py::reinterpret_borrow<py::array>(obj);
    return {static_cast<const unsigned char *>(arr.data()), rows > 1 ? arr.strides(0) : 0};
}

inline std::pair<std::size_t, std::size_t> size_pair(const std::string &name, const py::handle &obj) {
    auto t = py::cast<py::tuple>(obj);
    if (t.size() != 2) fail_value(name + ": expected a pair");
    return {py::cast<std::size_t>(t[0]), py::cast<std::size_t>(t[1])};
}

// (kind, (rows, cols), (row0, col0), data): see lirvek/_frame.py.
inline Frame frame(const py::tuple &d) {
    if (d.size() != 4) fail_value("description: expected (kind, shape, offset, data)");
    Frame f;
    const auto kind = py::cast<std::string>(d[0]);
    std::tie(f.rows, f.cols) = size_pair("description shape", d[1]);
    std::tie(f.row0, f.col0) = size_pair("description offset", d[2]);
    if (kind == "mapping") {
        f.kind = Frame::mapping;  // its source is made by the caller, from d[3]
        return f;
    }
    auto data = py::cast<py::tuple>(d[3]);
    if (kind == "affine") {
        f.kind = Frame::affine;
        if (data.size() != 6) fail_value("affine description: expected six numbers");
        for (int k = 0; k < 6; ++k) f.affine_terms[k] = py::cast<double>(data[k]);
    } else if (kind == "polynomial") {
        f.kind = Frame::polynomial;
        if (data.size() != 6) fail_value("polynomial description: expected six arrays");
        for (int k = 0; k < 6; ++k) {
            auto c = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(data[k]);
            if (!c || c.ndim() != 2 || c.shape(0) < 1 || c.shape(1) < 1)
                fail_value("polynomial description: expected non-empty 2-D coefficient arrays");
            f.polys[k].p_terms = c.shape(0);
            f.polys[k].q_terms = c.shape(1);
            f.polys[k].c.assign(c.data(), c.data() + c.size());
        }
    } else if (kind == "arrays") {
        f.kind = Frame::arrays;
        if (data.size() != 8) fail_value("arrays description: expected eight arrays");
        static const char *names[8] = {"u", "v", "x", "y", "dxdu", "dxdv", "dydu", "dydv"};
        for (int k = 0; k < 8; ++k)
            f.planes[k] = plane(std::string("frame.") + names[k], data[k], f.rows, f.cols);
    } else {
        fail_value("description: unknown frame kind '" + kind + "'");
    }
    return f;
}

// Instructions: ("leaf", name, params, arrays), or an operation's name and
// its numbers (operation_names, engine/core.h).
inline Program program(const py::sequence &code, std::size_t rows, std::size_t cols) {
    Program p;
    for (const py::handle &item : code) {
        auto t = py::cast<py::tuple>(item);
        if (t.size() == 0) fail_value("program: empty instruction");
        const auto op = py::cast<std::string>(t[0]);
        Instruction ins{Instruction::constant};
        auto need = [&](std::size_t n) {
            if (t.size() != n) fail_value("program: '" + op + "' takes " + std::to_string(n - 1) + " operands");
        };
        if (op == "leaf") {
            need(4);
            Leaf leaf;
            const auto name = py::cast<std::string>(t[1]);
            leaf.kind = find_leaf_kind(name.c_str());
            if (!leaf.kind) fail_value("program: unknown leaf kind '" + name + "'");
            if (leaf.kind->arrays > max_leaf_arrays)
                fail_value("program: leaf '" + name + "' reads more arrays than the engine holds");
            auto params = py::cast<py::sequence>(t[2]);
            auto arrays = py::cast<py::sequence>(t[3]);
            if ((leaf.kind->params != any_count && params.size() != leaf.kind->params) ||
                arrays.size() != leaf.kind->arrays)
                fail_value("program: leaf '" + name + "' takes " +
                           std::to_string(leaf.kind->params) + " numbers and " +
                           std::to_string(leaf.kind->arrays) + " arrays");
            if (py::isinstance<py::array>(t[2])) {  // many numbers: one copy
                auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(t[2]);
                if (!a) fail_type("program: leaf '" + name + "' numbers: expected real numbers");
                leaf.params.assign(a.data(), a.data() + a.size());
            } else {
                for (const py::handle &x : params) leaf.params.push_back(py::cast<double>(x));
            }
            if (leaf.kind->layout_error)
                if (const char *why = leaf.kind->layout_error(leaf.params))
                    fail_value("program: leaf '" + name + "' numbers: expected " + why);
            for (std::size_t k = 0; k < arrays.size(); ++k)
                leaf.arrays.push_back(plane(name + " array " + std::to_string(k), arrays[k], rows, cols));
            ins.op = Instruction::leaf;
            ins.index = p.leaves.size();
            p.leaves.push_back(std::move(leaf));
        } else {
            const OperationName *found = nullptr;
            for (const OperationName &known : operation_names)
                if (op == known.name) found = &known;
            if (!found) fail_value("program: unknown operation '" + op + "'");
            need(1 + found->numbers);
            ins.op = found->op;
            if (found->numbers > 0) ins.a = py::cast<double>(t[1]);
            if (found->numbers > 1) ins.b = py::cast<double>(t[2]);
        }
        p.code.push_back(ins);
    }
    p.depth = program_depth(p);
    if (p.depth == 0) fail_value("program: expected a program that leaves one value");
    return p;
}

// out as lirvek._checks.output checked it: a writable float64 or float32
// array of the frame's shape, its elements adjacent along rows.
inline Output output(const py::handle &obj, std::size_t rows, std::size_t cols) {
    Output o;
    bool ok = py::isinstance<py::array>(obj);
    if (ok) {
        auto arr = py::reinterpret_borrow<py::array>(obj);
        o.float32 = py::isinstance<py::array_t<float>>(arr);
        const std::ptrdiff_t item = o.float32 ? sizeof(float) : sizeof(double);
        ok = (o.float32 || py::isinstance<py::array_t<double>>(arr)) && arr.ndim() == 2 &&
             std::size_t(arr.shape(0)) == rows && std::size_t(arr.shape(1)) == cols &&
             arr.writeable() && (cols <= 1 || arr.strides(1) == item) &&
             (rows <= 1 || arr.strides(0) >= 0);
        if (ok) {
            o.base = static_cast<unsigned char *>(arr.mutable_data());
            o.row_stride = rows > 1 ? arr.strides(0) : 0;
        }
    }
    expect(ok, "out: expected a writable float64 or float32 array of the frame's shape, "
               "its elements adjacent along rows");
    return o;
}

// ---- polygon_mask ------------------------------------------------------------
// lirvek._mask passes every array as a C-contiguous float64 array (it
// converts anything else); the checks of their values are all here, so a
// call costs the mask and a few microseconds.

// What Python prints for a shape: "(8,)", "(2, 3)".
inline std::string text(const py::handle &obj) { return py::str(obj); }

// A float64 array's values at any byte address (read through memcpy).
struct Vector {
    const void *data;
    std::size_t size;
    double operator[](std::size_t i) const {
        double value;
        std::memcpy(&value, static_cast<const char *>(data) + i * sizeof(double), sizeof(double));
        return value;
    }
    std::size_t bytes() const { return size * sizeof(double); }
};

inline py::array float64_array(const std::string &name, const py::handle &obj) {
    if (!py::isinstance<py::array_t<double>>(obj))
        fail_type(name + ": expected a float64 numpy array");
    auto arr = py::reinterpret_borrow<py::array>(obj);
    if (!(arr.flags() & py::array::c_style)) fail_type(name + ": expected a C-contiguous array");
    return arr;
}

inline Vector vector(const std::string &name, const py::handle &obj) {
    auto arr = float64_array(name, obj);
    if (arr.ndim() != 1)
        fail_value(name + ": expected a 1-D array, got shape " + text(arr.attr("shape")));
    return {arr.data(), std::size_t(arr.size())};
}

struct PolygonMask {
    std::vector<double> columns;  // the (n, 2) form's x values, then its y values
    Vector x, y, grid_x, grid_y;
    py::array out;
};

// The polygon: `vertices`, an (n, 2) array of (x, y) copied into columns
// ((0,) is the empty polygon), or else `vertex_x` and `vertex_y` as they are.
inline void polygon_vertices(PolygonMask &m, const py::handle &vertices,
                             const py::handle &vertex_x, const py::handle &vertex_y) {
    std::string names[2] = {"vertex_x", "vertex_y"};
    if (!vertices.is_none()) {
        auto arr = float64_array("vertices", vertices);
        const bool empty = arr.ndim() == 1 && arr.shape(0) == 0;
        if (!empty && (arr.ndim() != 2 || arr.shape(1) != 2))
            fail_value("vertices: expected an (n, 2) array of (x, y), got shape " +
                       text(arr.attr("shape")));
        const std::size_t n = empty ? 0 : std::size_t(arr.shape(0));
        const Vector xy{arr.data(), 2 * n};
        m.columns.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            m.columns[i] = xy[2 * i];
            m.columns[n + i] = xy[2 * i + 1];
        }
        m.x = {m.columns.data(), n};
        m.y = {m.columns.data() + n, n};
        names[0] = "vertices[:, 0]";
        names[1] = "vertices[:, 1]";
    } else {
        m.x = vector("vertex_x", vertex_x);
        m.y = vector("vertex_y", vertex_y);
        if (m.x.size != m.y.size)
            fail_value("vertex_y: expected " + std::to_string(m.x.size) + " values like vertex_x, got " +
                       std::to_string(m.y.size));
    }
    for (int c = 0; c < 2; ++c) {
        const Vector &v = c == 0 ? m.x : m.y;
        for (std::size_t i = 0; i < v.size; ++i)
            if (!std::isfinite(v[i])) fail_value(names[c] + ": expected finite vertex coordinates");
    }
}

inline void grids(PolygonMask &m, const py::handle &grid_x, const py::handle &grid_y) {
    m.grid_x = vector("grid_x", grid_x);
    m.grid_y = vector("grid_y", grid_y);
    const Vector &gx = m.grid_x, &gy = m.grid_y;
    for (std::size_t k = 0; k < m.grid_x.size; ++k)
        if (std::isnan(gx[k])) fail_value("grid_x: expected column coordinates without NaN");
    for (std::size_t k = 1; k < m.grid_x.size; ++k)
        if (gx[k] < gx[k - 1]) fail_value("grid_x: expected column coordinates in ascending order");
    for (std::size_t j = 0; j < m.grid_y.size; ++j)
        if (std::isnan(gy[j])) fail_value("grid_y: expected row coordinates without NaN");
}

// out as lirvek._checks.output checked it: a writable C-contiguous uint8
// array of the grid's shape.
inline py::array mask_out(const py::handle &obj, std::size_t rows, std::size_t cols) {
    bool ok = py::isinstance<py::array_t<std::uint8_t>>(obj);
    if (ok) {
        auto arr = py::reinterpret_borrow<py::array>(obj);
        ok = arr.ndim() == 2 && std::size_t(arr.shape(0)) == rows &&
             std::size_t(arr.shape(1)) == cols && arr.writeable() &&
             (arr.flags() & py::array::c_style);
    }
    expect(ok, "out: expected a writable C-contiguous uint8 array of the grid's shape");
    return py::reinterpret_borrow<py::array>(obj);
}

// Every argument of a polygon mask checked, in the order Python names
// them, before anything is written: the vertices, the grids, then `out`
// (checked by the package), which may share no memory with an array the
// mask reads.
inline PolygonMask polygon_mask(const py::handle &vertices, const py::handle &vertex_x,
                                const py::handle &vertex_y, const py::handle &grid_x,
                                const py::handle &grid_y, const py::handle &out) {
    PolygonMask m;
    polygon_vertices(m, vertices, vertex_x, vertex_y);
    grids(m, grid_x, grid_y);
    m.out = mask_out(out, m.grid_y.size, m.grid_x.size);
    const auto o = reinterpret_cast<std::uintptr_t>(m.out.data());
    const std::size_t o_bytes = m.grid_y.size * m.grid_x.size;
    auto check = [&](const char *name, const Vector &v) {
        const auto start = reinterpret_cast<std::uintptr_t>(v.data);
        if (start < o + o_bytes && o < start + v.bytes())
            fail_value(std::string("out: shares memory with ") + name + "; expected separate memory");
    };
    if (vertices.is_none()) {  // the (n, 2) form is read from its copy
        check("vertex_x", m.x);
        check("vertex_y", m.y);
    }
    check("grid_x", m.grid_x);
    check("grid_y", m.grid_y);
    return m;
}

}  // namespace engine
}  // namespace lirvek
