// Placeholder meshes and materials until the real builders land.
#include "platform/render.h"

#include <map>

namespace rv {

void Mesh::computeBounds() {}
void Mesh::computeNormals() {}

namespace meshes {
MeshRef box(Vec3) { return std::make_shared<Mesh>(); }
MeshRef cylinder(float, float, int) { return std::make_shared<Mesh>(); }
MeshRef hill(Vec3, int) { return std::make_shared<Mesh>(); }
void roadEnd(const RoadStrip&, Vec3& p, Vec3& e) { p = {}; e = {}; }
Vec3 roadPoint(const RoadStrip&, float, float, float) { return {}; }
MeshRef roadAsphalt(const RoadStrip&) { return std::make_shared<Mesh>(); }
MeshRef roadShoulders(const RoadStrip&) { return std::make_shared<Mesh>(); }
MeshRef build(const MeshShape&) { return nullptr; }
}  // namespace meshes

static std::map<std::string, MaterialRef>& materials() {
    static std::map<std::string, MaterialRef> m;
    return m;
}

MaterialRef sharedMaterial(const std::string& name) {
    auto& m = materials()[name];
    if (!m) m = std::make_shared<Material>(Material{name, Color::white()});
    return m;
}

void defineMaterial(const std::string& name, Color color) { sharedMaterial(name)->color = color; }

void MeshFilter::onCreate() {
    if (!mesh) mesh = meshes::build(shape);
}

MaterialRef MeshRenderer::sharedMaterial() const {
    if (!shared_) shared_ = rv::sharedMaterial(materialName);
    return shared_;
}

Material& MeshRenderer::material() {
    if (!instance_) {
        instance_ = std::make_shared<Material>(*sharedMaterial());
        instance_->name = sharedMaterial()->name + " (Instance)";
    }
    return *instance_;
}

void MeshRenderer::onCreate() {}

}  // namespace rv
