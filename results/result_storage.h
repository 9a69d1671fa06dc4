#pragma once

#include <cstdint>

namespace vexlume {

// Storage of a texture result: height x width x channels float32 values and
// height x width mask bytes, row-major, both uninitialised.
struct TextureStorage {
    float* texture;
    std::uint8_t* mask;
};

// Storage of a vertex colour result: vertex_count x channels float32 values
// and vertex_count state bytes, both uninitialised.
struct ColorStorage {
    float* colors;
    std::uint8_t* states;
};

// Where a writer puts its result. The caller owns the storage and decides
// what it is; a writer asks for it once, after the stages before it have
// freed their working set, so that it does not add to their peak.
class ResultStorage {
public:
    virtual TextureStorage allocateTexture(std::int32_t height, std::int32_t width, std::int32_t channels) = 0;
    virtual ColorStorage allocateColors(std::int32_t vertex_count, std::int32_t channels) = 0;

protected:
    ~ResultStorage() = default;
};

} // namespace vexlume
