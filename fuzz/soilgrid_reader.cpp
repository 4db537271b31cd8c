// Fuzzes the ground-type map reader, its queries and drawing, and the writer on whatever table
// a load produced; every load and answer is compared with the plain reference reader the
// tests keep.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "../tests/soilgrid/reference_reader.h"
#include "soilgrid_fuzz.h"

namespace {

using namespace soilgrid_fuzz;

void fuzzMap(std::span<const std::uint8_t> data) {
    SoilgridTree tree;
    const bool ok = tree.load(data);
    check(ok != tree.error().has_value(), "error only on failure");
    if (tree.error()) check(tree.error()->offset() <= std::int64_t(data.size()), "error offset");

    const reference::Tree ref = reference::load(data);
    check(ok == !ref.failed, "reference agrees on success");
    if (ref.failed) check(ref.error == tree.error()->what(), "reference gives the same error");
    check(tree.records().size() == ref.nodes.size(), "reference reads as many records");
    check((tree.root() != nullptr) == (ref.root != nullptr), "reference has a root");

    CountingDraw draw;
    try {
        tree.visualise(draw);
    } catch (const SoilgridIndexError&) {
    }

    std::vector<Vec3> probes;
    for (const auto& node : tree.linkedNodes()) {
        if (probes.size() > 128) break;
        probes.push_back({node->minX, 0, node->minY});
        probes.push_back({node->maxX, 0, node->maxY});
        // A float either side of a corner: where a split line meets the query's grid.
        probes.push_back(
            {std::nextafter(node->minX, -INFINITY), 0, std::nextafter(node->maxY, INFINITY)});
        probes.push_back(
            {std::nextafter(node->maxX, INFINITY), 0, std::nextafter(node->minY, -INFINITY)});
        probes.push_back(
            {node->minX * 0.5f + node->maxX * 0.5f, 0, node->minY * 0.5f + node->maxY * 0.5f});
    }
    if (tree.root()) {
        for (const auto& t : tree.root()->triangles) {
            if (probes.size() > 256) break;
            probes.push_back(t.a);
            probes.push_back((t.a + t.b + t.c) / 3.0f);
        }
    }
    // Twice: the second time every leaf met is laid out and every grid cell met worked out.
    for (std::size_t k = 0; k < 2 * probes.size(); ++k) {
        const Vec3& p = probes[k % probes.size()];
        reference::Answer got{kNone, {}};
        try {
            got.type = tree.surfaceTypeAt(p, kNone);
        } catch (const SoilgridIndexError& e) {
            got.indexError = e.what();
        }
        check(got == reference::query(ref.root, p, kNone), "reference answers the same");
    }

    // The writer has a fuzzer of its own behind the areas reader; a small table is enough here.
    if (tree.root() && tree.root()->triangles.size() <= 32)
        roundTrip(tree.root()->triangles,
                  std::span(probes).first(std::min<std::size_t>(probes.size(), 64)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzMap(std::span<const std::uint8_t>(data, size));
    return 0;
}
