/*
 * Answers height and normal queries over a square grid of heights, stored row by row along x with
 * z choosing the row. The transform's position is the grid's low x and z corner; rotation and
 * scale play no part. World points become grid coordinates, then a cell and a fraction within it,
 * from which heights or normals are blended.
 */
#include "platform/terrain.h"

#include <algorithm>
#include <cmath>

#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

constexpr int kMaxResolution = 4097;

// An empty height list passes and reads as flat 0. Height values are not looked at here; problem()
// does that.
bool Terrain::usable() const {
    return resolution >= 2 && resolution <= kMaxResolution && size.x > 0 && size.z > 0 &&
           std::isfinite(size.x) && std::isfinite(size.z) &&
           (heights.empty() || heights.size() == size_t(resolution) * size_t(resolution));
}

std::string Terrain::problem() const {
    if (resolution < 2 || resolution > kMaxResolution)
        return "resolution " + std::to_string(resolution) + " is outside 2 to " +
               std::to_string(kMaxResolution);
    // Written as !(a > 0) so that a NaN size is caught too.
    if (!(size.x > 0 && size.z > 0) || !std::isfinite(size.x) || !std::isfinite(size.z))
        return "size needs a width and depth above 0";
    // Squared only after the range check, so a negative resolution never turns into a huge size_t.
    size_t want = size_t(resolution) * size_t(resolution);
    if (!heights.empty() && heights.size() != want)
        return "has " + std::to_string(heights.size()) + " heights, resolution " +
               std::to_string(resolution) + " needs " + std::to_string(want);
    for (float h : heights)
        if (!std::isfinite(h)) return "has a height that is not a finite number";
    return {};
}

float Terrain::heightAt(int ix, int iz) const {
    if (!usable() || heights.empty()) return 0;
    // Indexes past the border repeat the edge height.
    ix = std::clamp(ix, 0, resolution - 1);
    iz = std::clamp(iz, 0, resolution - 1);
    return heights[size_t(iz) * size_t(resolution) + size_t(ix)];
}

bool Terrain::covers(Vec3 w) const {
    Vec3 p = transform().position();
    return w.x >= p.x && w.x <= p.x + size.x && w.z >= p.z && w.z <= p.z + size.z;
}

float Terrain::sampleHeight(Vec3 w) const {
    if (!usable()) return 0;
    Vec3 p = transform().position();
    float u = std::clamp((w.x - p.x) / size.x, 0.0f, 1.0f) * float(resolution - 1);
    float v = std::clamp((w.z - p.z) / size.z, 0.0f, 1.0f) * float(resolution - 1);
    // std::clamp lets NaN through, and converting NaN to int is undefined.
    if (!std::isfinite(u)) u = 0;
    if (!std::isfinite(v)) v = 0;
    // At the far edge the last cell is used with fraction 1: resolution 5 and u = 4 give ix = 3,
    // fx = 1, keeping ix + 1 in the grid.
    int ix = std::min(int(u), resolution - 2), iz = std::min(int(v), resolution - 2);
    float fx = u - float(ix), fz = v - float(iz);
    float h00 = heightAt(ix, iz), h10 = heightAt(ix + 1, iz), h01 = heightAt(ix, iz + 1),
          h11 = heightAt(ix + 1, iz + 1);
    // The triangle of the cell the point lies in (see the header for the split).
    if (fx + fz <= 1) return h00 + (h10 - h00) * fx + (h01 - h00) * fz;
    // Both formulas agree on the diagonal: fx = 0.75, fz = 0.25 gives 0.75 * h10 + 0.25 * h01
    // either way, so there is no step.
    return h11 + (h01 - h11) * (1 - fx) + (h10 - h11) * (1 - fz);
}

Vec3 Terrain::vertexNormal(int ix, int iz) const {
    float cx = size.x / float(resolution - 1), cz = size.z / float(resolution - 1);
    int x0 = std::max(ix - 1, 0), x1 = std::min(ix + 1, resolution - 1);
    int z0 = std::max(iz - 1, 0), z1 = std::min(iz + 1, resolution - 1);
    // The span is two cells inside the grid and one at a border, hence x1 - x0. Resolution must be
    // at least 2, or this divides by zero.
    float dx = (heightAt(x1, iz) - heightAt(x0, iz)) / (float(x1 - x0) * cx);
    float dz = (heightAt(ix, z1) - heightAt(ix, z0)) / (float(z1 - z0) * cz);
    return Vec3{-dx, 1, -dz}.normalized();
}

Vec3 Terrain::interpolatedNormal(float u, float v) const {
    if (!usable() || !std::isfinite(u) || !std::isfinite(v)) return Vec3::up();
    float gx = std::clamp(u, 0.0f, 1.0f) * float(resolution - 1);
    float gz = std::clamp(v, 0.0f, 1.0f) * float(resolution - 1);
    int ix = std::min(int(gx), resolution - 2), iz = std::min(int(gz), resolution - 2);
    float fx = gx - float(ix), fz = gz - float(iz);
    Vec3 n = vertexNormal(ix, iz) * ((1 - fx) * (1 - fz)) +
             vertexNormal(ix + 1, iz) * (fx * (1 - fz)) +
             vertexNormal(ix, iz + 1) * ((1 - fx) * fz) + vertexNormal(ix + 1, iz + 1) * (fx * fz);
    Vec3 out = n.normalized();
    // Also false for NaN, which then yields up.
    return out.sqrLength() > 0 ? out : Vec3::up();
}

std::vector<Terrain*> Terrain::activeTerrains(Scene& scene) {
    std::vector<Terrain*> out;
    // Objects being destroyed stay listed until the frame ends, so they are filtered here.
    for (auto* t : scene.findComponents<Terrain>())
        if (t->enabled() && !t->destroying()) out.push_back(t);
    return out;
}

}  // namespace rv
