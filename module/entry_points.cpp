/*
 * Turns a Python call into one pipeline run. Each entry maps its method name to a pipeline
 * function, and the shared template checks the arrays, views them as plain pointers and collects
 * the results. Input errors leave as exceptions before the pipeline starts.
 */
#include "module/entry_points.h"

#include <stdexcept>

#include "module/array_results.h"
#include "module/validate_inputs.h"
#include "results/color_pipeline.h"
#include "results/inpaint_pipelines.h"

namespace vexlume {
namespace {

// Validates the arguments, holds their buffers for the length of the run,
// and runs the pipeline over the plain view of them into new arrays.
template <typename Pipeline>
ResultPair runPipeline(Pipeline pipeline, const FloatArray& texture, const ByteArray& mask,
                       const FloatArray& vtx_pos, const FloatArray& vtx_uv, const IndexArgument& pos_idx,
                       const IndexArgument& uv_idx) {
    // Comes first because building the view reads fixed shape positions and narrows extents to
    // int32, which only checked shapes allow.
    validateArguments(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    // The view holds bare pointers into these buffers, so they must outlive the pipeline call.
    const InputBuffers buffers = requestInputBuffers(texture, mask, vtx_pos, vtx_uv, pos_idx.array, uv_idx.array);
    const MeshTextureView view = meshTextureView(buffers);
    // Corner values can only be checked through the view; past this point the stages may index
    // with them directly.
    validateCorners(view);
    ArrayResults results;
    pipeline(view, results);
    return results.take();
}

} // namespace

ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method) {
    const bool smooth = method == "smooth";
    if (!smooth && method != "forward") throw std::invalid_argument("Invalid method. Use 'smooth' or 'forward'.");
    // The conditional needs both pipelines to have the same function type.
    return runPipeline(smooth ? inpaintSmooth : inpaintWavefront, texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
}

ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArgument pos_idx, IndexArgument uv_idx, const std::string& method) {
    if (method != "smooth") throw std::invalid_argument("Invalid method. Use 'smooth'.");
    return runPipeline(colorSmooth, texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
}

} // namespace vexlume
