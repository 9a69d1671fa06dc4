#include "objscan/obj_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "parallel/parallel_parts.h"

namespace objscan {
namespace {

// '\n' never occurs inside a line, so the range '\t'..'\r' is the other blanks.
bool isBlank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

const char* skipBlanks(const char* at, const char* end) {
    while (at < end && isBlank(*at)) ++at;
    return at;
}

const char* tokenEnd(const char* at, const char* end) {
    while (at < end && !isBlank(*at)) ++at;
    return at;
}

// File text quoted in a message: a token of any length costs at most this
// many bytes of the message.
constexpr size_t kShownBytes = 40;

std::string shown(std::string_view text) {
    return text.size() <= kShownBytes ? std::string(text) : std::string(text.substr(0, kShownBytes)) + "...";
}

std::string shownToken(const char* start, const char* end) {
    return shown(std::string_view(start, static_cast<size_t>(tokenEnd(start, end) - start)));
}

std::string quoted(const char* start, const char* end) { return "'" + shownToken(start, end) + "'"; }

// The number at `at` as strtod reads it (a leading '+' allowed); returns the
// end of the number, or nullptr unless a blank or the line's end follows it.
const char* readDouble(const char* at, const char* end, double& value) {
    const char* first = at;
    if (*first == '+' && end - first > 1 && first[1] != '-') ++first;
    auto [stop, fault] = std::from_chars(first, end, value);
    if (fault == std::errc::result_out_of_range) {
        // Past the double range: strtod gives the infinity or the zero it rounds to.
        std::string digits(first, stop);
        value = std::strtod(digits.c_str(), nullptr);
    } else if (fault != std::errc()) {
        return nullptr;
    }
    return stop == end || isBlank(*stop) ? stop : nullptr;
}

// The optionally signed decimal integer at `at`; returns the end of its
// digits, or nullptr when there are none. More than 18 significant digits
// set too_large (and value 0): 18 digits always fit int64.
const char* readInteger(const char* at, const char* end, int64_t& value, bool& too_large) {
    constexpr ptrdiff_t kLargestDigits = 18;
    bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    const char* digits = at;
    while (at < end && *at == '0') ++at;
    const char* significant = at;
    int64_t magnitude = 0;
    for (; at < end && static_cast<unsigned char>(*at - '0') < 10; ++at) {
        if (at - significant < kLargestDigits) magnitude = magnitude * 10 + (*at - '0');
    }
    if (at == digits) return nullptr;
    if (at - significant > kLargestDigits) {
        too_large = true;
        magnitude = 0;
    }
    value = negative ? -magnitude : magnitude;
    return at;
}

// A positive index that points past the elements read so far; it is checked
// against the final count once the whole file is read.
struct ForwardReference {
    int64_t index;  // 0-based
    bool is_uv;
    bool too_large;  // past int32, or more than 18 digits
    int64_t line;
    size_t line_start;
    std::string field;
};

// sequential reads a whole file and reports its first fault. part reads one
// of several pieces of a file side by side with the others: it stops at
// anything that needs the pieces before it (a relative index) or a message
// with a line number, and leaves the range check of indices to the merge.
enum class Mode { sequential, part };

class Scanner {
public:
    Scanner(const char* data, size_t size, Mode mode = Mode::sequential) : data_(data), size_(size), mode_(mode) {}

    ObjScan run() {
        size_t start = 0;
        while (start < size_ && !scan_.error) {
            const void* newline = std::memchr(data_ + start, '\n', size_ - start);
            size_t end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - data_) : size_;
            ++line_;
            line_start_ = start;
            scanLine(data_ + start, data_ + end);
            start = end + 1;
        }
        if (!scan_.error && mode_ == Mode::sequential) checkForwardReferences();
        lines_ = line_;
        return std::move(scan_);
    }

    int64_t lines() const { return lines_; }

private:
    void fail(std::string message) { scan_.error = ScanError{line_, line_start_, std::move(message)}; }

