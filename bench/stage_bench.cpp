// vexlume_stage_bench: times each stage of the three pipelines on one case,
// without Python, beside a floor for it: a pass that moves the same bytes in
// the same pattern and does nothing else (a stream, a gather, a scatter, a
// copy). Prints one markdown table row per stage.
//
//     vexlume_stage_bench CASE_DIR [REPEATS] [--smoothing]
//
// CASE_DIR holds the six arguments as .npy files (texture, mask, vtx_pos,
// vtx_uv, pos_idx, uv_idx; float32, uint8, float32, float32, int32, int32,
// C order), as bench/run.py writes them. Times are the median of REPEATS
// runs (default 5) after one warm-up run. The core clock is measured with a
// chain of dependent integer additions (one cycle each) right before and
// after each timed stage, and the smoothing stage is also given in cycles
// per entry evaluated; --smoothing times that stage alone, for profiling.
// Built by the benchmark script only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "module/corner_check.h"
#include "module/mesh_texture_view.h"
#include "propagation/distance_weight.h"
#include "propagation/seed_vertices.h"
#include "propagation/smooth_propagate.h"
#include "propagation/smoothing_ring.h"
#include "propagation/uv_texels.h"
#include "propagation/vertex_ring.h"
#include "propagation/wavefront_propagate.h"
#include "results/bake_texture.h"
#include "results/color_pipeline.h"
#include "results/inpaint_pipelines.h"
#include "results/pack_vertex_colors.h"
#include "results/result_storage.h"

using namespace vexlume;

namespace {

// ---------------------------------------------------------------- storage

template <typename T>
using Buffer = std::unique_ptr<T, decltype(&std::free)>;

// Uninitialised storage, as NumPy allocates its results: its pages are
// mapped on first write, and from 4 MiB on in huge pages where the system
// allows them.
template <typename T>
Buffer<T> uninitialised(std::size_t count) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    // A count of zero still asks for one element, because malloc(0) may return null and the check
    // below would turn that into bad_alloc.
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
    const bool huge = bytes >= 2 * kHugePage;
    // Storage of at least two huge pages is aligned to 2 MiB and its size rounded up to a multiple
    // of that, so that whole huge pages can back it: 5 MiB becomes 3 pages, 6 MiB. Smaller
    // requests go to malloc. Both kinds are released with std::free, so one deleter serves.
    void* memory = huge ? std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage)
                        : std::malloc(bytes);
    if (!memory) throw std::bad_alloc();
    // The result is ignored on purpose: this is only advice, and where the system refuses it the
    // memory works the same with ordinary pages. It has to come before the first write, since that
    // write is what maps the pages.
    if (huge) madvise(memory, bytes, MADV_HUGEPAGE);
    return Buffer<T>(static_cast<T*>(memory), &std::free);
}

// ---------------------------------------------------------------- input

// An array read from a .npy file, in storage like NumPy's.
struct NpyArray {
    // The type string as it stands in the header, without its quotes, such as <f4. readCase
    // compares it before the bytes are read as that type.
    std::string descr;
    std::vector<std::int64_t> shape;
    // Only the array data; the .npy header is left out, so element 0 starts at byte 0.
    Buffer<char> bytes{nullptr, &std::free};
};

