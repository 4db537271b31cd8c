#pragma once
// A height-field terrain tile. Its position is its corner of least x and z; heights are in world
// units above that position, row-major with z rows and x columns. Terrains are axis-aligned: the
// object's rotation and scale play no part.
//
// Each grid cell is two triangles split along the diagonal from (ix + 1, iz) to (ix, iz + 1), the
// same surface the TerrainCollider gives the physics, so sampled heights are where wheels touch.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"

namespace rv {

class Scene;

class Terrain : public Component {
  public:
    int resolution = 33;         // samples per side
    Vec3 size{100, 20, 100};     // world size; y is the height scale of the content
    std::vector<float> heights;  // resolution * resolution world heights; empty means flat

    float heightAt(int ix, int iz) const;
    // Height of the surface above the terrain's position at a world point (clamped to the tile).
    float sampleHeight(Vec3 world) const;
    // Interpolated normal at normalised coordinates (0..1 across x and z): the grid's vertex
    // normals blended across the cell, so it turns smoothly from cell to cell.
    Vec3 interpolatedNormal(float u, float v) const;
    bool covers(Vec3 world) const;
    // Why the data cannot be used ("" when it can): resolution, size, height count.
    std::string problem() const;
    // The scene's active terrains in creation order.
    static std::vector<Terrain*> activeTerrains(Scene& scene);

  private:
    Vec3 vertexNormal(int ix, int iz) const;
    bool usable() const;
};

}  // namespace rv
