// vexlume_baseline: the two functions written the plain way, as the yardstick
// the benchmarks measure vexlume against. Same arguments, same results to the
// bit on valid input, nothing checked:
// - nested std::vector containers, grown by push_back (colours, rings);
// - std::function hooks for the two smoothing variants;
// - every smoothing pass evaluates every pending entry, and every distance
//   weight is recomputed at each visit;
// - std::deque queues for the wavefront;
// - the texture result allocated flat, filled, then resized to its shape.
// Built by the benchmark script only; not part of the installed package.

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::forcecast>;
using ByteArray = py::array_t<std::uint8_t, py::array::forcecast>;
using IndexArray = py::array_t<std::int32_t, py::array::forcecast>;
using ResultPair = std::pair<FloatArray, ByteArray>;

// Raw pointers for the flat reads below, kept together with the buffer_info objects they come
// from. Holding those as members keeps the buffer views open for as long as the pointers are in
// use. A buffer_info can be moved but not copied, so the same holds for a View.
struct View {
    std::int32_t height = 0, width = 0, channels = 0, vertex_count = 0;
    const float* texture = nullptr;
    const std::uint8_t* mask = nullptr;
    const float* vtx_pos = nullptr;
    const float* vtx_uv = nullptr;
    const std::int32_t* pos_idx = nullptr;
    const std::int32_t* uv_idx = nullptr;
    py::buffer_info texture_view, mask_view, vtx_pos_view, vtx_uv_view, pos_idx_view, uv_idx_view;
};

// Requests all six buffers once and caches their sizes and typed pointers. The texture must have
// three dimensions, since shape[2] supplies the channel count. Later code indexes the memory flat,
// for example texel i, channel c at i * channels + c, so the arrays have to be packed in C order.
View buildView(const FloatArray& texture, const ByteArray& mask, const FloatArray& vtx_pos, const FloatArray& vtx_uv,
               const IndexArray& pos_idx, const IndexArray& uv_idx) {
    View view;
    view.texture_view = texture.request();
    view.mask_view = mask.request();
    view.vtx_pos_view = vtx_pos.request();
    view.vtx_uv_view = vtx_uv.request();
    view.pos_idx_view = pos_idx.request();
    view.uv_idx_view = uv_idx.request();
    view.height = static_cast<std::int32_t>(view.texture_view.shape[0]);
    view.width = static_cast<std::int32_t>(view.texture_view.shape[1]);
    view.channels = static_cast<std::int32_t>(view.texture_view.shape[2]);
    view.vertex_count = static_cast<std::int32_t>(view.vtx_pos_view.shape[0]);
    view.texture = static_cast<const float*>(view.texture_view.ptr);
    view.mask = static_cast<const std::uint8_t*>(view.mask_view.ptr);
    view.vtx_pos = static_cast<const float*>(view.vtx_pos_view.ptr);
    view.vtx_uv = static_cast<const float*>(view.vtx_uv_view.ptr);
    view.pos_idx = static_cast<const std::int32_t*>(view.pos_idx_view.ptr);
    view.uv_idx = static_cast<const std::int32_t*>(view.uv_idx_view.ptr);
    return view;
}

// Counted from uv_idx alone, while the loops read pos_idx with the same face numbers, so pos_idx
// needs at least as many rows.
std::int64_t faceCount(const View& view) { return view.uv_idx_view.shape[0]; }

// Texel index y * width + x of a UV pair; coordinates outside [0, 1] clamp
// to the edge texel.
std::int32_t texelOf(const View& view, std::int32_t t) {
    const float u = view.vtx_uv[2 * t];
    const float v = view.vtx_uv[2 * t + 1];
    // On a texture 4 wide and 3 high, the pair (0.5, 0.25) gives x = round(3 * 0.5) = 2 and y =
    // round(0.75 * 2) = 2, hence texel 2 * 4 + 2 = 10. Halves round away from zero, and v = 1 is
    // row 0. x is computed in float and y in double; changing either precision can move a
    // borderline value to the next texel.
    std::int32_t x = static_cast<std::int32_t>(std::roundf(static_cast<float>(view.width - 1) * u));
    std::int32_t y = static_cast<std::int32_t>(std::round((1.0 - static_cast<double>(v)) * (view.height - 1)));
    x = std::min(std::max(x, 0), view.width - 1);
    y = std::min(std::max(y, 0), view.height - 1);
    return y * view.width + x;
}