    void scanLine(const char* at, const char* end) {
        const void* hash = std::memchr(at, '#', static_cast<size_t>(end - at));
        if (hash) end = static_cast<const char*>(hash);
        at = skipBlanks(at, end);
        const char* keyword_end = tokenEnd(at, end);
        std::string_view keyword(at, static_cast<size_t>(keyword_end - at));
        at = keyword_end;
        if (keyword == "v") {
            readCoordinates(at, end, 3, 3, scan_.positions, "a vertex needs 3 coordinates");
        } else if (keyword == "vt") {
            readCoordinates(at, end, 1, 2, scan_.uvs, "a texture coordinate needs a u value");
        } else if (keyword == "f") {
            readFace(at, end);
        } else if (keyword == "usemtl") {
            scan_.materials.push_back({line_, trimmed(at, end)});
        } else if (keyword == "mtllib") {
            std::string names = trimmed(at, end);
            if (names.empty()) return fail("mtllib needs a name");
            scan_.libraries.push_back({line_, std::move(names)});
        } else if (keyword == "p" || keyword == "l") {
            ++scan_.point_and_line_elements;
        }
    }

    static std::string trimmed(const char* at, const char* end) {
        at = skipBlanks(at, end);
        while (end > at && isBlank(end[-1])) --end;
        return std::string(at, end);
    }

    // Reads every token as a number and keeps the first `width` (missing ones
    // beyond `least` are 0) as float32, which must be finite.
    void readCoordinates(const char* at, const char* end, int least, int width, Array<float>& out,
                         const char* too_few) {
        float kept[3] = {0.0f, 0.0f, 0.0f};
        int count = 0;
        for (at = skipBlanks(at, end); at < end; at = skipBlanks(at, end)) {
            double value = 0.0;
            const char* stop = readDouble(at, end, value);
            if (!stop) return fail("cannot read " + quoted(at, end) + " as a number");
            if (count < width) {
                kept[count] = static_cast<float>(value);
                if (!std::isfinite(kept[count])) {
                    // A literal such as 1e39 or 1e400, as opposed to inf or nan.
                    const char* digits = at + (*at == '+' || *at == '-');
                    bool literal = *digits == '.' || static_cast<unsigned char>(*digits - '0') < 10;
                    return fail("coordinate " + shown(std::string_view(at, static_cast<size_t>(stop - at))) +
                                (literal ? " is too large for single precision" : " is not finite"));
                }
            }
            ++count;
            at = stop;
        }
        if (count < least) return fail(too_few);
        out.insert(out.end(), kept, kept + width);
    }

    // The corner v/vt, v/vt/ or v/vt/vn at `at`: its 0-based position and UV
    // index; returns the end of the corner, or nullptr after an error.
    const char* readCorner(const char* at, const char* end, int64_t& pos, int64_t& uv) {
        const char* start = at;
        int64_t raw_v = 0, raw_vt = 0, raw_vn = 0;
        bool v_large = false, vt_large = false, vn_large = false;
        const char* v_end = readInteger(at, end, raw_v, v_large);
        const char* vt_end = nullptr;
        const char* stop = nullptr;
        bool without_uv = false;
        if (v_end) {
            if (v_end == end || isBlank(*v_end)) {
                without_uv = true;  // "v"
            } else if (*v_end == '/' && v_end + 1 < end && v_end[1] == '/') {
                const char* vn_end = readInteger(v_end + 2, end, raw_vn, vn_large);  // "v//" or "v//vn"
                const char* after = vn_end ? vn_end : v_end + 2;
                without_uv = after == end || isBlank(*after);
            } else if (*v_end == '/') {
                vt_end = readInteger(v_end + 1, end, raw_vt, vt_large);
                if (vt_end && (vt_end == end || isBlank(*vt_end))) {
                    stop = vt_end;
                } else if (vt_end && *vt_end == '/') {
                    const char* vn_end = readInteger(vt_end + 1, end, raw_vn, vn_large);
                    const char* after = vn_end ? vn_end : vt_end + 1;
                    if (after == end || isBlank(*after)) stop = after;
                }
            }
        }
        if (without_uv) {
            fail("face vertex " + shownToken(start, end) + " has no texture coordinate (v/vt needed)");
            return nullptr;
        }
        if (!stop) {
            fail("cannot read face vertex " + shownToken(start, end));
            return nullptr;
        }
        std::string_view v_field(start, static_cast<size_t>(v_end - start));
        std::string_view vt_field(v_end + 1, static_cast<size_t>(vt_end - v_end - 1));
        if (!resolve(raw_v, v_large, v_field, false, pos) || !resolve(raw_vt, vt_large, vt_field, true, uv)) {
            return nullptr;
        }
        return stop;
    }

