// _engine: coverage programs over frame descriptions, evaluated in tiles
// that stay in cache and spread over threads without the interpreter lock.
// One translation unit, built like _lirvek.cpp from the kernel files: with
// Highway, foreach_target compiles this file once per instruction set for
// the vector loops of kernels/vector-inl.h; everything else is compiled
// once (HWY_ONCE).  The engine's own parts are under engine/ (README there).
// Native harnesses build the engine's C++ core alone with
// LIRVEK_KERNELS_ONLY, as _lirvek's do (see engine/core.h).

#include "kernels.h"
#include "kernels/common.h"

#if LIRVEK_HAVE_HWY
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>
#include "kernels/vector-inl.h"
#include "kernels/exact/vector-inl.h"
#include "kernels/exact/figures-inl.h"
#include "engine/rows-inl.h"
#endif

#if !LIRVEK_HAVE_HWY || HWY_ONCE
#include "kernels/arrays.h"
#include "kernels/exact/arrays.h"
#include "kernels/polygon_mask.h"
#include "engine/render.h"
#include "engine/mapping.h"
#include "engine/measure.h"
#include "engine/image_pool.h"
#include "engine/leaf_table.h"
#include "engine/tiling.h"

#ifndef LIRVEK_KERNELS_ONLY
#include <pybind11/pybind11.h>

#include "engine/convert.h"

namespace py = pybind11;
namespace eng = lirvek::engine;

namespace {

// threads as lirvek._render.threads_count checked it.
std::size_t thread_count(long long threads) {
    eng::expect(threads >= 1, "threads: expected an integer >= 1");
    return static_cast<std::size_t>(threads);
}

// A tile as the caller gave it (the package's tests); checked alike.
eng::Tiling given_tile(std::pair<std::size_t, std::size_t> tile, std::size_t tiles_per_worker) {
    eng::expect(tile.first >= 1 && tile.second >= 1, "tile: expected sizes >= 1");
    return {tile.first, tile.second, tiles_per_worker};
}

// A mapping frame's functions, called through lirvek's _frame_mapping.block
// (frame, start, stop), which returns the band's arrays (see MappingBlock) as
// float64 arrays of two dimensions that broadcast to the band.  Any worker
// thread may call it: it takes the interpreter's lock (on a free-threaded
// interpreter, it attaches to it) for the call.  A worker without a
// Python thread state gets one for the call and lets it go after, so no
// thread leaves one behind (a few microseconds against a band's mapping).
class PythonMapping final : public eng::MappingSource {
  public:
    PythonMapping(py::object block, std::size_t cols) : block_(std::move(block)), cols_(cols) {}

    void fetch(std::size_t r0, std::size_t r1, eng::MappingBlock &b) const override {
        py::gil_scoped_acquire locked;
        drop(b);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        py::tuple arrays = py::cast<py::tuple>(block_(r0, r1));
        const std::size_t count = positions_only ? 2 : central ? 10 : 6;
        if (arrays.size() != count) throw py::value_error("mapping block: expected " +
                                                          std::to_string(count) + " arrays");
        for (std::size_t k = 0; k < count; ++k) {
            if (!py::isinstance<py::array_t<double>>(arrays[k]))
                throw py::type_error("mapping block: expected float64 arrays");
            auto a = py::reinterpret_borrow<py::array>(arrays[k]);
            if (a.ndim() != 2 || (a.shape(0) != 1 && std::size_t(a.shape(0)) != r1 - r0) ||
                (a.shape(1) != 1 && std::size_t(a.shape(1)) != cols_))
                throw py::value_error("mapping block: expected arrays that broadcast to the band");
            b.planes[k] = {static_cast<const unsigned char *>(a.data()),
                           a.shape(0) == 1 ? 0 : a.strides(0), a.shape(1) == 1 ? 0 : a.strides(1)};
        }
        b.keep = arrays.release().ptr();
    }

    void release(eng::MappingBlock &b) const override {
        py::gil_scoped_acquire locked;
        drop(b);
    }

    bool positions_only = false;  // the block holds x and y alone