// Inverse squared distance between two vertices: an offset of (3, 4, 0) has distance 5 and weight
// 0.2 * 0.2 = 0.04. The subtraction is in float, the root in double, and the inverse is cut to
// float before it is squared, so reordering these steps can change the last bits of a result.
float distanceWeight(const View& view, std::int32_t a, std::int32_t b) {
    const float* pa = view.vtx_pos + 3 * a;
    const float* pb = view.vtx_pos + 3 * b;
    const float dx = pa[0] - pb[0];
    const float dy = pa[1] - pb[1];
    const float dz = pa[2] - pb[2];
    double distance = std::sqrt((std::pow(static_cast<double>(dx), 2.0) + std::pow(static_cast<double>(dy), 2.0)) +
                                std::pow(static_cast<double>(dz), 2.0));
    // Keeps coincident vertices from dividing by zero: their weight becomes 10000 squared, about
    // 1e8, which is also the largest weight returned.
    if (0.0001 > distance) distance = 0.0001;
    const float inverse = static_cast<float>(1.0 / distance);
    return inverse * inverse;
}

// Gives every vertex a starting state from the texels under its face corners: weight 1 and the
// texel's colour where the mask is set, otherwise weight 0 and a zero colour. Corners are visited
// in face order, so when a vertex has several masked corners the last one decides its colour. A
// vertex that no face uses keeps weight 0 and is not listed in pending.
template <typename Weight>
void seedVertices(const View& view, std::vector<Weight>& weight, std::vector<std::vector<float>>& color,
                  std::vector<std::int32_t>* pending) {
    weight.assign(static_cast<std::size_t>(view.vertex_count), Weight(0));
    color.assign(static_cast<std::size_t>(view.vertex_count), std::vector<float>(view.channels, 0.0f));
    if (pending) pending->clear();
    for (std::int32_t f = 0; f < faceCount(view); ++f) {
        for (std::int32_t k = 0; k < 3; ++k) {
            const std::int32_t v = view.pos_idx[3 * f + k];
            const std::int32_t i = texelOf(view, view.uv_idx[3 * f + k]);
            if (view.mask[i] != 0) {
                weight[v] = Weight(1);
                for (std::int32_t c = 0; c < view.channels; ++c) color[v][c] = view.texture[i * view.channels + c];
            } else if (pending) {
                // Pushed once for each unmasked corner, so a vertex can be listed several times,
                // and also when another of its corners has seeded it. The order matters, because
                // smoothing works through this list in place.
                pending->push_back(v);
            }
        }
    }
}

// Each corner contributes only the vertex that follows it in its face: the face (0, 1, 2) adds 1
// to ring[0], 2 to ring[1] and 0 to ring[2]. Two vertices therefore list each other only if faces
// run along their edge in both directions. Entries are appended in face order, which fixes the
// order of later float sums, and ring must arrive empty.
void buildVertexRing(const View& view, std::vector<std::vector<std::int32_t>>& ring) {
    ring.resize(static_cast<std::size_t>(view.vertex_count));
    for (std::int32_t f = 0; f < faceCount(view); ++f) {
        const std::int32_t a = view.pos_idx[3 * f], b = view.pos_idx[3 * f + 1], c = view.pos_idx[3 * f + 2];
        ring[a].push_back(b);
        ring[b].push_back(c);
        ring[c].push_back(a);
    }
}

// Repeatedly replaces the colour of each pending vertex by the distance-weighted mean of its known
// ring members. Updates are made in place, so a vertex filled early in a pass already serves as a
// source for later entries of the same pass. is_known and mark_known let float and integer weights
// share this loop.
template <typename Weight>
void smoothPropagate(const View& view, const std::vector<std::vector<std::int32_t>>& ring,
                     std::vector<Weight>& weight, std::vector<std::vector<float>>& color,
                     const std::vector<std::int32_t>& pending, std::function<bool(Weight)> is_known,
                     std::function<void(Weight&)> mark_known) {
    std::vector<float> accumulator(static_cast<std::size_t>(view.channels));
    std::int32_t previous_unfilled_count = 0;
    std::int32_t patience = 2;
    while (true) {
        std::int32_t unfilled_count = 0;
        for (const std::int32_t v : pending) {
            for (float& value : accumulator) value = 0.0f;
            float total = 0.0f;
            if (ring[v].empty()) {
                ++unfilled_count;
                continue;
            }
            for (const std::int32_t u : ring[v]) {
                if (!is_known(weight[u])) continue;
                const float w = distanceWeight(view, v, u);
                for (std::int32_t c = 0; c < view.channels; ++c) accumulator[c] = w * color[u][c] + accumulator[c];
                total += w;
            }
            // A total of zero means that no ring member is known yet; the test avoids the division
            // and leaves the vertex for a later pass. A pending vertex that was seeded through
            // another corner is overwritten here too.
            if (total > 0.0f) {
                for (std::int32_t c = 0; c < view.channels; ++c) color[v][c] = accumulator[c] / total;
                mark_known(weight[v]);
            } else {
                ++unfilled_count;
            }
        }
        // A pass that changes the unfilled count adds one to patience and one that repeats it
        // takes one away, so smoothing goes on after the last vertex is filled. Counts of 3, 1, 0
        // raise patience from 2 to 5, and five more passes at 0 end the loop after eight. Known
        // vertices never become unknown, so the count cannot rise after the first pass and the
        // loop ends.
        patience += unfilled_count == previous_unfilled_count ? -1 : 1;
        previous_unfilled_count = unfilled_count;
        if (patience <= 0) break;
    }
}