// Reads a version 1, 2 or 3 .npy file of a C-order array.
NpyArray readNpy(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 10 || std::memcmp(data.data(), "\x93NUMPY", 6) != 0) throw std::runtime_error(path + ": not .npy");
    const unsigned major = static_cast<unsigned char>(data[6]);
    std::size_t header_length = 0, header_start = 0;
    if (major == 1) {
        // Version 1 keeps the header length in two bytes, low byte first, after the magic and the
        // two version bytes. Bytes 0x76 0x00 give 118, so the data starts at 10 + 118 = 128.
        header_length = static_cast<unsigned char>(data[8]) | static_cast<unsigned char>(data[9]) << 8;
        header_start = 10;
    } else {
        // Later versions use four bytes for the length, also low byte first. The loop takes the
        // highest byte first and shifts it up, and the header text then begins two bytes further
        // on, at 12.
        for (int i = 3; i >= 0; --i) header_length = header_length << 8 | static_cast<unsigned char>(data[8 + i]);
        header_start = 12;
    }
    const std::string header(data.data() + header_start, header_length);
    // Returns everything after the key's colon up to the end of the header, not just the value.
    // Each caller must therefore cut its own value out of the front of that text.
    auto field = [&](const std::string& key) {
        const std::size_t at = header.find("'" + key + "'");
        if (at == std::string::npos) throw std::runtime_error(path + ": no " + key);
        return header.substr(header.find(':', at) + 1);
    };
    NpyArray array;
    const std::string descr = field("descr");
    // Takes the text between the first two quotes. For " '<f4', ..." the quotes are at 1 and 5, so
    // 5 - 1 - 1 = 3 characters are taken from position 2.
    array.descr = descr.substr(descr.find('\'') + 1, descr.find('\'', descr.find('\'') + 1) - descr.find('\'') - 1);
    // The value stands right after the colon, so "False" is found at about position 1. When the
    // value is True, find gives npos, or a position far along in the rest of the header, and both
    // exceed 8.
    if (field("fortran_order").find("False") > 8) throw std::runtime_error(path + ": not C order");
    const std::string shape = field("shape");
    // Walks the tuple piece by piece, each ending at the next comma or at the closing parenthesis.
    // "(1024, 512, 3)" gives three numbers, stoll skipping the blanks. In "(5,)" the walk stops on
    // the parenthesis after one number, and "()" gives an empty shape.
    for (std::size_t at = shape.find('(') + 1; at < shape.find(')');) {
        const std::size_t end = std::min(shape.find(',', at), shape.find(')'));
        const std::string number = shape.substr(at, end - at);
        // A piece without a digit, such as the blank in "(5, )", is passed over, since stoll would
        // throw on it.
        if (number.find_first_of("0123456789") != std::string::npos) array.shape.push_back(std::stoll(number));
        at = end + 1;
    }
    const std::size_t payload = data.size() - header_start - header_length;
    array.bytes = uninitialised<char>(payload);
    std::memcpy(array.bytes.get(), data.data() + header_start + header_length, payload);
    return array;
}

// Owns the six arrays and a view of raw pointers into them, so the view must not outlive the Case.
// Moving a Case keeps the view usable, because the heap blocks change owner but not address;
// copying is ruled out by the unique_ptr members.
struct Case {
    NpyArray texture, mask, vtx_pos, vtx_uv, pos_idx, uv_idx;
    MeshTextureView view;
};

Case readCase(const std::string& directory) {
    Case input;
    // The type each array must have, matched as an exact string. This check is what justifies the
    // reinterpret_casts below: a big-endian ">f4" or a bool "|b1" mask is rejected rather than
    // misread.
    const std::pair<NpyArray*, const char*> files[] = {
        {&input.texture, "<f4"}, {&input.mask, "|u1"},   {&input.vtx_pos, "<f4"},
        {&input.vtx_uv, "<f4"},  {&input.pos_idx, "<i4"}, {&input.uv_idx, "<i4"}};
    const char* names[] = {"texture", "mask", "vtx_pos", "vtx_uv", "pos_idx", "uv_idx"};
    for (int i = 0; i < 6; ++i) {
        *files[i].first = readNpy(directory + "/" + names[i] + ".npy");
        if (files[i].first->descr != files[i].second) throw std::runtime_error(std::string(names[i]) + ": wrong dtype");
    }
    MeshTextureView& view = input.view;
    // The at() calls throw when an array has too few dimensions, so a texture without a channel
    // axis ends here and not in a stage.
    view.height = static_cast<std::int32_t>(input.texture.shape.at(0));
    view.width = static_cast<std::int32_t>(input.texture.shape.at(1));
    view.channels = static_cast<std::int32_t>(input.texture.shape.at(2));
    view.vertex_count = static_cast<std::int32_t>(input.vtx_pos.shape.at(0));
    view.uv_count = input.vtx_uv.shape.at(0);
    // The face count comes from uv_idx alone and is used for pos_idx as well, so both index arrays
    // must have the same number of rows.
    view.face_count = input.uv_idx.shape.at(0);
    view.texture_data = reinterpret_cast<const float*>(input.texture.bytes.get());
    view.mask_data = reinterpret_cast<const std::uint8_t*>(input.mask.bytes.get());
    view.vtx_pos_data = reinterpret_cast<const float*>(input.vtx_pos.bytes.get());
    view.vtx_uv_data = reinterpret_cast<const float*>(input.vtx_uv.bytes.get());
    view.pos_idx_data = reinterpret_cast<const std::int32_t*>(input.pos_idx.bytes.get());
    view.uv_idx_data = reinterpret_cast<const std::int32_t*>(input.uv_idx.bytes.get());
    // Checked once before anything is timed, because the floors in main index vertices, UV pairs
    // and texels straight from the corners without any test of their own. A negative result means
    // that no corner is invalid.
    if (firstInvalidCorner(view) >= 0) throw std::runtime_error("the case has an invalid corner");
    return input;
}