  private:
    static void drop(eng::MappingBlock &b) {
        Py_XDECREF(static_cast<PyObject *>(b.keep));
        b.keep = nullptr;
    }
    py::object block_;
    std::size_t cols_;
};

// Ctrl-C while the engine runs: the calling thread takes the interpreter's
// lock for a moment every few milliseconds and runs the signal handlers
// (on the main thread; elsewhere there are none to run); a handler that
// raised (KeyboardInterrupt) stops the call, its exception left set for
// when the workers are done.
class PythonSignals final : public eng::Signals {
  public:
    bool raised() override {
        const PyGILState_STATE state = PyGILState_Ensure();
        const bool raised = PyErr_CheckSignals() != 0;
        PyGILState_Release(state);
        return raised;
    }
};

// A mapping description's data: (block function, step h or None, rows per band).
std::unique_ptr<PythonMapping> mapping_source(const eng::Frame &frame, const py::tuple &d) {
    auto data = py::cast<py::tuple>(d[3]);
    if (data.size() != 3) throw py::value_error("mapping description: expected three items");
    auto source = std::make_unique<PythonMapping>(py::reinterpret_borrow<py::object>(data[0]),
                                                  frame.cols);
    source->central = !data[1].is_none();
    if (source->central) source->h = py::cast<double>(data[1]);
    source->block_rows = std::max<std::size_t>(1, py::cast<std::size_t>(data[2]));
    return source;
}

// tile: None for the engine's choice (engine/tiling.h), else (rows, cols).
void render(const py::sequence &code, const py::tuple &description, const py::handle &out,
            long long threads, const py::object &tile, std::size_t tiles_per_worker,
            bool fresh) {
    eng::Frame frame = eng::frame(description);
    std::unique_ptr<PythonMapping> source;
    if (frame.kind == eng::Frame::mapping) {
        source = mapping_source(frame, description);
        frame.source = source.get();
    }
    eng::Program program = eng::program(code, frame.rows, frame.cols);
    eng::Output o = eng::output(out, frame.rows, frame.cols);
    o.fresh = fresh;
    eng::prepare_leaves(program, frame);
    const std::size_t workers = thread_count(threads);
    const eng::Tiling tiling =
        tile.is_none() ? eng::choose_tiling(program, frame, workers, tiles_per_worker)
                       : given_tile(py::cast<std::pair<std::size_t, std::size_t>>(tile),
                                    tiles_per_worker);
    PythonSignals signals;
    eng::Stop stop(&signals);
    try {
        py::gil_scoped_release unlocked;
        if (source)
            eng::render_mapping(program, frame, o, workers, tiling, stop);
        else
            eng::render(program, frame, o, workers, tiling, stop);
    } catch (const eng::Interrupted &) {
        throw py::error_already_set();  // the handler's exception
    }
}

// The tile render chooses for the program on the described frame.
std::pair<std::size_t, std::size_t> chosen_tile(const py::sequence &code,
                                                const py::tuple &description, long long threads,
                                                std::size_t tiles_per_worker) {
    const eng::Frame frame = eng::frame(description);
    const eng::Program program = eng::program(code, frame.rows, frame.cols);
    const eng::Tiling t =
        eng::choose_tiling(program, frame, thread_count(threads), tiles_per_worker);
    return {t.rows, t.cols};
}

// A new float64 array for local rows [start, stop) of a frame, and where
// its values go; refused unless those rows are the frame's.
py::array_t<double> band_array(const eng::Frame &frame, std::size_t start, std::size_t stop,
                               double *&values) {
    if (start > stop || stop > frame.rows) throw py::value_error("rows: expected a band of the frame's");
    py::array_t<double> a({py::ssize_t(stop - start), py::ssize_t(frame.cols)});
    values = a.mutable_data();
    return a;
}

// Local rows [start, stop) of an affine or polynomial frame's components,
// those of the indices in `wanted` (0..7: u, v, x, y, dxdu, dxdv, dydu,
// dydv), as new arrays: PixelFrame's view of the pixels the tiles render.
py::tuple frame_components(const py::tuple &description, std::size_t start, std::size_t stop,
                           const py::sequence &wanted) {
    const eng::Frame frame = eng::frame(description);
    if (frame.kind != eng::Frame::affine && frame.kind != eng::Frame::polynomial)
        throw py::value_error("description: expected an affine or polynomial frame");
    double *out[8] = {};
    py::tuple arrays(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int k = py::cast<int>(wanted[i]);
        if (k < 0 || k > 7 || out[k]) throw py::value_error("wanted: expected distinct indices 0..7");
        arrays[i] = band_array(frame, start, stop, out[k]);
    }
    PythonSignals signals;
    eng::Stop stop_by(&signals);
    bool done;
    {
        py::gil_scoped_release unlocked;
        done = eng::generate_rows(frame, start, stop, out, [&] { return !stop_by.check(0); });
    }
    if (!done) throw py::error_already_set();  // the handler's exception
    return arrays;
}

// The same for a mapping frame (description as render's), from one call of
// its block function for rows [start, stop): u, v, x, y, and the Jacobian
// when `jacobian` (else the block holds x and y alone).
py::tuple mapping_components(const py::tuple &description, std::size_t start, std::size_t stop,
                             bool jacobian) {
    eng::Frame frame = eng::frame(description);
    if (frame.kind != eng::Frame::mapping)
        throw py::value_error("description: expected a mapping frame");
    std::unique_ptr<PythonMapping> source = mapping_source(frame, description);
    source->positions_only = !jacobian;
    frame.source = source.get();
    double *out[8] = {};
    py::tuple arrays(jacobian ? 8 : 4);
    for (std::size_t k = 0; k < arrays.size(); ++k) arrays[k] = band_array(frame, start, stop, out[k]);
    eng::mapping_detail::Held held{*source, {}};
    source->fetch(start, stop, held.block);
    {
        py::gil_scoped_release unlocked;
        eng::mapping_rows(frame, held.block, start, stop, out, jacobian);
    }
    return arrays;
}

// A new float64 image of rows x cols from the engine's pool, and whether
// its pages are new; its memory goes back to the pool when the array goes.
py::tuple new_image(std::size_t rows, std::size_t cols) {
    const std::size_t bytes = std::max<std::size_t>(1, rows * cols) * sizeof(double);
    if (rows && cols > (std::size_t(-1) / 2) / sizeof(double) / rows) throw std::bad_alloc();
    bool fresh = true;
    void *p = eng::ImagePool::shared().take(bytes, fresh);
    py::capsule owner(p, "lirvek image", [](PyObject *capsule) {
        void *block = PyCapsule_GetPointer(capsule, "lirvek image");
        auto *size = static_cast<std::size_t *>(PyCapsule_GetContext(capsule));
        eng::ImagePool::shared().give(block, *size);
        delete size;
    });
    PyCapsule_SetContext(owner.ptr(), new std::size_t(bytes));
    py::array_t<double> image({py::ssize_t(rows), py::ssize_t(cols)}, static_cast<double *>(p),
                              owner);
    return py::make_tuple(image, fresh);
}

// The arrays as Python passes them (see convert.h); returns the mask.
py::array polygon_mask(const py::handle &vertices, const py::handle &vertex_x,
                       const py::handle &vertex_y, const py::handle &grid_x,
                       const py::handle &grid_y, const py::handle &out, long long threads,
                       std::size_t points_per_worker) {
    const std::size_t workers = thread_count(threads);
    eng::PolygonMask m = eng::polygon_mask(vertices, vertex_x, vertex_y, grid_x, grid_y, out);
    auto values = [](const void *p) { return static_cast<const double *>(p); };
    auto *target = static_cast<unsigned char *>(m.out.mutable_data());
    PythonSignals signals;
    eng::Stop stop(&signals);
    try {
        py::gil_scoped_release unlocked;
        eng::polygon_mask(values(m.x.data), values(m.y.data), m.x.size, values(m.grid_x.data),
                          values(m.grid_y.data), target, m.grid_x.size, m.grid_y.size, workers,
                          points_per_worker, stop);
    } catch (const eng::Interrupted &) {
        throw py::error_already_set();
    }
    return m.out;
}

// image, mask or weights as lirvek._measure checked and converted it: an
// array of the frame's shape, read at its own strides.
eng::Strided strided(const py::handle &obj, const eng::Frame &f, const char *what) {
    bool ok = py::isinstance<py::array>(obj);
    if (ok) {
        auto arr = py::reinterpret_borrow<py::array>(obj);
        ok = arr.ndim() == 2 && std::size_t(arr.shape(0)) == f.rows &&
             std::size_t(arr.shape(1)) == f.cols;
    }
    eng::expect(ok, what);
    auto arr = py::reinterpret_borrow<py::array>(obj);
    return {static_cast<const unsigned char *>(arr.data()), arr.strides(0), arr.strides(1)};
}

// The image's values: native float32, float64 or integers of 1 to 8 bytes
// (lirvek._measure converts the others).
eng::ImageView::Type image_type(const py::array &arr) {
    const char kind = arr.dtype().kind();
    const std::size_t size = arr.dtype().itemsize();
    const bool native = arr.dtype().attr("isnative").cast<bool>();
    if (native && kind == 'f' && size == 4) return eng::ImageView::f32;
    if (native && kind == 'f' && size == 8) return eng::ImageView::f64;
    const eng::ImageView::Type ints[4] = {eng::ImageView::i8, eng::ImageView::i16,
                                          eng::ImageView::i32, eng::ImageView::i64};
    const eng::ImageView::Type uints[4] = {eng::ImageView::u8, eng::ImageView::u16,
                                           eng::ImageView::u32, eng::ImageView::u64};
    for (int k = 0; native && k < 4; ++k)
        if (size == std::size_t(1) << k) {
            if (kind == 'i') return ints[k];
            if (kind == 'u') return uints[k];
        }
    eng::expect(false, "image: expected native float32, float64 or integer values");
    return eng::ImageView::f64;
}

// shapes: ("programs", [code, ...], windows) or ("family", code, params,
// windows), windows an (n, 4) int64 array of (r0, r1, c0, c1) and params
// an (n, k) float64 array of each shape's numbers for the family's leaf;
// wants: the optional sums by MeasureInput's names ("area", "moments",
// "weighted", "extremes").  Returns the (n, sums_count) sums of
// engine/measure.h.
py::array measure(const py::tuple &shapes, const py::tuple &description, const py::handle &image,
                  const py::handle &mask, const py::handle &weights, const py::object &nodata,
                  const py::tuple &wants, long long threads,
                  const py::object &tile) {
    eng::Frame frame = eng::frame(description);
    if (frame.kind == eng::Frame::mapping)
        throw py::value_error("description: a mapping frame is measured through arrays frames");
    eng::MeasureInput in;
    in.image.at = strided(image, frame, "image: expected an array of the frame's shape");
    in.image.type = image_type(py::reinterpret_borrow<py::array>(image));
    if (!mask.is_none()) {
        eng::expect(py::isinstance<py::array_t<bool>>(mask), "mask: expected bool values");
        in.mask = strided(mask, frame, "mask: expected an array of the frame's shape");
    }
    if (!weights.is_none()) {
        eng::expect(py::isinstance<py::array_t<double>>(weights), "weights: expected float64 values");
        in.weights = strided(weights, frame, "weights: expected an array of the frame's shape");
    }
    in.has_nodata = !nodata.is_none();
    if (in.has_nodata) in.nodata = py::cast<double>(nodata);
    for (const py::handle &name : wants) {  // the optional sums asked for
        const auto want = py::cast<std::string>(name);
        bool *sum = want == "area" ? &in.area : want == "moments" ? &in.moments
                  : want == "weighted" ? &in.weighted : want == "extremes" ? &in.extremes
                  : nullptr;
        eng::expect(sum != nullptr, "wants: expected names of optional sums");
        *sum = true;
    }
    const std::size_t workers = thread_count(threads);
    const eng::Tiling tiling =
        tile.is_none() ? eng::measure_tiling
                       : given_tile(py::cast<std::pair<std::size_t, std::size_t>>(tile), 1);

    eng::MeasureShapes set;
    eng::Program family;
    py::array_t<double, py::array::c_style | py::array::forcecast> params;
    const auto form = py::cast<std::string>(shapes[0]);
    const bool is_family = form == "family";
    if (!is_family && form != "programs") throw py::value_error("shapes: unknown form");
    auto windows = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(
        shapes[is_family ? 3 : 2]);
    if (!windows || windows.ndim() != 2 || windows.shape(1) != 4)
        throw py::value_error("shapes: expected an (n, 4) array of windows");
    const std::size_t n = windows.shape(0);
    for (std::size_t i = 0; i < n; ++i) {
        const long long *w = windows.data() + 4 * i;
        if (w[0] < 0 || w[1] < w[0] || std::size_t(w[1]) > frame.rows || w[2] < 0 ||
            w[3] < w[2] || std::size_t(w[3]) > frame.cols)
            throw py::value_error("shapes: window " + std::to_string(i) + " lies outside the frame");
        set.windows.push_back({std::size_t(w[0]), std::size_t(w[1]), std::size_t(w[2]),
                               std::size_t(w[3])});
    }
    if (is_family) {
        family = eng::program(py::cast<py::sequence>(shapes[1]), frame.rows, frame.cols);
        if (family.leaves.size() != 1 || family.leaves[0].kind->prepare ||
            !family.leaves[0].arrays.empty())
            throw py::value_error("shapes: a family's program has one leaf of plain numbers");
        params = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(shapes[2]);
        if (!params || params.ndim() != 2 || std::size_t(params.shape(0)) != n ||
            std::size_t(params.shape(1)) != family.leaves[0].params.size())
            throw py::value_error("shapes: expected the family's numbers, a row per shape");
        set.family = &family;
        set.family_params = params.data();
    } else {
        auto codes = py::cast<py::sequence>(shapes[1]);
        if (codes.size() != n) throw py::value_error("shapes: expected a window per program");
        set.programs.reserve(n);
        for (const py::handle &code : codes)
            set.programs.push_back(eng::program(py::cast<py::sequence>(code), frame.rows,
                                                frame.cols));
    }
    py::array_t<double> results({py::ssize_t(n), py::ssize_t(eng::sums_count)});
    double *out = results.mutable_data();
    PythonSignals signals;
    eng::Stop stop(&signals);
    try {
        py::gil_scoped_release unlocked;
        eng::measure(frame, set, in, workers, tiling, out, stop);
    } catch (const eng::Interrupted &) {
        throw py::error_already_set();  // the handler's exception
    }
    return results;
}

}  // namespace

