// refold_bound: how many ring members smoothing must add up again, at the
// least, on a fan or a repeated triangle, when each entry takes over what it
// can. Runs the smoothing the plain way (every entry in every pass, the
// stop rule of the module) and counts, for each evaluation:
// - a take-over when no member of the ring changed since the last
//   evaluation of the same vertex;
// - otherwise the members from the first changed one to the end of the
//   ring: the sums are rounded at every member, in ring order, so a sum
//   resumed from a kept partial sum must still add every member after the
//   first that changed ("resumed"), and one that also skips a tail of
//   members without a colour (which add exactly zero) must add those up to
//   the last coloured member ("resumed, coloured tail").
// Prints the counts per pass and in all.
//
//     g++ -O2 -std=c++17 -ffp-contract=off -I. bench/refold_bound.cpp -o build/refold_bound
//     build/refold_bound fan FACES [SEEDED_SHARE]   (hub masked out; rim vertex 1 and a share of the rest valid)
//     build/refold_bound repeated FACES             (one triangle FACES times, and a face to a valid vertex)

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "propagation/distance_weight.h"

using namespace vexlume;

namespace {

// A mesh as the module sees it after seeding: positions (#V x 3), faces
// (#F x 3), and for each vertex whether it is valid and its row of three
// channels and a known lane (#V x 4).
struct Mesh {
    std::vector<float> positions;
    std::vector<std::int32_t> faces;
    std::vector<std::uint8_t> valid;
    std::vector<float> rows;
};

// The fan (0, i, i + 1) of `faces` faces, or one triangle `faces` times and
// (1, 3, 2); valid vertices get random colours.
Mesh makeMesh(const std::string& shape, int faces, double seeded_share) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Mesh mesh;
    int vertices = 4;
    if (shape == "fan") {
        vertices = faces + 2;
        mesh.positions.assign(3 * static_cast<std::size_t>(vertices), 0.0f);
        for (int i = 1; i < vertices; ++i) {
            mesh.positions[3 * i] = static_cast<float>(std::cos(6.283 * i / vertices));
            mesh.positions[3 * i + 1] = static_cast<float>(std::sin(6.283 * i / vertices));
        }
        for (int i = 0; i < faces; ++i) mesh.faces.insert(mesh.faces.end(), {0, i + 1, i + 2});
    } else {
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        for (int i = 0; i < faces; ++i) mesh.faces.insert(mesh.faces.end(), {0, 1, 2});
        mesh.faces.insert(mesh.faces.end(), {1, 3, 2});
    }
    mesh.valid.assign(static_cast<std::size_t>(vertices), 0);
    mesh.rows.assign(4 * static_cast<std::size_t>(vertices), 0.0f);
    auto seed = [&](int v) {
        mesh.valid[v] = 1;
        for (int c = 0; c < 3; ++c) mesh.rows[4 * v + c] = unit(random);
        mesh.rows[4 * v + 3] = 1.0f;
    };
    if (shape == "fan") {
        seed(1);
        for (int v = 2; v < vertices; ++v)
            if (unit(random) < seeded_share) seed(v);
    } else {
        seed(3);
    }
    return mesh;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: refold_bound fan|repeated FACES [SEEDED_SHARE]\n");
        return 2;
    }
    const std::string shape = argv[1];
    Mesh mesh = makeMesh(shape, std::atoi(argv[2]), argc > 3 ? std::atof(argv[3]) : 0.0);
    const std::size_t vertices = mesh.valid.size();
    std::vector<std::int32_t> list;
    for (const std::int32_t v : mesh.faces)
        if (!mesh.valid[v]) list.push_back(v);
    std::vector<std::vector<std::int32_t>> ring(vertices);
    std::vector<std::vector<float>> weight(vertices);
    for (std::size_t f = 0; f < mesh.faces.size(); f += 3)
        for (int k = 0; k < 3; ++k) ring[mesh.faces[f + k]].push_back(mesh.faces[f + (k + 1) % 3]);
    for (std::size_t v = 0; v < vertices; ++v)
        for (const std::int32_t u : ring[v])
            weight[v].push_back(distanceWeight(mesh.positions.data(), static_cast<std::int32_t>(v), u));

    std::vector<long> changed_at(vertices, -1), evaluated_at(vertices, -2);
    long clock = 0, evaluations = 0, members = 0, take_overs = 0, resumed = 0, coloured_tail = 0;
    int patience = 2, passes = 0;
    long previous_unfilled = 0;
    while (patience > 0) {
        long unfilled = 0, pass_resumed = 0, pass_tail = 0;
        for (const std::int32_t v : list) {
            ++clock;
            ++evaluations;
            const std::vector<std::int32_t>& members_of_v = ring[v];
            std::size_t first_changed = members_of_v.size(), coloured_end = 0;
            for (std::size_t k = 0; k < members_of_v.size(); ++k) {
                if (changed_at[members_of_v[k]] > evaluated_at[v] && first_changed == members_of_v.size())
                    first_changed = k;
                if (mesh.rows[4 * members_of_v[k] + 3] > 0.0f) coloured_end = k + 1;
            }
            members += static_cast<long>(members_of_v.size());
            if (first_changed == members_of_v.size() && evaluated_at[v] >= 0) {
                ++take_overs;
            } else {
                pass_resumed += static_cast<long>(members_of_v.size() - first_changed);
                pass_tail += coloured_end > first_changed ? static_cast<long>(coloured_end - first_changed) : 0;
            }
            evaluated_at[v] = clock;
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (std::size_t k = 0; k < members_of_v.size(); ++k)
                for (int c = 0; c < 4; ++c) {
                    const float product = weight[v][k] * mesh.rows[4 * members_of_v[k] + c];
                    sum[c] = product + sum[c];
                }
            if (!(sum[3] > 0.0f)) {
                ++unfilled;
                continue;
            }
            float mean[4];
            for (int c = 0; c < 4; ++c) mean[c] = sum[c] / sum[3];
            if (std::memcmp(mean, &mesh.rows[4 * v], sizeof(mean)) != 0) {
                std::memcpy(&mesh.rows[4 * v], mean, sizeof(mean));
                changed_at[v] = clock;
            }
        }
        ++passes;
        std::printf("pass %d: resumed %ld, resumed with a coloured tail %ld\n", passes, pass_resumed, pass_tail);
        resumed += pass_resumed;
        coloured_tail += pass_tail;
        patience += unfilled == previous_unfilled ? -1 : 1;
        previous_unfilled = unfilled;
    }
    std::printf("%s %s: list %zu, %d passes, %ld evaluations of %ld members, %ld take-overs, resumed %ld, "
                "resumed with a coloured tail %ld\n",
                shape.c_str(), argv[2], list.size(), passes, evaluations, members, take_overs, resumed, coloured_tail);
    return 0;
}
