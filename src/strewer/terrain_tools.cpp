#include "strewer/terrain_tools.h"

#include "platform/object.h"
#include "platform/terrain.h"

namespace rv {

namespace {

// The terrain's own interpolated normal, asked in world x and z.
Vec3 normalAt(const Terrain& t, float x, float z) {
    const Vec3 p = t.transform().position();
    // A tile without extent has no normal of its own; the lookup answers up for it.
    const float u = t.size.x > 0 ? (x - p.x) / t.size.x : 0;
    const float v = t.size.z > 0 ? (z - p.z) / t.size.z : 0;
    return t.interpolatedNormal(u, v);
}

}  // namespace

Vec3 TerrainTools::GetGroundPosition(Scene& scene, Vec3 position, const Terrain* terrain) {
    if (terrain) return {position.x, terrain->sampleHeight(position), position.z};
    float y = position.y;
    // The last covering terrain wins, unlike the other searches here.
    for (const Terrain* t : Terrain::activeTerrains(scene))
        if (t->covers(position)) y = t->sampleHeight(position);
    return {position.x, y, position.z};
}

float TerrainTools::GetGroundHeight(Scene& scene, Vec3 position, const Terrain* terrain) {
    if (terrain) return terrain->sampleHeight(position);
    for (const Terrain* t : Terrain::activeTerrains(scene))
        if (t->covers(position)) return t->sampleHeight(position);
    return 0;
}

Vec3 TerrainTools::GetNormal(Scene& scene, float x, float y, const Terrain* terrain) {
    if (terrain) return normalAt(*terrain, x, y);
    for (const Terrain* t : Terrain::activeTerrains(scene))
        if (t->covers({x, 0, y})) return normalAt(*t, x, y);
    return Vec3::up();
}

Terrain* TerrainTools::Get(Scene& scene, Vec3 pos) {
    for (Terrain* t : Terrain::activeTerrains(scene)) {
        const Vec3 p = t->transform().position();
        const Vec3 s = t->size;
        // A box from its centre and size, as a geometry library builds one, so a point on a face
        // counts the same as it would there.
        const Vec3 center{p.x + s.x * 0.5f, 0, p.z + s.z * 0.5f};
        const Vec3 extents = Vec3{s.x, 1, s.z} * 0.5f;
        const Vec3 lo = center - extents, hi = center + extents;
        const Vec3 q{pos.x, 0, pos.z};
        if (q.x >= lo.x && q.x <= hi.x && q.y >= lo.y && q.y <= hi.y && q.z >= lo.z && q.z <= hi.z)
            return t;
    }
    return nullptr;
}

}  // namespace rv