// ---------------------------------------------------------------- results

class BufferResults final : public ResultStorage {
public:
    // The returned pointers stay owned by this object: they end with it, or with the next allocate
    // call, which replaces both buffers. The timed code creates a new BufferResults in each run,
    // so allocating, first touching and freeing the pages all count towards the time.
    TextureStorage allocateTexture(std::int32_t height, std::int32_t width, std::int32_t channels) override {
        const std::size_t texels = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
        values_ = uninitialised<float>(texels * static_cast<std::size_t>(channels));
        bytes_ = uninitialised<std::uint8_t>(texels);
        return {values_.get(), bytes_.get()};
    }
    ColorStorage allocateColors(std::int32_t vertex_count, std::int32_t channels) override {
        values_ = uninitialised<float>(static_cast<std::size_t>(vertex_count) * static_cast<std::size_t>(channels));
        bytes_ = uninitialised<std::uint8_t>(static_cast<std::size_t>(vertex_count));
        return {values_.get(), bytes_.get()};
    }

private:
    Buffer<float> values_{nullptr, &std::free};
    Buffer<std::uint8_t> bytes_{nullptr, &std::free};
};

// ---------------------------------------------------------------- timing

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Cycles per second of this core now: a chain of dependent additions, one
// cycle each, that the compiler can neither fold nor vectorise.
double coreClock() {
    // Must be a multiple of 8, the inner loop's step, or the check of the chain below would abort.
    // At 4 GHz the 20 million additions take 5 ms, which is added twice to every run but stays
    // outside the measured interval.
    constexpr std::int64_t kSteps = 20'000'000;
    std::uint64_t chain = 0;
    const double start = seconds();
    for (std::int64_t step = 0; step < kSteps; step += 8) {
        for (int k = 0; k < 8; ++k) {
            chain += 1;
            // An empty instruction that claims to read and change chain. The compiler must
            // therefore produce the value after each single addition and cannot merge the eight
            // into one.
            __asm__ volatile("" : "+r"(chain));
        }
    }
    const double elapsed = seconds() - start;
    if (chain != static_cast<std::uint64_t>(kSteps)) std::abort();
    return static_cast<double>(kSteps) / elapsed;
}

struct Timing {
    double seconds;
    double hertz; // core clock around the runs
};

// Median of `repeats` runs of stage after one warm-up run; prepare runs
// untimed before each.
Timing timeStage(int repeats, const std::function<void()>& prepare, const std::function<void()>& stage) {
    std::vector<double> times;
    double hertz = 0.0;
    // Goes up to and including repeats, as run 0 is the warm-up and is dropped below.
    for (int run = 0; run <= repeats; ++run) {
        prepare();
        // The clock is measured after prepare and directly around the stage, so that it reflects
        // the frequency the stage ran at. Elapsed time is taken before the second measurement to
        // keep that one out of it.
        const double clock_before = coreClock();
        const double start = seconds();
        stage();
        const double elapsed = seconds() - start;
        const double clock_after = coreClock();
        if (run == 0) continue;
        times.push_back(elapsed);
        // Builds the mean clock over the counted runs. With 5 repeats, a run that saw 3.0 GHz
        // before and 3.2 GHz after adds 3.1 / 5 = 0.62 GHz.
        hertz += (clock_before + clock_after) / 2.0 / repeats;
    }
    std::sort(times.begin(), times.end());
    // With 5 times this is index 2, the middle one; with an even number, such as 4, it is the
    // upper of the two middle times.
    return {times[times.size() / 2], hertz};
}

