#pragma once
// Meshes, mesh filters and renderers, and materials by name.
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"

namespace rv {

struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Color> colors;      // optional, per vertex
    std::vector<uint32_t> indices;  // triangles
    uint64_t id = 0;                // unique per mesh, for caches
    Vec3 boundsMin{}, boundsMax{};
    void computeBounds();
    void computeNormals();
};
using MeshRef = std::shared_ptr<const Mesh>;

// A procedural mesh described in content: {"shape": "box", "size": [2, 1, 4]} and so on.
struct MeshShape {
    std::string shape;       // "box", "cylinder", "road", "hill", "" (none)
    Vec3 size{1, 1, 1};      // box; hill (width, height, depth)
    float radius = 0.5f;     // cylinder
    float width = 0.3f;      // cylinder length along its axis (x)
    int segments = 16;
    // Road strips: length along z, total turn (degrees about y, positive right), climb (units of
    // y gained), bank (roll gained, degrees), and the cross-section.
    float length = 20, turn = 0, climb = 0, bank = 0, startBank = 0;
    float roadWidth = 8, shoulder = 3;
    std::string part = "asphalt";  // "asphalt" or "shoulders"
    template <class B>
    static void describe(B& b);
};

namespace meshes {
MeshRef box(Vec3 size);
MeshRef cylinder(float radius, float width, int segments);  // axis along x (wheels)
MeshRef hill(Vec3 size, int segments);
struct RoadStrip {
    float length = 20, turn = 0, climb = 0, bank = 0, startBank = 0;
    float roadWidth = 8, shoulder = 3;
    int segments = 8;
};
// Pose of a road strip's end relative to its start (position and Euler angles).
void roadEnd(const RoadStrip& r, Vec3& position, Vec3& euler);
// A point at lateral offset `side` (right positive) and fraction t along the strip.
Vec3 roadPoint(const RoadStrip& r, float t, float side, float up = 0);
MeshRef roadAsphalt(const RoadStrip& r);
MeshRef roadShoulders(const RoadStrip& r);
MeshRef build(const MeshShape& s);
}  // namespace meshes

struct Material {
    std::string name;
    Color color = Color::white();
};
using MaterialRef = std::shared_ptr<Material>;

// Shared materials of the engine by name ("road_asphalt_mat", "grass_mat", ...).
MaterialRef sharedMaterial(const std::string& name);
void defineMaterial(const std::string& name, Color color);

class MeshFilter : public Component {
public:
    MeshShape shape;
    MeshRef mesh;  // built from `shape` when created, or set by code
    void onCreate() override;
};

class MeshRenderer : public Component {
public:
    std::string materialName;  // the shared material
    Color color = Color::white();
    bool visible = true;
    MaterialRef sharedMaterial() const;
    // This object's own copy, named "<name> (Instance)", made on first use.
    Material& material();
    bool hasInstance() const { return instance_ != nullptr; }
    void onCreate() override;

private:
    MaterialRef instance_;
    mutable MaterialRef shared_;
};

}  // namespace rv
