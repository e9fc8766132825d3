// The tile engine's C++ interface: a frame description, a coverage
// program and an output image in, every pixel of the output written.
// Nothing here knows Python; engine.cpp converts the module's arguments
// to these types and releases the interpreter lock around render().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lirvek {
namespace engine {

// A 2-D float64 array read by rows: element (r, c) at base + r*row_stride
// + 8*c bytes, at any byte address (rows are copied with memcpy).
struct Plane {
    const unsigned char *base = nullptr;
    std::ptrdiff_t row_stride = 0;  // bytes
};

// A 2-D float64 array at any strides in bytes, 0 repeating a row or a
// column: what a user's function returned, read without broadcasting it.
struct Strided {
    const unsigned char *base = nullptr;
    std::ptrdiff_t row_stride = 0, col_stride = 0;
};

// A band of rows of a mapping frame as the user's functions gave it: x, y
// and dxdu, dxdv, dydu, dydv; or, for central differences, x, y, then x, y
// at (u + h, v), (u - h, v), (u, v + h) and (u, v - h).  `keep` holds
// them for the source to let go.
struct MappingBlock {
    Strided planes[10];
    void *keep = nullptr;
};

// The user's mapping, called for bands of rows [r0, r1) (local rows) from
// any worker thread; fetch and release take whatever lock calling it
// needs.  Its values are checked as the engine reads them.
class MappingSource {
  public:
    virtual ~MappingSource() = default;
    virtual void fetch(std::size_t r0, std::size_t r1, MappingBlock &block) const = 0;
    virtual void release(MappingBlock &block) const = 0;
    bool central = false;   // planes 2.. are the shifted positions
    double h = 0;           // the central differences' step
    std::size_t block_rows = 1;
};

// Where the pixels lie.  Pixel (local row r, column c) has the global
// indices (row0 + r, col0 + c), and u, v are those as doubles.
struct Frame {
    enum Kind { affine, polynomial, arrays, mapping } kind = affine;
    std::size_t rows = 0, cols = 0, row0 = 0, col0 = 0;
    double affine_terms[6] = {};  // ox, oy, dxdu, dxdv, dydu, dydv
    // x, y, dxdu, dxdv, dydu, dydv: c[p*(q_terms) + q] is the coefficient
    // of u**p * v**q.
    struct Poly {
        std::vector<double> c;
        std::size_t p_terms = 1, q_terms = 1;
    } polys[6];
    Plane planes[8];  // u, v, x, y, dxdu, dxdv, dydu, dydv
    const MappingSource *source = nullptr;  // a mapping frame's
};

// What a leaf reads for the pixels of one tile, n of them, each array
// contiguous (aligned for doubles for an arrays frame's rows, else 64-byte
// aligned): `rows` rows of `cols`, the first pixel at the global indices
// (row0, col0).  jacobian_constant: every pixel has the Jacobian of pixel 0
// (an affine frame), which a leaf may use to decide pixels sooner, with
// the same bits.
struct TilePixels {
    const double *u, *v, *x, *y, *dxdu, *dxdv, *dydu, *dydv;
    std::size_t n;
    bool jacobian_constant = false;
    std::size_t rows = 0, cols = 0, row0 = 0, col0 = 0;
};

// One kind of leaf: a coverage computed from a tile's pixels, `params`
// numbers and `arrays` per-pixel arrays of the frame's shape (given to
// `run` as the tile's part of each, contiguous).  The table of kinds is in
// engine/leaf_table.h.
// A leaf kind whose `params` is any_count takes any number of numbers, and
// one with `prepare` derives what it needs from its numbers and the frame
// once per render; `run_prepared` then computes each tile from that and
// the tile's place alone (the polygon: its edges in the frame's grid).
// When no leaf of a program reads the tile's pixels, they are not made.
// prepare_leaves (below) must run before render.
inline constexpr std::size_t any_count = std::size_t(-1);
struct Prepared {
    std::shared_ptr<const void> data;
    bool reads_pixels = true;
};
struct LeafKind {
    const char *name;
    std::size_t params, arrays;
    void (*run)(const double *params, const double *const *arrays,
                const TilePixels &pixels, double *out);
    Prepared (*prepare)(const std::vector<double> &params, const Frame &frame) = nullptr;
    void (*run_prepared)(const void *prepared, const TilePixels &pixels, double *out) = nullptr;
    // For a kind of any count of numbers: what is wrong with their layout
    // (null when nothing is), checked before prepare reads them.
    const char *(*layout_error)(const std::vector<double> &params) = nullptr;
    // The tiles it runs fastest in (engine/tiling.h): short rows, the
    // default Tiling; or, on an affine frame, whole rows (a polygon scans
    // its edges row by row, and each tile costs a scan of its rows' edges).
    enum Tiles { short_rows, whole_rows } tiles = short_rows;
};

struct Leaf {
    const LeafKind *kind = nullptr;
    std::vector<double> params;
    std::vector<Plane> arrays;
    Prepared prepared;  // from kind->prepare, when it has one
};

// A stack program, run on every tile: each leaf and constant pushes a
// tile of values, each operation pops its operands and pushes its result,
// elementwise and in IEEE binary64 as numpy does it.  The operations bear
// the names of the numpy functions whose bits they give, here and in the
// package's programs (operation_names).
struct Instruction {
    enum Op {
        leaf,      // push leaves[index]'s coverage
        constant,  // push a
        add, subtract, multiply,  // pop right, pop left, push left op right
        negative,  // -t
        clip,      // numpy.clip(t, a, b)
        maximum,   // numpy.maximum(t, a)  (numpy.clip with only a low bound)
        minimum,   // numpy.minimum(t, a)
    } op;
    std::size_t index = 0;
    double a = 0, b = 0;
};

// Each operation's name in a program from Python and the numbers that
// follow it: ("constant", a), ("add",), ("clip", a, b), ...  A leaf is
// ("leaf", kind name, numbers, arrays).
struct OperationName {
    const char *name;
    Instruction::Op op;
    std::size_t numbers;
};
inline constexpr OperationName operation_names[] = {
    {"constant", Instruction::constant, 1}, {"add", Instruction::add, 0},
    {"subtract", Instruction::subtract, 0}, {"multiply", Instruction::multiply, 0},
    {"negative", Instruction::negative, 0}, {"clip", Instruction::clip, 2},
    {"maximum", Instruction::maximum, 1},   {"minimum", Instruction::minimum, 1},
};

struct Program {
    std::vector<Instruction> code;
    std::vector<Leaf> leaves;
    std::size_t depth = 0;  // the deepest the stack gets
    bool reads_pixels = true;  // does any leaf read the tiles' pixels?
};

// The image written: float64, or float32 (each value rounded once), at any
// byte address.
struct Output {
    unsigned char *base = nullptr;
    std::ptrdiff_t row_stride = 0;  // bytes; elements are adjacent
    bool float32 = false;
    // Just made, none of its pages touched yet: the kernel zeroes each page
    // through the caches as it is first written, so a fresh image is
    // streamed past them only when it is larger still (see render.h).
    bool fresh = false;
};

// Tiles of `rows` by `cols` pixels, the default ones short rows: with the
// frame's eight arrays and a few stack buffers, a worker's tile buffers
// stay within its core's cache (any tiling gives the same bits).
// engine/tiling.h chooses a program's.
struct Tiling {
    std::size_t rows = 1, cols = 512;
    // Waking a kept thread costs about as much as a few tiles take: each
    // worker gets at least this many (fewer workers for small images).
    std::size_t tiles_per_worker = 16;
};

// Each leaf's data derived from its numbers and the frame (LeafKind's
// prepare), and whether any leaf reads the tiles' pixels; before render.
void prepare_leaves(Program &program, const Frame &frame);

// Checks a program's shape: every leaf index valid, the stack never
// underflows and ends with one value; returns its depth or 0 when invalid.
std::size_t program_depth(const Program &program);

// Writes every pixel of out for the frame, tiles spread over `threads`
// threads (1: the calling thread alone).  Each tile's values are the same
// whichever thread computes it.
void render(const Program &program, const Frame &frame, const Output &out,
            std::size_t threads, Tiling tiling);

// The same, ended early by `stop` (engine/stop.h): the calling thread asks
// its signals every few milliseconds and, when they say so, the workers
// stop taking tiles; Interrupted is thrown once all are done, out then
// holding the tiles written so far.
class Stop;
void render(const Program &program, const Frame &frame, const Output &out,
            std::size_t threads, Tiling tiling, Stop &stop);

// The even-odd polygon mask of kernels.h's poly_grid_contains, its rows
// split into bands over `threads` threads, each given at least
// `points_per_worker` grid points (a point costs so little that a small
// mask is not worth waking a thread for).
void polygon_mask(const double *px, const double *py, std::size_t n, const double *gx,
                  const double *gy, unsigned char *out, std::size_t nx, std::size_t ny,
                  std::size_t threads, std::size_t points_per_worker = std::size_t(1) << 21);
// The same, ended early by `stop` as render is (checked between rows).
void polygon_mask(const double *px, const double *py, std::size_t n, const double *gx,
                  const double *gy, unsigned char *out, std::size_t nx, std::size_t ny,
                  std::size_t threads, std::size_t points_per_worker, Stop &stop);

}  // namespace engine
}  // namespace lirvek
