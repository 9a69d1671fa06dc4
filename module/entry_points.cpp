#include "module/entry_points.h"

#include <stdexcept>

#include "results/color_pipeline.h"
#include "results/inpaint_pipelines.h"

namespace vexlume {

ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArray pos_idx, IndexArray uv_idx, const std::string& method) {
    if (method == "smooth")
        return inpaintSmooth(std::move(texture), std::move(mask), std::move(vtx_pos), std::move(vtx_uv),
                             std::move(pos_idx), std::move(uv_idx));
    if (method == "forward")
        return inpaintWavefront(std::move(texture), std::move(mask), std::move(vtx_pos), std::move(vtx_uv),
                                std::move(pos_idx), std::move(uv_idx));
    throw std::invalid_argument("Invalid method. Use 'smooth' or 'forward'.");
}

ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArray pos_idx, IndexArray uv_idx, const std::string& method) {
    if (method == "smooth")
        return colorSmooth(std::move(texture), std::move(mask), std::move(vtx_pos), std::move(vtx_uv),
                           std::move(pos_idx), std::move(uv_idx));
    throw std::invalid_argument("Invalid method. Use 'smooth'.");
}

} // namespace vexlume
