#include "module/entry_points.h"

#include <stdexcept>

#include "module/validate_inputs.h"
#include "results/color_pipeline.h"
#include "results/inpaint_pipelines.h"

namespace vexlume {

ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method) {
    const bool smooth = method == "smooth";
    if (!smooth && method != "forward") throw std::invalid_argument("Invalid method. Use 'smooth' or 'forward'.");
    validateInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    const auto pipeline = smooth ? inpaintSmooth : inpaintWavefront;
    return pipeline(std::move(texture), std::move(mask), std::move(vtx_pos), std::move(vtx_uv),
                    std::move(pos_idx.array), std::move(uv_idx.array));
}

ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method) {
    if (method != "smooth") throw std::invalid_argument("Invalid method. Use 'smooth'.");
    validateInputs(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    return colorSmooth(std::move(texture), std::move(mask), std::move(vtx_pos), std::move(vtx_uv),
                       std::move(pos_idx.array), std::move(uv_idx.array));
}

} // namespace vexlume
