#include "results/color_pipeline.h"

#include "propagation/edge_weights.h"
#include "propagation/seed_vertices.h"
#include "propagation/smooth_propagate.h"
#include "propagation/vertex_ring.h"
#include "results/pack_vertex_colors.h"

namespace vexlume {

ResultPair colorSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                       IndexArray pos_idx, IndexArray uv_idx) {
    const MeshTextureView view = buildMeshTextureView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<std::int32_t> vertex_weight;
    VertexColors vertex_color;
    std::vector<std::int32_t> pending_vertices;
    VertexRing vertex_ring;

    seedVertices(view, vertex_weight, vertex_color, &pending_vertices);
    buildVertexRing(view, vertex_ring);
    const std::vector<float> edge_weight = edgeWeights(view, vertex_ring, pending_vertices);
    smoothPropagate(
        vertex_ring, edge_weight, vertex_weight, vertex_color, pending_vertices,
        [](std::int32_t weight) { return weight > 0; }, [](std::int32_t& weight) { weight = 2; });
    return packVertexColors(view, vertex_weight, vertex_color);
}

} // namespace vexlume
