#pragma once
// Meshes, the mesh shapes content describes them by, mesh filters and renderers, and materials
// by name.
//
// Meshes are in the object's local frame of the game (x right, y up, z forward). Triangles are
// wound so that cross(b - a, c - a) is the outward normal; the window flips this for its own
// handedness. Meshes are immutable once shared (MeshRef) and carry an id that caches key on.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/registry.h"

namespace rv {

class Scene;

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

// ---- mesh shapes --------------------------------------------------------------------------
//
// Content describes a procedural mesh by a shape name with that shape's settings beside it:
// {"shape": "box", "size": [2, 1, 4]}. The engine has "box", "cylinder" and "hill"; game code
// adds its own shapes (road strips, tracks) the same way, in its own .cpp:
//
//   struct PlateShape {
//       Vec2 size{1, 1};  // units, x by z
//   };
//   RV_MESH_SHAPE(PlateShape, "plate", t) {
//       t.field("size", &PlateShape::size);
//       t.check([](const PlateShape& s) -> ShapeProblem {
//           if (!(s.size.x > 0 && s.size.y > 0)) return {"size", "a size above 0"};
//           return {};
//       });
//       t.build([](const PlateShape& s) { return makePlate(s.size); });
//   }
//
// Settings fields are read with the same codecs as component settings, so errors name the file,
// the JSON pointer and the field. The check runs when content is loaded.

// What is wrong with a shape's settings: the field at fault and what it should hold.
struct ShapeProblem {
    std::string field;
    std::string expected;  // "" when nothing is wrong
    explicit operator bool() const { return !expected.empty(); }
};

struct MeshShapeType {
    std::string name;
    std::type_index settings{typeid(void)};  // the settings record
    std::vector<FieldDesc> fields;
    std::function<std::shared_ptr<void>()> make;  // settings as constructed
    std::function<ShapeProblem(const void*)> check;
    std::function<MeshRef(const void*)> build;
    // Append each field's exact value to a cache key, in field order.
    std::vector<std::function<void(const void*, std::string&)>> keys;
};

class MeshShapeRegistry {
  public:
    static MeshShapeRegistry& global();
    const MeshShapeType* find(std::string_view name) const;
    MeshShapeType& add(MeshShapeType t);
    std::vector<std::string> names() const;  // sorted

  private:
    std::map<std::string, std::unique_ptr<MeshShapeType>, std::less<>> byName_;
};

// One mesh description: a registered shape and its settings, or none. Immutable and cheap to
// copy, so every copy of a template shares the same one.
class MeshShape {
  public:
    MeshShape() = default;
    MeshShape(const MeshShapeType* type, std::shared_ptr<const void> settings);
    // The shape registered as `name` with these settings; none when `name` is unknown or its
    // settings are not an S.
    template <class S>
    static MeshShape make(std::string_view name, const S& settings);

    bool empty() const { return !data_; }
    const std::string& name() const;  // "" for none
    const MeshShapeType* type() const { return data_ ? data_->type : nullptr; }
    // The settings when they are an S, else null.
    template <class S>
    const S* settings() const;
    const void* settingsData() const { return data_ ? data_->settings.get() : nullptr; }
    // The shape name and every setting's exact value: equal keys, equal meshes.
    const std::string& key() const;
    // What is wrong with the settings (nothing for none).
    ShapeProblem problem() const;

  private:
    struct Data {
        const MeshShapeType* type;
        std::shared_ptr<const void> settings;
        std::string key;
    };
    std::shared_ptr<const Data> data_;
};

template <class S>
MeshShape MeshShape::make(std::string_view name, const S& settings) {
    const MeshShapeType* t = MeshShapeRegistry::global().find(name);
    if (!t || t->settings != std::type_index(typeid(S))) return {};
    return MeshShape(t, std::make_shared<const S>(settings));
}

template <class S>
const S* MeshShape::settings() const {
    if (!data_ || data_->type->settings != std::type_index(typeid(S))) return nullptr;
    return static_cast<const S*>(data_->settings.get());
}

// Content: {"shape": name, ...that shape's settings}; {} or {"shape": ""} is none.
template <>
struct Codec<MeshShape> {
    static void read(const json& j, MeshShape& v, const ReadCtx& c);
    static void remap(MeshShape&, const CloneMap&) {}
};

namespace detail {
template <class>
inline constexpr bool kNoShapeKey = false;

// Exact bytes of a value, so two settings share a mesh only when every field is equal.
template <class M>
void appendShapeKey(std::string& k, const M& v) {
    if constexpr (std::is_arithmetic_v<M> || std::is_enum_v<M>) {
        k.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else if constexpr (std::is_same_v<M, std::string>) {
        appendShapeKey(k, v.size());
        k += v;
    } else if constexpr (std::is_same_v<M, Vec2>) {
        appendShapeKey(k, v.x), appendShapeKey(k, v.y);
    } else if constexpr (std::is_same_v<M, Vec3>) {
        appendShapeKey(k, v.x), appendShapeKey(k, v.y), appendShapeKey(k, v.z);
    } else if constexpr (std::is_same_v<M, Color>) {
        appendShapeKey(k, v.r), appendShapeKey(k, v.g), appendShapeKey(k, v.b);
        appendShapeKey(k, v.a);
    } else {
        static_assert(kNoShapeKey<M>,
                      "mesh shape settings: numbers, texts, enums, Vec2, Vec3, Color");
    }
}
}  // namespace detail

template <class S>
struct MeshShapeBuilder {
    MeshShapeType& type;

