/*
 * Creates the float32 and uint8 arrays for a result and hands the writer raw pointers into them,
 * while this object owns the arrays until take() moves them out.
 */
#include "module/array_results.h"

namespace vexlume {

TextureStorage ArrayResults::allocateTexture(std::int32_t height, std::int32_t width, std::int32_t channels) {
    // NumPy leaves the new elements uninitialised, so the writer has to set them.
    values_ = FloatArray({height, width, channels});
    bytes_ = ByteArray({height, width});
    return {values_.mutable_data(), bytes_.mutable_data()};
}

ColorStorage ArrayResults::allocateColors(std::int32_t vertex_count, std::int32_t channels) {
    values_ = FloatArray({vertex_count, channels});
    bytes_ = ByteArray(vertex_count);
    return {values_.mutable_data(), bytes_.mutable_data()};
}

} // namespace vexlume