// Spreads colours outwards from the queued vertices, one wave at a time, filling each reached
// vertex once. The sign of weight holds the state: positive is known, zero untouched, negative is
// the negated sum of weights gathered in the current wave. Colours gather directly in color, so
// unknown vertices must start at zero. Flow is from v to its ring members, the reverse of
// smoothing.
void wavefrontPropagate(const View& view, const std::vector<std::vector<std::int32_t>>& ring,
                        std::vector<float>& weight, std::vector<std::vector<float>>& color,
                        std::deque<std::int32_t>& active_queue) {
    while (!active_queue.empty()) {
        std::deque<std::int32_t> next_queue;
        while (!active_queue.empty()) {
            const std::int32_t v = active_queue.front();
            active_queue.pop_front();
            for (const std::int32_t u : ring[v]) {
                if (weight[u] > 0.0f) continue;
                const float w = distanceWeight(view, v, u);
                for (std::int32_t c = 0; c < view.channels; ++c) color[u][c] = w * color[v][c] + color[u][c];
                // Tested before the subtraction below, so only the first contribution queues u.
                // Contributions of 0.04 and 0.01 take its weight from 0 to -0.04 and then -0.05.
                if (weight[u] == 0.0f) next_queue.push_back(u);
                weight[u] = weight[u] - w;
            }
        }
        while (!next_queue.empty()) {
            const std::int32_t u = next_queue.front();
            next_queue.pop_front();
            // Division by the negated weight turns the gathered sum into a mean. This waits until
            // the whole wave has been read, so vertices reached in the same wave do not feed one
            // another.
            for (std::int32_t c = 0; c < view.channels; ++c) color[u][c] = color[u][c] / -weight[u];
            weight[u] = 1.0f;
            active_queue.push_back(u);
        }
    }
}

// Starts from a copy of the input, then writes each filled vertex's colour to the texel of each of
// its corners and sets the mask there to 255. Where several corners share a texel, the last in
// face order wins.
ResultPair bakeTexture(const View& view, const std::vector<float>& weight,
                       const std::vector<std::vector<float>>& color) {
    FloatArray texture(static_cast<py::ssize_t>(view.texture_view.size));
    ByteArray mask(static_cast<py::ssize_t>(view.mask_view.size));
    py::buffer_info texture_out = texture.request();
    py::buffer_info mask_out = mask.request();
    float* texels = static_cast<float*>(texture_out.ptr);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(mask_out.ptr);
    std::copy_n(view.texture, view.texture_view.size, texels);
    std::copy_n(view.mask, view.mask_view.size, bytes);
    for (std::int32_t f = 0; f < faceCount(view); ++f) {
        for (std::int32_t k = 0; k < 3; ++k) {
            const std::int32_t v = view.pos_idx[3 * f + k];
            // The exact comparison works because seeding, smoothing and the waves all store
            // exactly 1 for a known vertex; unreached ones hold 0 and leave their texels as
            // copied.
            if (weight[v] != 1.0f) continue;
            const std::int32_t i = texelOf(view, view.uv_idx[3 * f + k]);
            for (std::int32_t c = 0; c < view.channels; ++c) texels[i * view.channels + c] = color[v][c];
            bytes[i] = 255;
        }
    }
    // The element count stays the same, so only the shape changes; all writes through the raw
    // pointers are finished by now.
    texture.resize({view.height, view.width, view.channels});
    mask.resize({view.height, view.width});
    return {std::move(texture), std::move(mask)};
}

