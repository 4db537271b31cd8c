#pragma once
// Meshes, mesh filters and renderers, and materials by name.
//
// Meshes are in the object's local frame of the game (x right, y up, z forward). Triangles are
// wound so that cross(b - a, c - a) is the outward normal; the window flips this for its own
// handedness. Meshes are immutable once shared (MeshRef) and carry an id that caches key on.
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
    // Area-weighted vertex normals from the triangles (degenerate ones add nothing).
    void computeNormals();
    size_t triangleCount() const { return indices.size() / 3; }
    // Why the mesh cannot be used for collision or drawing ("" when it can): index count not a
    // multiple of three, an index past the vertices, a non-finite position.
    std::string problem() const;
    // A fresh id, never 0.
    static uint64_t newId();
};
using MeshRef = std::shared_ptr<const Mesh>;

// A procedural mesh described in content: {"shape": "box", "size": [2, 1, 4]} and so on.
struct MeshShape {
    std::string shape;    // "box", "cylinder", "road", "hill", "" (none)
    Vec3 size{1, 1, 1};   // box; hill (width, height, depth)
    float radius = 0.5f;  // cylinder
    float width = 0.3f;   // cylinder length along its axis (x)
    int segments = 16;    // cylinder round, hill grid, road rows
    // Road strips: length along z, total turn (degrees about y, positive right), climb (units of
    // y gained), bank (roll gained, degrees), and the cross-section.
    float length = 20, turn = 0, climb = 0, bank = 0, startBank = 0;
    float roadWidth = 8, shoulder = 3;
    std::string part = "asphalt";  // "asphalt" or "shoulders"
    template <class B>
    static void describe(B& b);
    // Why the description cannot be built ("" when it can), naming the field at fault in `field`.
    std::string problem(std::string* field = nullptr) const;
};

template <class B>
void MeshShape::describe(B& b) {
    b.field("shape", &MeshShape::shape);
    b.field("size", &MeshShape::size);
    b.field("radius", &MeshShape::radius);
    b.field("width", &MeshShape::width);
    b.field("segments", &MeshShape::segments);
    b.field("length", &MeshShape::length);
    b.field("turn", &MeshShape::turn);
    b.field("climb", &MeshShape::climb);
    b.field("bank", &MeshShape::bank);
    b.field("startBank", &MeshShape::startBank);
    b.field("roadWidth", &MeshShape::roadWidth);
    b.field("shoulder", &MeshShape::shoulder);
    b.field("part", &MeshShape::part);
}

namespace meshes {
// A box centred on the origin, four vertices per face so each face keeps its own normal.
MeshRef box(Vec3 size);
// A closed cylinder centred on the origin, axis along x (wheels).
MeshRef cylinder(float radius, float width, int segments);
// A smooth mound on y = 0, centred in x and z: size.x wide, size.y high at its top, size.z deep;
// a (segments + 1)² grid that falls to zero height on its border.
MeshRef hill(Vec3 size, int segments);

// A road strip, built in the frame of its start: the centre line starts at the origin heading +z
// and turns at a steady rate by `turn` degrees about y over `length` units of horizontal arc
// (positive turns right, toward +x), gains `climb` units of height on a smooth step (level at
// both ends, so ramps end level), and rolls from `startBank` to `startBank + bank` degrees about
// its heading on the same smooth step (positive raises the right edge, Euler z). The asphalt spans
// roadWidth across the centre line; a shoulder of `shoulder` units lies on each side.
//
// Chaining: a strip placed at the end pose (roadEnd) of the previous one, with the same
// startBank (normally 0), continues it without a gap, a kink in heading or a step in roll. The
// end pose carries the roll gained, so rolls add up along a chain of markers.
struct RoadStrip {
    float length = 20, turn = 0, climb = 0, bank = 0, startBank = 0;
    float roadWidth = 8, shoulder = 3;
    int segments = 8;  // rows of quads along the length (at least 1)
};
// Pose of a road strip's end relative to its start: position, and Euler angles (0, turn, bank)
// as given (not wrapped), for the "roadEndCoords" marker.
void roadEnd(const RoadStrip& r, Vec3& position, Vec3& euler);
void roadEnd(const RoadStrip& r, Vec3& position, Quat& rotation);
// A point at lateral offset `side` (right positive) and `up` above the surface, at fraction t
// (clamped to [0, 1]) along the strip; roadPoint(r, t, 0) is the centre line.
Vec3 roadPoint(const RoadStrip& r, float t, float side, float up = 0);
// Rotation of the cross-section at fraction t: heading, then roll.
Quat roadFrame(const RoadStrip& r, float t);
MeshRef roadAsphalt(const RoadStrip& r);
MeshRef roadShoulders(const RoadStrip& r);
// The mesh a MeshShape describes, shared between equal descriptions (so every copy of a tile
// template uses one mesh and one collision shape); null for "" or a description with a problem.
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
    // Replaces the mesh and tells the mesh colliders on this object to rebuild.
    void setMesh(MeshRef m);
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
    mutable std::string sharedName_;
};

}  // namespace rv
