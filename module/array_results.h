#pragma once

#include "module/input_arrays.h"
#include "results/result_storage.h"

namespace vexlume {

// Result storage in new NumPy arrays, which the caller receives as the pair.
class ArrayResults final : public ResultStorage {
public:
    TextureStorage allocateTexture(std::int32_t height, std::int32_t width, std::int32_t channels) override;
    ColorStorage allocateColors(std::int32_t vertex_count, std::int32_t channels) override;

    // The two arrays a writer filled, float32 first.
    ResultPair take() { return {std::move(values_), std::move(bytes_)}; }

private:
    FloatArray values_;
    ByteArray bytes_;
};

} // namespace vexlume