    // OBJ's 1-based or negative (relative) index as a 0-based one.
    bool resolve(int64_t raw, bool too_large, std::string_view field, bool is_uv, int64_t& index) {
        const char* noun = is_uv ? "texture coordinate" : "vertex";
        int64_t defined = is_uv ? static_cast<int64_t>(scan_.uvs.size() / 2)
                                : static_cast<int64_t>(scan_.positions.size() / 3);
        if (raw == 0 && !too_large) {
            fail(std::string(noun) + " index 0 is not valid (indices start at 1)");
            return false;
        }
        const bool relative = field[0] == '-';
        // Past int32 an index is out of range whatever the file holds: it is
        // reported by the sequential scan, in file order, and never stored cut.
        const bool beyond_int32 = too_large || (!relative && raw - 1 > INT32_MAX);
        if (mode_ == Mode::part && (beyond_int32 || relative)) {
            fail("needs the pieces before it");
            return false;
        }
        if (relative) {
            if (too_large || defined + raw < 0) {
                fail("relative " + std::string(noun) + " index " + shown(field) + " reaches before the first " +
                     noun + " (" + std::to_string(defined) + " defined so far)");
                return false;
            }
            index = defined + raw;
            return true;
        }
        index = raw - 1;
        if (mode_ == Mode::sequential && (beyond_int32 || index >= defined)) {
            forward_.push_back({index, is_uv, beyond_int32, line_, line_start_, shown(field)});
        }
        return true;
    }

    void readFace(const char* at, const char* end) {
        corner_pos_.clear();
        corner_uv_.clear();
        for (at = skipBlanks(at, end); at < end; at = skipBlanks(at, end)) {
            int64_t pos = 0, uv = 0;
            at = readCorner(at, end, pos, uv);
            if (!at) return;
            corner_pos_.push_back(pos);
            corner_uv_.push_back(uv);
        }
        if (corner_pos_.size() < 3) return fail("a face needs at least 3 vertices");
        int32_t material = static_cast<int32_t>(scan_.materials.size()) - 1;
        for (size_t i = 1; i + 1 < corner_pos_.size(); ++i) {
            for (size_t corner : {size_t{0}, i, i + 1}) {
                // Indices past int32 are out of range; resolve() has queued them for the report.
                scan_.pos_idx.push_back(static_cast<int32_t>(corner_pos_[corner]));
                scan_.uv_idx.push_back(static_cast<int32_t>(corner_uv_[corner]));
            }
            scan_.face_material.push_back(material);
        }
    }

    void checkForwardReferences() {
        int64_t positions = static_cast<int64_t>(scan_.positions.size() / 3);
        int64_t uvs = static_cast<int64_t>(scan_.uvs.size() / 2);
        for (const ForwardReference& reference : forward_) {
            int64_t count = reference.is_uv ? uvs : positions;
            if (!reference.too_large && reference.index < count) continue;
            const char* noun = reference.is_uv ? "texture coordinate" : "vertex";
            const char* counted = count == 1 ? noun : (reference.is_uv ? "texture coordinates" : "vertices");
            scan_.error = ScanError{reference.line, reference.line_start,
                                    std::string(noun) + " index " + reference.field + " is out of range (the file has " +
                                        std::to_string(count) + " " + counted + ")"};
            return;
        }
    }