    // A settings field; members of a base of S are fine.
    template <class M, class C>
    MeshShapeBuilder& field(const char* name, M C::*member) {
        static_assert(std::is_base_of_v<C, S>);
        FieldDesc f;
        f.name = name;
        f.read = [member](void* o, const json& j, const ReadCtx& c) {
            Codec<M>::read(j, static_cast<S*>(o)->*member, c);
        };
        f.copy = [member](void* d, const void* s) {
            static_cast<S*>(d)->*member = static_cast<const S*>(s)->*member;
        };
        f.get = [member](const void* o) { return fieldToJson(static_cast<const S*>(o)->*member); };
        f.cpp = typeid(M);
        f.address = [member](void* o) -> void* { return &(static_cast<S*>(o)->*member); };
        type.fields.push_back(std::move(f));
        type.keys.push_back([member](const void* o, std::string& k) {
            detail::appendShapeKey(k, static_cast<const S*>(o)->*member);
        });
        return *this;
    }
    // Why settings cannot be built; checked on load, and by meshes::build for code's shapes.
    MeshShapeBuilder& check(std::function<ShapeProblem(const S&)> f) {
        type.check = [f](const void* s) { return f(*static_cast<const S*>(s)); };
        return *this;
    }
    MeshShapeBuilder& build(std::function<MeshRef(const S&)> f) {
        type.build = [f](const void* s) { return f(*static_cast<const S*>(s)); };
        return *this;
    }
};

template <class S>
const MeshShapeType& registerMeshShape(const char* name, void (*describe)(MeshShapeBuilder<S>&)) {
    MeshShapeType t;
    t.name = name;
    t.settings = typeid(S);
    t.make = [] { return std::shared_ptr<void>(std::make_shared<S>()); };
    MeshShapeType& added = MeshShapeRegistry::global().add(std::move(t));
    MeshShapeBuilder<S> b{added};
    describe(b);
    return added;
}

// Registers mesh shape `name` with settings record S (a plain type name in the current namespace,
// as for RV_COMPONENT); the body describes its fields, check and build.
#define RV_MESH_SHAPE(S, name, builder)                                              \
    static void RV_CONCAT(rvDescribeShape_, S)(::rv::MeshShapeBuilder<S> & builder); \
    [[maybe_unused]] static const ::rv::MeshShapeType& RV_CONCAT(rvShape_, S) =      \
        ::rv::registerMeshShape<S>(name, &RV_CONCAT(rvDescribeShape_, S));           \
    static void RV_CONCAT(rvDescribeShape_, S)([[maybe_unused]] ::rv::MeshShapeBuilder<S> & builder)

// Settings of the engine's own shapes.
struct BoxShape {
    Vec3 size{1, 1, 1};  // units; zero or more on each axis
};
struct CylinderShape {
    float radius = 0.5f;  // units, above 0
    float width = 0.3f;   // length along its axis (x), units
    int segments = 16;    // 3..1024 round
};
struct HillShape {
    Vec3 size{1, 1, 1};  // width, height at the top, depth; units
    int segments = 16;   // 1..512 grid cells a side
};

namespace meshes {
// A box centred on the origin, four vertices per face so each face keeps its own normal.
MeshRef box(Vec3 size);
// A closed cylinder centred on the origin, axis along x (wheels).
MeshRef cylinder(float radius, float width, int segments);
// A smooth mound on y = 0, centred in x and z: size.x wide, size.y high at its top, size.z deep;
// a (segments + 1)² grid that falls to zero height on its border.
MeshRef hill(Vec3 size, int segments);

// The mesh a shape describes, shared between equal descriptions (so every copy of a tile
// template uses one mesh and one collision shape); null for none or settings with a problem.
MeshRef build(const MeshShape& s);

// The decal registered for the shape's name, built from the same settings and shared between
// equal descriptions; null when the shape has none (or its settings have a problem).
MeshRef decal(const MeshShape& s);
}  // namespace meshes

// Paint on a shape's surface (a road's lane and edge lines): a mesh built from the shape's own
// settings in the same local frame, lying just above the shape's mesh, coloured per vertex. Game
// code registers a builder for its shape name; the window draws the decal with the pose and
// colour tint of every visible renderer of that shape. Registering a name twice keeps the last.
using DecalBuilder = std::function<MeshRef(const MeshShape&)>;
void registerDecal(std::string_view shapeName, DecalBuilder build);

// How the ground looks at a point: its colour, how coarse its grain is (0 smooth, 1 asphalt,
// more for gravel) and how much of it is open water.
struct GroundLook {
    Color color{0.34f, 0.5f, 0.24f, 1};
    float grain = 0.8f;
    float water = 0;
};
// Game code that knows what lies on the ground of a scene (a ground-type map) gives the window a
// sampler for it; the window paints terrains with it. The sampler answers false where it has
// nothing to say, and the terrain keeps the scene's own colour there. No painter: no sampler.
using GroundSampler = std::function<bool(Vec3 world, GroundLook& out)>;
using GroundPainter = std::function<GroundSampler(Scene& scene)>;
void registerGroundPainter(GroundPainter painter);
GroundSampler groundSamplerFor(Scene& scene);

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
    bool emissive = false;  // shines in its own colour, unlit (lamps)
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
