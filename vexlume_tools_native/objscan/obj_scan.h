// One pass over the bytes of a Wavefront OBJ file: positions, texture
// coordinates and triangles with separate position and UV indices, the
// material libraries and materials named, and the first error found.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "propagation/large_page_allocator.h"

namespace objscan {

// The scan's arrays: the module's default-initialising allocator, so that
// the merge of the pieces sizes the whole arrays first and fills them on the
// threads without a serial zero-fill of every page first (their large blocks
// are offered for huge pages too).
template <typename T>
using Array = vexlume::LargeVector<T>;

// An `mtllib` or `usemtl` line: its 1-based number and its argument.
struct Directive {
    int64_t line;
    std::string value;
};

// The first fault in file order: its 1-based line, the byte offset where that
// line starts, and what is wrong (the line's text is quoted by the caller).
struct ScanError {
    int64_t line;
    size_t line_start;
    std::string message;
};

struct ObjScan {
    Array<float> positions;               // #V by 3
    Array<float> uvs;                     // #T by 2; a missing v is 0
    Array<int32_t> pos_idx;               // #F by 3, 0-based into positions
    Array<int32_t> uv_idx;                // #F by 3, 0-based into uvs
    Array<int32_t> face_material;   // #F, index into materials of the usemtl in effect, -1 before any
    std::vector<Directive> libraries;     // mtllib lines, in file order
    std::vector<Directive> materials;     // usemtl lines, in file order (the name may be empty)
    int64_t point_and_line_elements = 0;  // p and l lines, which carry no triangles
    std::optional<ScanError> error;       // when set, the arrays are incomplete
};

// Reads size bytes of OBJ text (lines end with '\n'; '\r', '\t', '\v' and '\f'
// are blanks). Polygons become fans (0, i, i + 1); negative indices count back
// from the last position or UV read; positive ones may point past the line.
// A file of two pieces of at least piece_bytes (> 0) or more is read in
// pieces by up to `threads` threads; a file with a fault, relative indices
// or indices past int32 is read again in one pass, which finds the first
// fault in file order. Both ways give the same result.
constexpr size_t kPieceBytes = size_t{1} << 20;
ObjScan scanObj(const char* data, size_t size, unsigned threads = 1, size_t piece_bytes = kPieceBytes);

}  // namespace objscan
