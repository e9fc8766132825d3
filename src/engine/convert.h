// The module's Python arguments as the engine's types, checked: a bad
// argument raises (TypeError or ValueError naming it) before any work.
#pragma once

#include <cstdint>
#include <string>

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

// A float64 2-D array of the given shape whose rows are runs of adjacent
// elements; its rows may lie any distance apart.
inline Plane plane(const std::string &name, const py::handle &obj, std::size_t rows,
                   std::size_t cols) {
    if (!py::isinstance<py::array>(obj)) fail_type(name + ": expected a numpy array");
    auto arr = py::reinterpret_borrow<py::array>(obj);
    if (!arr.dtype().is(py::dtype::of<double>())) fail_type(name + ": expected float64 values");
    if (arr.ndim() != 2 || std::size_t(arr.shape(0)) != rows || std::size_t(arr.shape(1)) != cols)
        fail_value(name + ": expected an array of the frame's shape");
    if (cols > 1 && arr.strides(1) != sizeof(double))
        fail_value(name + ": expected adjacent elements along each row");
    if (rows > 1 && arr.strides(0) < 0) fail_value(name + ": expected rows in ascending memory");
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

// Instructions: ("leaf", name, params, arrays), ("const", c), ("add",),
// ("sub",), ("mul",), ("neg",), ("clip", lo, hi), ("max", lo), ("min", hi).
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
            if (params.size() != leaf.kind->params || arrays.size() != leaf.kind->arrays)
                fail_value("program: leaf '" + name + "' takes " +
                           std::to_string(leaf.kind->params) + " numbers and " +
                           std::to_string(leaf.kind->arrays) + " arrays");
            for (const py::handle &x : params) leaf.params.push_back(py::cast<double>(x));
            for (std::size_t k = 0; k < arrays.size(); ++k)
                leaf.arrays.push_back(plane(name + " array " + std::to_string(k), arrays[k], rows, cols));
            ins.op = Instruction::leaf;
            ins.index = p.leaves.size();
            p.leaves.push_back(std::move(leaf));
        } else if (op == "const") {
            need(2);
            ins.a = py::cast<double>(t[1]);
        } else if (op == "add" || op == "sub" || op == "mul" || op == "neg") {
            need(1);
            ins.op = op == "add" ? Instruction::add : op == "sub" ? Instruction::subtract
                   : op == "mul" ? Instruction::multiply : Instruction::negate;
        } else if (op == "clip") {
            need(3);
            ins.op = Instruction::clip;
            ins.a = py::cast<double>(t[1]);
            ins.b = py::cast<double>(t[2]);
        } else if (op == "max" || op == "min") {
            need(2);
            ins.op = op == "max" ? Instruction::at_least : Instruction::at_most;
            ins.a = py::cast<double>(t[1]);
        } else {
            fail_value("program: unknown operation '" + op + "'");
        }
        p.code.push_back(ins);
    }
    p.depth = program_depth(p);
    if (p.depth == 0) fail_value("program: expected a program that leaves one value");
    return p;
}

// out: a writable float64 or float32 array of the frame's shape, its
// elements adjacent along rows.
inline Output output(const py::handle &obj, std::size_t rows, std::size_t cols) {
    if (!py::isinstance<py::array>(obj)) fail_type("out: expected a numpy array");
    auto arr = py::reinterpret_borrow<py::array>(obj);
    Output o;
    if (arr.dtype().is(py::dtype::of<float>()))
        o.float32 = true;
    else if (!arr.dtype().is(py::dtype::of<double>()))
        fail_type("out: expected a float64 or float32 array");
    const std::size_t item = o.float32 ? sizeof(float) : sizeof(double);
    if (arr.ndim() != 2 || std::size_t(arr.shape(0)) != rows || std::size_t(arr.shape(1)) != cols)
        fail_value("out: expected an array of the frame's shape");
    if (!arr.writeable()) fail_value("out: expected a writable array");
    if ((cols > 1 && std::size_t(arr.strides(1)) != item) || (rows > 1 && arr.strides(0) < 0))
        fail_value("out: expected adjacent elements along rows, rows ascending");
    o.base = static_cast<unsigned char *>(arr.mutable_data());
    o.row_stride = rows > 1 ? arr.strides(0) : 0;
    return o;
}

}  // namespace engine
}  // namespace lirvek