// Returns one row and one state byte per vertex: 0 for never filled, with a zero colour, 1 for
// seeded and 2 for computed by smoothing.
ResultPair packVertexColors(const View& view, const std::vector<std::int32_t>& weight,
                            const std::vector<std::vector<float>>& color) {
    FloatArray colors({view.vertex_count, view.channels});
    ByteArray states(view.vertex_count);
    py::buffer_info colors_out = colors.request();
    py::buffer_info states_out = states.request();
    float* values = static_cast<float*>(colors_out.ptr);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(states_out.ptr);
    for (std::int32_t i = 0; i < view.vertex_count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(weight[i]);
        for (std::int32_t c = 0; c < view.channels; ++c) values[i * view.channels + c] = color[i][c];
    }
    return {std::move(colors), std::move(states)};
}

ResultPair inpaintSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                         IndexArray pos_idx, IndexArray uv_idx) {
    const View view = buildView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<float> weight;
    std::vector<std::vector<float>> color;
    std::vector<std::int32_t> pending;
    std::vector<std::vector<std::int32_t>> ring;
    seedVertices(view, weight, color, &pending);
    buildVertexRing(view, ring);
    // Weight is spelled out because it cannot be deduced from a lambda passed as a std::function.
    // Marking with 1 is what lets bakeTexture accept the vertex.
    smoothPropagate<float>(
        view, ring, weight, color, pending, [](float w) { return w > 0.0f; }, [](float& w) { w = 1.0f; });
    return bakeTexture(view, weight, color);
}

ResultPair inpaintWavefront(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArray pos_idx, IndexArray uv_idx) {
    const View view = buildView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<float> weight;
    std::vector<std::vector<float>> color;
    std::vector<std::vector<std::int32_t>> ring;
    std::deque<std::int32_t> active_queue;
    seedVertices<float>(view, weight, color, nullptr);
    buildVertexRing(view, ring);
    // All seeded vertices form the first wave, in index order. No pending list is needed, as the
    // waves find unfilled vertices through the rings.
    for (std::int32_t i = 0; i < view.vertex_count; ++i)
        if (weight[i] == 1.0f) active_queue.push_back(i);
    wavefrontPropagate(view, ring, weight, color, active_queue);
    return bakeTexture(view, weight, color);
}

ResultPair colorSmooth(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                       IndexArray pos_idx, IndexArray uv_idx) {
    const View view = buildView(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    std::vector<std::int32_t> weight;
    std::vector<std::vector<float>> color;
    std::vector<std::int32_t> pending;
    std::vector<std::vector<std::int32_t>> ring;
    seedVertices(view, weight, color, &pending);
    buildVertexRing(view, ring);
    // Smoothed vertices are marked 2 rather than 1, so the returned states tell them from seeded
    // ones, while both count as known.
    smoothPropagate<std::int32_t>(
        view, ring, weight, color, pending, [](std::int32_t w) { return w > 0; }, [](std::int32_t& w) { w = 2; });
    return packVertexColors(view, weight, color);
}

// The method name is matched exactly; pybind11 turns the invalid_argument thrown for any other
// into a Python ValueError.
ResultPair meshVerticeInpaint(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                              IndexArray pos_idx, IndexArray uv_idx, const std::string& method) {
    if (method == "smooth") return inpaintSmooth(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    if (method == "forward") return inpaintWavefront(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    throw std::invalid_argument("Invalid method. Use 'smooth' or 'forward'.");
}

ResultPair meshVerticeColor(FloatArray texture, ByteArray mask, FloatArray vtx_pos, FloatArray vtx_uv,
                            IndexArray pos_idx, IndexArray uv_idx, const std::string& method) {
    if (method == "smooth") return colorSmooth(texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx);
    throw std::invalid_argument("Invalid method. Use 'smooth'.");
}

} // namespace

// The name given here has to match that of the extension file, or Python cannot import it.
PYBIND11_MODULE(vexlume_baseline, m) {
    constexpr const char* doc = "A function to process mesh";
    m.def("meshVerticeInpaint", &meshVerticeInpaint, doc, py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"),
          py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"), py::arg("method") = "smooth");
    m.def("meshVerticeColor", &meshVerticeColor, doc, py::arg("texture"), py::arg("mask"), py::arg("vtx_pos"),
          py::arg("vtx_uv"), py::arg("pos_idx"), py::arg("uv_idx"), py::arg("method") = "smooth");
}
