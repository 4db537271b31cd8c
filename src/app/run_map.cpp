#include "app/run_map.h"

#include <algorithm>
#include <cstdio>

#include "app/canvas.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace rv {

void RunMap::sample(Engine& e, int64_t frame) {
    for (const RunReport::Track& t : e.report().tracks()) {
        GameObject* o = t.object.get();
        if (!o) continue;
        if (t.kind == "player") {
            if (frame % 3 == 0) {
                auto* rb = o->getComponent<RigidBody>();
                path_.push_back({o->transform().position(), rb ? math::speedKmh(rb->speed()) : 0.0f,
                                 t.id == playerTrack_});
                playerTrack_ = t.id;
            }
            end_ = o->transform().position();
            continue;
        }
        if (t.kind == "traffic") {
            if (frame % 30 == 0) traffic_.push_back(o->transform().position());
            continue;
        }
        if (t.id <= seenTrack_) continue;
        // Road and finish are drawn once, as they were when first seen.
        if (t.kind == "finish") finishes_.push_back(o->transform().position());
        if (t.kind == "prop") props_.push_back(o->transform().position());
        if (t.kind != "road") continue;
        for (auto* mf : o->getComponentsInChildren<MeshFilter>(true)) {
            if (!mf->mesh) continue;
            auto* mr = mf->object().getComponent<MeshRenderer>();
            int kind = !mr ? 2 : mr->materialName == "road_asphalt_mat" ? 0 : mr->materialName == "grass_mat" ? 1 : 2;
            Color col = mr ? mr->color : Color::white();
            const Mesh& m = *mf->mesh;
            Transform& tr = mf->object().transform();
            auto at = [&](uint32_t k) { return k < m.positions.size() ? tr.transformPoint(m.positions[k]) : Vec3{}; };
            for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
                road_.push_back({at(m.indices[i]), at(m.indices[i + 1]), at(m.indices[i + 2]), kind, col});
        }
    }
    if (!e.report().tracks().empty()) seenTrack_ = std::max(seenTrack_, e.report().tracks().back().id);
}

bool RunMap::write(const std::string& file, std::string* err) const {
    float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
    auto grow = [&](Vec3 p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    };
    for (auto& t : road_)
        if (t.kind != 2) grow(t.a), grow(t.b), grow(t.c);
    for (auto& p : path_) grow(p.at);
    if (minX > maxX) minX = maxX = minZ = maxZ = 0;
    MapView view = MapView::fit(minX - 10, minZ - 10, maxX + 10, maxZ + 10, 1400, 24);
    Canvas cv(view.width, view.height, Color{0.16f, 0.22f, 0.14f, 1});
    // Dressing first (in its own colours, dimmed), then shoulders, then the asphalt on top.
    for (auto& t : road_)
        if (t.kind == 2)
            cv.triangle(view(t.a), view(t.b), view(t.c), Color{t.color.r * 0.6f, t.color.g * 0.6f, t.color.b * 0.6f, 0.8f});
    for (auto& t : road_)
        if (t.kind == 1) cv.triangle(view(t.a), view(t.b), view(t.c), Color{0.35f, 0.6f, 0.25f, 1});
    for (auto& t : road_)
        if (t.kind == 0) cv.triangle(view(t.a), view(t.b), view(t.c), Color{0.55f, 0.55f, 0.58f, 1});
    for (auto& p : traffic_) cv.disc(view(p), 2.0f, Color{1, 0.85f, 0.2f, 0.8f});
    float top = 1;
    for (auto& p : path_) top = std::max(top, p.kmh);
    for (size_t i = 1; i < path_.size(); ++i)
        if (path_[i].joined) cv.line(view(path_[i - 1].at), view(path_[i].at), speedColor(path_[i].kmh, top), 2.5f);
    for (auto& p : props_) {
        cv.disc(view(p), 4.5f, Color{0.1f, 0.1f, 0.1f, 1});
        cv.disc(view(p), 3, Color{1, 0.45f, 0.9f, 1});
    }
    for (auto& g : finishes_) {
        cv.disc(view(g), 7, Color{1, 1, 1, 1});
        cv.disc(view(g), 4, Color{0.1f, 0.1f, 0.1f, 1});
    }
    if (!path_.empty()) cv.disc(view(path_.front().at), 5, Color{0.2f, 0.6f, 1, 1});
    if (end_) {
        cv.disc(view(*end_), 6, Color{1, 0.1f, 0.1f, 1});
        cv.disc(view(*end_), 3, Color{1, 1, 1, 1});
    }
    char legend[96];
    std::snprintf(legend, sizeof legend, "TOP %.0f KM/H", double(top));
    cv.text({10, 8}, legend, Color{1, 1, 1, 1}, 2);
    return cv.savePng(file, err);
}

}  // namespace rv