// It runs without the interpreter lock (every call releases it while it
// computes, and the module keeps no Python state), so a free-threaded
// interpreter keeps the lock off when it imports it.
PYBIND11_MODULE(_engine, m, py::mod_gil_not_used(),
                py::multiple_interpreters::not_supported()) {
    m.doc() = "Coverage programs over frame descriptions, in tiles over threads.";
    const eng::Tiling tiling;
    m.def("render", &render, py::arg("program"), py::arg("description"), py::arg("out"),
          py::arg("threads"), py::arg("tile") = py::none(),
          py::arg("tiles_per_worker") = tiling.tiles_per_worker, py::arg("fresh") = false,
          "Run a coverage program on every tile of the described frame into out "
          "(tile: None for the engine's choice; fresh: out was just made, none of its "
          "pages touched yet).");
    m.def("chosen_tile", &chosen_tile, py::arg("program"), py::arg("description"),
          py::arg("threads"), py::arg("tiles_per_worker") = tiling.tiles_per_worker,
          "The (rows, cols) of the tiles render chooses for the program on the frame.");
    // The default tiling, for the package's default thread count.
    m.attr("TILE") = py::make_tuple(tiling.rows, tiling.cols);
    m.attr("TILES_PER_WORKER") = tiling.tiles_per_worker;
    m.def("polygon_mask", &polygon_mask, py::arg("vertices"), py::arg("vertex_x"),
          py::arg("vertex_y"), py::arg("grid_x"), py::arg("grid_y"), py::arg("out"),
          py::arg("threads"), py::arg("points_per_worker") = std::size_t(1) << 21,
          "poly_grid_contains with its rows in bands over threads, every argument checked.");
    m.def("frame_components", &frame_components, py::arg("description"), py::arg("start"),
          py::arg("stop"), py::arg("wanted"),
          "(the arrays of components `wanted` of an affine or polynomial frame's rows "
          "start:stop, from the tiles' generator).");
    m.def("mapping_components", &mapping_components, py::arg("description"), py::arg("start"),
          py::arg("stop"), py::arg("jacobian"),
          "(u, v, x, y and, when asked, the Jacobian of a mapping frame's rows start:stop, "
          "read as a render reads them).");
    m.def("new_image", &new_image, py::arg("rows"), py::arg("cols"),
          "(a new float64 image from the engine's pool of released ones, whether its pages are new).");
    m.def("measure", &measure, py::arg("shapes"), py::arg("description"), py::arg("image"),
          py::arg("mask"), py::arg("weights"), py::arg("nodata"), py::arg("wants"),
          py::arg("threads"), py::arg("tile") = py::none(),
          "Each shape's coverage-weighted sums over the image (see engine/measure.h; "
          "tile: None for the engine's).");
    m.def("simd_target", [] { return std::string(simd_target()); },
          "The instruction set the kernels run.");
}
#endif  // LIRVEK_KERNELS_ONLY

#endif  // !LIRVEK_HAVE_HWY || HWY_ONCE
