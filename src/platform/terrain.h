#pragma once
// A height-field terrain tile. Its position is its corner of least x and z; heights are in world
// units above that position, row-major with z rows and x columns.
#include <vector>

#include "platform/component.h"
#include "platform/math.h"

namespace rv {

class Scene;

class Terrain : public Component {
public:
    int resolution = 33;          // samples per side
    Vec3 size{100, 20, 100};      // world size; y is the height scale of the content
    std::vector<float> heights;   // resolution * resolution world heights; empty means flat

    float heightAt(int ix, int iz) const;
    // Height of the surface above the terrain's position at a world point (clamped to the tile).
    float sampleHeight(Vec3 world) const;
    // Interpolated normal at normalised coordinates (0..1 across x and z).
    Vec3 interpolatedNormal(float u, float v) const;
    bool covers(Vec3 world) const;
    // The scene's active terrains in creation order.
    static std::vector<Terrain*> activeTerrains(Scene& scene);
};

}  // namespace rv
