// The argument rules that every function of vexlume_tools._fill shares:
// how a bad argument is refused, how a UV wrap mode is named, how many
// threads a call may run on.

#pragma once

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fill/axis_wrap.h"

namespace vexlume::fill {

// A bad argument: ValueError in Python.
[[noreturn]] inline void reject(const std::string& message) { throw std::invalid_argument(message); }

// An array's shape as Python prints it, for messages.
inline std::string shapeText(const pybind11::array& array) {
    return pybind11::str(array.attr("shape")).cast<std::string>();
}

// The wrap of a texture axis of `extent` texels: "clamp", "repeat" or "mirror".
inline AxisWrap axisWrap(const std::string& mode, std::int32_t extent) {
    const std::int64_t last = extent - 1;
    if (mode == "clamp") return {WrapMode::clamp, last};
    if (mode == "repeat") return {WrapMode::repeat, last};
    if (mode == "mirror") return {WrapMode::mirror, last};
    reject("unknown UV wrap mode '" + mode + "'; use clamp, repeat or mirror");
}

// The threads a call runs on: at least 1, and at most kMaxThreads, as the
// bands and parts the work is cut into, and faceBands' count per run and
// band, grow with the number while the result does not depend on it.
constexpr int kMaxThreads = 256;

inline int usableThreads(int threads) {
    if (threads < 1) reject("threads must be at least 1, got " + std::to_string(threads));
    return std::min(threads, kMaxThreads);
}

} // namespace vexlume::fill