std::uint64_t sink = 0; // keeps the floors' results alive

// Every floor must pass something that depends on its whole work to this function, or the compiler
// may drop the loop and the floor would measure nothing.
void consume(std::uint64_t value) { sink += value; }

std::string milliseconds(double value) {
    char text[32];
    // The value is in seconds and only the printed number is in milliseconds, so the limits mean
    // 10 ms and 1 s: 0.0042 prints as 4.200, 0.25 as 250.00 and 2 as 2000.0.
    std::snprintf(text, sizeof(text), value < 0.01 ? "%.3f" : value < 1.0 ? "%.2f" : "%.1f", value * 1e3);
    return text;
}

// Prints the stage's time divided by its floor's, so 1.00 means that the stage costs no more than
// moving its data. The clock in the two timings is not used here; callers that want cycles put
// them in the note.
void row(const char* pipeline, const char* stage, const Timing& time, const char* floor_name, const Timing& floor,
         const std::string& note = "") {
    std::printf("| %s | %s | %s | %s | %s | %.2f | %s |\n", pipeline, stage, milliseconds(time.seconds).c_str(),
                floor_name, milliseconds(floor.seconds).c_str(), time.seconds / floor.seconds, note.c_str());
}

} // namespace

// Reads the bits without a numeric conversion, which would be undefined for a NaN, a negative or a
// too large value. 1.0f gives 0x3f800000.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A copy of the seeded state, restored before every timed smoothing run.
template <typename Weight>
struct SeededState {
    // The weight type follows the pipeline: float for the smooth and forward stages, std::int32_t
    // for the colour result.
    LargeVector<Weight> weight;
    VertexColors color;
    LargeVector<std::int32_t> pending;
};

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CASE_DIR [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    // The flag is recognised only as the third argument, after an explicit number of repeats.
    const bool smoothing_only = argc > 3 && std::string(argv[3]) == "--smoothing";
    const Case input = readCase(argv[1]);
    const MeshTextureView& view = input.view;
    const std::size_t corner_count = static_cast<std::size_t>(3 * view.face_count);
    const std::size_t vertex_count = static_cast<std::size_t>(view.vertex_count);
    const std::size_t channels = static_cast<std::size_t>(view.channels);
    const std::size_t texel_count = static_cast<std::size_t>(view.height) * static_cast<std::size_t>(view.width);
    const std::int32_t* corners = view.pos_idx_data;
    const std::int32_t* corner_uvs = view.uv_idx_data;
    auto nothing = [] {};

    if (smoothing_only) {
        LargeVector<std::int64_t> uv_texel = uvTexels(view);
        SeededState<float> seeded;
        seedVertices(view, uv_texel, seeded.weight, seeded.color, &seeded.pending);
        const SmoothingRing ring = buildSmoothingRing(view, seeded.pending);
        SeededState<float> state;
        SmoothingStats stats;
        const Timing smoothing = timeStage(
            repeats,
            [&] {
                // Smoothing writes to weights and colours in place, so without this copy every run
                // after the first would start from vertices that are already filled. The pending
                // list is passed from the seeded state itself and needs no copy.
                state.weight = seeded.weight;
                state.color = seeded.color;
            },
            [&] {
                stats = smoothPropagate(
                    ring, state.weight, state.color, seeded.pending, [](float w) { return w > 0.0f; },
                    [](float& w) { w = 1.0f; });
            });
        // Converts the median into cost per entry: 50 ms for 10 million evaluations is 5 ns each,
        // and at 3 GHz 0.05 * 3e9 / 1e7 = 15 cycles.
        const double evaluations = static_cast<double>(stats.evaluations);
        std::printf("smoothing %.1f ms, %.0f evaluations, %.2f ns, %.1f cycles per evaluation at %.2f GHz; "
                    "%lld passes, list of %zu, lag %zu (bound from the corner spans %zu)\n",
                    smoothing.seconds * 1e3, evaluations, smoothing.seconds / evaluations * 1e9,
                    smoothing.seconds * smoothing.hertz / evaluations, smoothing.hertz * 1e-9,
                    static_cast<long long>(stats.passes), seeded.pending.size(),
                    exactPipelineLag(ring, seeded.pending), ring.pipeline_lag);
        return 0;
    }

    std::printf("| pipeline | stage | ms | floor | floor ms | ratio | |\n|---|---|---:|---|---:|---:|---|\n");

    // Validation reads every index and the UV pairs the corners use.
    const Timing validation = timeStage(repeats, nothing, [&] { consume(firstInvalidCorner(view) < 0); });
    const Timing validation_floor = timeStage(repeats, nothing, [&] {
        std::uint32_t sum = 0;
        for (std::size_t corner = 0; corner < corner_count; ++corner)
            sum += static_cast<std::uint32_t>(corners[corner] ^ corner_uvs[corner]);
        for (std::size_t t = 0; t < 2 * static_cast<std::size_t>(view.uv_count); ++t) sum ^= bitsOf(view.vtx_uv_data[t]);
        consume(sum);
    });
    row("all", "validation", validation, "stream of pos_idx, uv_idx and vtx_uv", validation_floor);

    LargeVector<std::int64_t> uv_texel;
    // The array from the last run is kept, and seeding, its floor and the texture result below all
    // read it, so this stage has to stay ahead of them.
    const Timing texels = timeStage(repeats, nothing, [&] { uv_texel = uvTexels(view); });
    const Timing texels_floor = timeStage(repeats, nothing, [&] {
        std::vector<std::int64_t> out(static_cast<std::size_t>(view.uv_count));
        for (std::size_t t = 0; t < out.size(); ++t)
            out[t] = bitsOf(view.vtx_uv_data[2 * t]) ^ bitsOf(view.vtx_uv_data[2 * t + 1]);
        consume(static_cast<std::uint64_t>(out.back()));
    });
    row("all", "UV texels", texels, "stream of vtx_uv into a new array", texels_floor);

    // Seeding: the corners' texels, mask bytes and colours gathered, one row
    // written per corner.
    SeededState<float> seeded;
    const Timing seeding = timeStage(repeats, nothing, [&] {
        seedVertices(view, uv_texel, seeded.weight, seeded.color, &seeded.pending);
    });
    const Timing seeding_floor = timeStage(repeats, nothing, [&] {
        std::vector<float> rows(4 * vertex_count);
        for (std::size_t corner = 0; corner < corner_count; ++corner) {
            const std::int64_t texel = uv_texel[static_cast<std::size_t>(corner_uvs[corner])];
            float* target = rows.data() + 4 * static_cast<std::size_t>(corners[corner]);
            // One sum makes both the colour and the mask byte load. The texel index counts texels,
            // so with 3 channels texel 10 starts at float 30 of the texture but is byte 10 of the
            // mask. Corners that share a vertex overwrite each other, which is fine for a floor.
            target[0] = view.texture_data[texel * view.channels] + view.mask_data[texel];
        }
        consume(bitsOf(rows[0]));
    });
    row("smooth", "seeding", seeding, "gather of each corner's texel, mask byte and colour, one row written",
        seeding_floor, std::to_string(seeded.pending.size()) + " pending");

    SmoothingRing smoothing_ring;
    const Timing ring_build = timeStage(repeats, nothing, [&] {
        // Dropping the previous run's ring first avoids holding two at once. This happens inside
        // the timed stage, unlike the vertex ring further down, which is reset in its prepare
        // step.
        smoothing_ring = SmoothingRing();
        smoothing_ring = buildSmoothingRing(view, seeded.pending);
    });
    std::vector<std::uint8_t> listed(vertex_count, 0);
    for (const std::int32_t v : seeded.pending) listed[static_cast<std::size_t>(v)] = 1;
    // The members of the listed vertices counted and scattered, then one
    // distance weight per member computed in a stream.
    const Timing ring_floor = timeStage(repeats, nothing, [&] {
        // Counting sort: member counts go one place up, and the running sum turns them into start
        // positions. Counts 2, 0, 1 become offsets 0, 2, 2, 3. As the flags are 0 or 1, adding
        // them counts the listed vertices without a branch.
        std::vector<std::size_t> offsets(vertex_count + 1, 0);
        for (std::size_t corner = 0; corner < corner_count; ++corner) {
            const std::size_t v = static_cast<std::size_t>(corners[corner]);
            offsets[v + 1] += listed[v];
        }
        for (std::size_t v = 1; v <= vertex_count; ++v) offsets[v] += offsets[v - 1];
        std::vector<RingMember> members(offsets.back());
        for (std::size_t corner = 0; corner < corner_count; ++corner) {
            const std::size_t v = static_cast<std::size_t>(corners[corner]);
            // The member is the next corner of the same face, cyclically: corner 5 gives 5 - 2 + 0
            // = 3, and corner 7 gives 7 - 1 + 2 = 8. Each write also advances offsets[v], which
            // afterwards marks the end of v's members.
            if (listed[v]) members[offsets[v]++] = {corners[corner - corner % 3 + (corner + 1) % 3], 0.0f};
        }
        // The weights are computed over the ring built by the timed stage, since the scatter above
        // has moved the local offsets and they no longer mark the starts.
        float sum = 0.0f;
        for (std::size_t v = 0; v < vertex_count; ++v)
            for (std::size_t m = smoothing_ring.offsets[v]; m < smoothing_ring.offsets[v + 1]; ++m)
                sum += distanceWeight(view.vtx_pos_data, static_cast<std::int32_t>(v), smoothing_ring.members[m].vertex);
        consume(static_cast<std::uint64_t>(members.empty() ? 0 : members.back().vertex) + bitsOf(sum));
    });
    row("smooth", "smoothing rings and weights", ring_build,
        "count and scatter of the listed vertices' members, one distance weight each", ring_floor,
        std::to_string(smoothing_ring.members.size()) + " members");

    // Smoothing: against the same evaluations with nothing carried from one
    // entry to the next (each writes a scratch row), as many full passes.
    SeededState<float> state;
    // Filled by the smoothing runs and then read by their floor for the number of passes, so the
    // smoothing must be timed first.
    SmoothingStats stats;
    auto restore = [&] {
        state.weight = seeded.weight;
        state.color = seeded.color;
    };
    const Timing smoothing = timeStage(repeats, restore, [&] {
        stats = smoothPropagate(
            smoothing_ring, state.weight, state.color, seeded.pending, [](float w) { return w > 0.0f; },
            [](float& w) { w = 1.0f; });
    });
    const Timing smoothing_floor = timeStage(repeats, restore, [&] {
        // Taken in each run, after restore, because the assignment there may have given the values
        // new storage.
        const float* rows = state.color.values.data();
        // Spreads the evaluations over whole passes of the list: 12000 evaluations of a list of
        // 4000 give 3 passes. The lower limit of 1 avoids a division by zero when nothing is
        // pending.
        const std::int64_t passes = stats.evaluations / std::max<std::int64_t>(stats.list_length, 1);
        FloatLanes scratch = {};
        for (std::int64_t pass = 0; pass < passes; ++pass) {
            for (const std::int32_t v : seeded.pending) {
                FloatLanes sum = {};
                const std::size_t end = smoothing_ring.offsets[static_cast<std::size_t>(v) + 1];
                for (std::size_t m = smoothing_ring.offsets[static_cast<std::size_t>(v)]; m < end; ++m) {
                    const float w = smoothing_ring.members[m].weight;
                    sum = FloatLanes{w, w, w, w} *
                              loadLanes(rows + 4 * static_cast<std::size_t>(smoothing_ring.members[m].vertex)) +
                          sum;
                }
                // Lane 3 holds the summed weight of the coloured members, so this is the same mean
                // that smoothing forms. It goes to scratch and not into the vertex's row, so no
                // later entry has to wait for it. Without a coloured member it is 0 / 0, a NaN, of
                // which only the bits are used.
                scratch += sum / sum[3];
            }
        }
        consume(bitsOf(scratch[0]));
    });
    char note[160];
    const double evaluations = static_cast<double>(stats.evaluations);
    // Both cycle figures are divided by the same number of evaluations, so they can be compared
    // directly. snprintf cuts the text off at the buffer's size.
    std::snprintf(note, sizeof(note), "%lld passes, %.0f evaluations, %.1f ns and %.1f cycles per evaluation (floor %.1f)",
                  static_cast<long long>(stats.passes), evaluations, smoothing.seconds / evaluations * 1e9,
                  smoothing.seconds * smoothing.hertz / evaluations, smoothing_floor.seconds * smoothing_floor.hertz / evaluations);
    row("smooth", "smoothing passes", smoothing, "the same evaluations, independent of each other", smoothing_floor,
        note);

    // The texture result, against a copy of the texture and mask into new
    // storage.
    auto copy_floor = [&] {
        // Created inside the floor so that the copy writes to fresh pages, as the result stages
        // do; reused storage would leave out the cost of mapping them.
        BufferResults results;
        const TextureStorage out = results.allocateTexture(view.height, view.width, view.channels);
        std::memcpy(out.texture, view.texture_data, texel_count * channels * sizeof(float));
        std::memcpy(out.mask, view.mask_data, texel_count);
        consume(out.mask[0]);
    };
    const Timing bake = timeStage(repeats, nothing, [&] {
        BufferResults results;
        bakeTexture(view, uv_texel, state.weight, state.color, results);
    });
    const Timing bake_floor = timeStage(repeats, nothing, copy_floor);
    row("smooth", "texture result", bake, "copy of texture and mask into new storage", bake_floor);

    // Forward: the vertex ring and the waves.
    VertexRing vertex_ring;
    const Timing vertex_ring_build = timeStage(repeats, [&] { vertex_ring = VertexRing(); },
                                               [&] { buildVertexRing(view, vertex_ring); });
    const Timing vertex_ring_floor = timeStage(repeats, nothing, [&] {
        // The same count, running sum and scatter as in the smoothing ring's floor, but for every
        // corner. The value stored is the corner's own vertex, as only the pattern of the writes
        // matters here.
        std::vector<std::size_t> offsets(vertex_count + 1, 0);
        for (std::size_t corner = 0; corner < corner_count; ++corner)
            ++offsets[static_cast<std::size_t>(corners[corner]) + 1];
        for (std::size_t v = 1; v <= vertex_count; ++v) offsets[v] += offsets[v - 1];
        std::vector<std::int32_t> neighbors(corner_count);
        for (std::size_t corner = 0; corner < corner_count; ++corner)
            neighbors[offsets[static_cast<std::size_t>(corners[corner])]++] = corners[corner];
        consume(static_cast<std::uint64_t>(neighbors.empty() ? 0 : neighbors.back()));
    });
    row("forward", "vertex ring", vertex_ring_build, "count and scatter of every corner's member", vertex_ring_floor);

    SeededState<float> wave;
    std::vector<std::int32_t> active_queue;
    // Seeds again before each run, since the waves change weights and colours. No pending list is
    // requested; the waves start instead from the queue of vertices whose weight is exactly 1, in
    // ascending order, which must be emptied first or it would grow with every run.
    auto seed_waves = [&] {
        seedVertices(view, uv_texel, wave.weight, wave.color, nullptr);
        active_queue.clear();
        for (std::int32_t v = 0; v < view.vertex_count; ++v)
            if (wave.weight[static_cast<std::size_t>(v)] == 1.0f) active_queue.push_back(v);
    };
    const Timing waves = timeStage(repeats, seed_waves, [&] {
        wavefrontPropagate(view, vertex_ring, wave.weight, wave.color, active_queue);
    });
    // Each vertex's ring read once, with its members' weights and rows, and a
    // distance weight for each member not seeded.
    const Timing waves_floor = timeStage(repeats, seed_waves, [&] {
        FloatLanes sum = {};
        for (std::size_t v = 0; v < vertex_count; ++v)
            for (std::size_t entry = vertex_ring.offsets[v]; entry < vertex_ring.offsets[v + 1]; ++entry) {
                const std::int32_t u = vertex_ring.neighbors[entry];
                // The floor has the same prepare step as the waves, so a weight above zero marks a
                // vertex coloured by seeding and not one reached by an earlier timed run.
                if (wave.weight[static_cast<std::size_t>(u)] > 0.0f) continue;
                const float w = distanceWeight(view.vtx_pos_data, static_cast<std::int32_t>(v), u);
                sum += FloatLanes{w, w, w, w} * loadLanes(wave.color.row(u));
            }
        consume(bitsOf(sum[0]));
    });
    row("forward", "waves", waves, "each ring read once, a distance weight and row per member not seeded",
        waves_floor);

    // The colour result.
    SeededState<std::int32_t> colored;
    seedVertices(view, uv_texel, colored.weight, colored.color, &colored.pending);
    const Timing pack = timeStage(repeats, nothing, [&] {
        BufferResults results;
        packVertexColors(view, colored.weight, colored.color, results);
    });
    const Timing pack_floor = timeStage(repeats, nothing, [&] {
        BufferResults results;
        const ColorStorage out = results.allocateColors(view.vertex_count, view.channels);
        for (std::size_t v = 0; v < vertex_count; ++v) {
            // A row holds four lanes but the result is packed to the channel count, so with 3
            // channels 12 of every 16 bytes are copied. That is why this cannot be one large
            // memcpy.
            std::memcpy(out.colors + v * channels, colored.color.row(static_cast<std::int32_t>(v)), channels * sizeof(float));
            out.states[v] = static_cast<std::uint8_t>(colored.weight[v]);
        }
        consume(out.states[0]);
    });
    row("color", "colour result", pack, "copy of the rows and states", pack_floor);

    // Whole pipelines, beside the sum of their stages.
    const Timing smooth_pipeline = timeStage(repeats, nothing, [&] {
        // The pipelines get only the view and none of the state built above, so each run repeats
        // the stages from the input arrays on.
        BufferResults results;
        inpaintSmooth(view, results);
    });
    const Timing forward_pipeline = timeStage(repeats, nothing, [&] {
        BufferResults results;
        inpaintWavefront(view, results);
    });
    const Timing color_pipeline = timeStage(repeats, nothing, [&] {
        BufferResults results;
        colorSmooth(view, results);
    });
    // The three sums share the validation, UV texel and seeding floors. Smooth and colour differ
    // only in the last term, the result that is written, while forward replaces the ring and
    // smoothing floors with those of the vertex ring and the waves. The clock is 0 because row
    // does not read it.
    const Timing smooth_floors = {validation_floor.seconds + texels_floor.seconds + seeding_floor.seconds +
                                      ring_floor.seconds + smoothing_floor.seconds + bake_floor.seconds,
                                  0.0};
    const Timing forward_floors = {validation_floor.seconds + texels_floor.seconds + seeding_floor.seconds +
                                       vertex_ring_floor.seconds + waves_floor.seconds + bake_floor.seconds,
                                   0.0};
    const Timing color_floors = {validation_floor.seconds + texels_floor.seconds + seeding_floor.seconds +
                                     ring_floor.seconds + smoothing_floor.seconds + pack_floor.seconds,
                                 0.0};
    row("inpaint/smooth", "whole pipeline", smooth_pipeline, "sum of its stages' floors", smooth_floors);
    row("inpaint/forward", "whole pipeline", forward_pipeline, "sum of its stages' floors", forward_floors);
    row("color/smooth", "whole pipeline", color_pipeline, "sum of its stages' floors", color_floors);
    // Making the exit status depend on sink gives the floors' results a visible use, so the
    // compiler has to compute them.
    return sink == 0xdeadbeef ? 1 : 0;
}