    const char* data_;
    size_t size_;
    Mode mode_;
    int64_t line_ = 0;
    int64_t lines_ = 0;
    size_t line_start_ = 0;
    ObjScan scan_;
    std::vector<ForwardReference> forward_;
    std::vector<int64_t> corner_pos_, corner_uv_;
};

// Where each piece's elements go in the whole arrays: the counts of the
// pieces before it.
struct PieceOffsets {
    size_t positions = 0, uvs = 0, corners = 0, faces = 0;
    int32_t materials = 0;
};

// Copies `from` into `to` from element `at` on (to has room for it).
template <typename T>
void copyAt(const Array<T>& from, Array<T>& to, size_t at) {
    std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

// Copies piece `part` into its place in `whole`, whose arrays are sized for
// every piece, shifting its material indices by the usemtl lines before it;
// returns false when one of its indices is out of range of the whole file's
// #V positions and #T UVs (it is still copied: the caller drops the whole).
bool placePiece(const ObjScan& part, const PieceOffsets& at, ObjScan& whole) {
    copyAt(part.positions, whole.positions, at.positions);
    copyAt(part.uvs, whole.uvs, at.uvs);
    copyAt(part.pos_idx, whole.pos_idx, at.corners);
    copyAt(part.uv_idx, whole.uv_idx, at.corners);
    std::transform(part.face_material.begin(), part.face_material.end(),
                   whole.face_material.begin() + static_cast<std::ptrdiff_t>(at.faces),
                   [&at](int32_t material) { return material + at.materials; });
    // Unsigned comparison: a negative index is out of range too.
    const size_t vertices = whole.positions.size() / 3, uvs = whole.uvs.size() / 2;
    bool within = true;
    for (int32_t index : part.pos_idx) within &= static_cast<size_t>(static_cast<uint32_t>(index)) < vertices;
    for (int32_t index : part.uv_idx) within &= static_cast<size_t>(static_cast<uint32_t>(index)) < uvs;
    return within;
}

// The pieces' results as one, or nothing when a piece stopped or an index is
// out of range (the sequential scan then finds the first fault). The pieces
// are copied into place on up to `threads` threads, each freeing its piece.
std::optional<ObjScan> merge(std::vector<ObjScan>& parts, const std::vector<int64_t>& part_lines, int threads) {
    ObjScan whole;
    std::vector<PieceOffsets> offsets(parts.size());
    PieceOffsets total;
    int64_t line_offset = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        ObjScan& part = parts[k];
        if (part.error) return std::nullopt;
        offsets[k] = total;
        total.positions += part.positions.size();
        total.uvs += part.uvs.size();
        total.corners += part.pos_idx.size();
        total.faces += part.face_material.size();
        total.materials += static_cast<int32_t>(part.materials.size());
        for (Directive& directive : part.libraries) {
            whole.libraries.push_back({directive.line + line_offset, std::move(directive.value)});
        }
        for (Directive& directive : part.materials) {
            whole.materials.push_back({directive.line + line_offset, std::move(directive.value)});
        }
        whole.point_and_line_elements += part.point_and_line_elements;
        line_offset += part_lines[k];
    }
    whole.positions.resize(total.positions);
    whole.uvs.resize(total.uvs);
    whole.pos_idx.resize(total.corners);
    whole.uv_idx.resize(total.corners);
    whole.face_material.resize(total.faces);
    std::vector<char> within(parts.size(), 0);
    vexlume::runParts(static_cast<int64_t>(parts.size()), threads, [&](int64_t k) {
        within[k] = placePiece(parts[k], offsets[k], whole);
        parts[k] = ObjScan();
    });
    if (std::find(within.begin(), within.end(), 0) != within.end()) return std::nullopt;
    return whole;
}

}  // namespace

ObjScan scanObj(const char* data, size_t size, unsigned threads, size_t piece_bytes) {
    // Several pieces per thread, taken in turn: face lines take longer to read
    // than vertex lines, so pieces of equal bytes are not equal work.
    constexpr size_t pieces_per_thread = 4;
    size_t pieces = std::min<size_t>(size_t{threads} * pieces_per_thread, size / piece_bytes);
    if (threads > 1 && pieces > 1) {
        std::vector<size_t> bounds{0};
        for (size_t k = 1; k < pieces; ++k) {
            size_t at = std::max(bounds.back(), size * k / pieces);
            const void* newline = std::memchr(data + at, '\n', size - at);
            bounds.push_back(newline ? static_cast<size_t>(static_cast<const char*>(newline) - data) + 1 : size);
        }
        bounds.push_back(size);
        std::vector<ObjScan> parts(pieces);
        std::vector<int64_t> part_lines(pieces);
        const int workers = static_cast<int>(std::min<unsigned>(threads, std::numeric_limits<int>::max()));
        vexlume::runParts(static_cast<int64_t>(pieces), workers, [&](int64_t k) {
            Scanner scanner(data + bounds[k], bounds[k + 1] - bounds[k], Mode::part);
            parts[k] = scanner.run();
            part_lines[k] = scanner.lines();
        });
        if (std::optional<ObjScan> whole = merge(parts, part_lines, workers)) return std::move(*whole);
    }
    return Scanner(data, size).run();
}

}  // namespace objscan
