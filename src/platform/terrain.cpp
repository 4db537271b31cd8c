#include "platform/terrain.h"

#include <algorithm>

#include "platform/object.h"
#include "platform/scene.h"

namespace rv {

float Terrain::heightAt(int ix, int iz) const {
    if (resolution < 2 || heights.size() < size_t(resolution) * size_t(resolution)) return 0;
    ix = std::clamp(ix, 0, resolution - 1);
    iz = std::clamp(iz, 0, resolution - 1);
    return heights[size_t(iz) * size_t(resolution) + size_t(ix)];
}

bool Terrain::covers(Vec3 w) const {
    Vec3 p = transform().position();
    return w.x >= p.x && w.x <= p.x + size.x && w.z >= p.z && w.z <= p.z + size.z;
}

float Terrain::sampleHeight(Vec3 w) const {
    if (resolution < 2 || size.x <= 0 || size.z <= 0) return 0;
    Vec3 p = transform().position();
    float u = std::clamp((w.x - p.x) / size.x, 0.0f, 1.0f) * float(resolution - 1);
    float v = std::clamp((w.z - p.z) / size.z, 0.0f, 1.0f) * float(resolution - 1);
    int ix = std::min(int(u), resolution - 2), iz = std::min(int(v), resolution - 2);
    float fx = u - float(ix), fz = v - float(iz);
    float h00 = heightAt(ix, iz), h10 = heightAt(ix + 1, iz), h01 = heightAt(ix, iz + 1),
          h11 = heightAt(ix + 1, iz + 1);
    return (h00 * (1 - fx) + h10 * fx) * (1 - fz) + (h01 * (1 - fx) + h11 * fx) * fz;
}

Vec3 Terrain::interpolatedNormal(float u, float v) const {
    if (resolution < 2 || size.x <= 0 || size.z <= 0) return Vec3::up();
    float cell = size.x / float(resolution - 1), cellZ = size.z / float(resolution - 1);
    Vec3 p = transform().position();
    Vec3 w{p.x + u * size.x, 0, p.z + v * size.z};
    float hl = sampleHeight(w - Vec3{cell, 0, 0}), hr = sampleHeight(w + Vec3{cell, 0, 0});
    float hd = sampleHeight(w - Vec3{0, 0, cellZ}), hu = sampleHeight(w + Vec3{0, 0, cellZ});
    return Vec3{(hl - hr) / (2 * cell), 1, (hd - hu) / (2 * cellZ)}.normalized();
}

std::vector<Terrain*> Terrain::activeTerrains(Scene& scene) {
    std::vector<Terrain*> out;
    for (auto* t : scene.findComponents<Terrain>())
        if (t->enabled()) out.push_back(t);
    return out;
}

}  // namespace rv
