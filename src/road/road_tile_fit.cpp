#include "road/road_tile_fit.h"

#include <cmath>
#include <utility>

#include "platform/object.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "road/road_strip.h"
#include "road/road_tiles.h"

namespace rv {

namespace {

// Degrees in (-180, 180].
float signedAngle(float a) {
    a = std::fmod(a, 360.0f);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a;
}

constexpr float kLevel = 1e-3f;  // degrees: below this a placement counts as level

}  // namespace

void roadTileFit::onCreate() {
    refitted_ = false;
    Transform& t = transform();
    if (t.parent()) return;  // tiles are roots; anything else is left as authored
    MeshFilter* surface = nullptr;
    if (Transform* a = t.find("asphalt")) surface = a->object().getComponent<MeshFilter>();
    const RoadShape* shape = surface ? surface->shape.settings<RoadShape>() : nullptr;
    if (!shape) return;

    const Vec3 e = t.eulerAngles();
    const float pitch = signedAngle(e.x), roll = signedAngle(e.z);
    // A level placement, or a roll under a tile that neither turns nor climbs: the authored
    // geometry already continues the road without tipping it.
    const bool plain = shape->turn == 0 && shape->climb == 0;
    if (std::fabs(pitch) < kLevel && (std::fabs(roll) < kLevel || plain)) return;
    if (std::fabs(roll) > 90) return;  // upside-down placements are not a road

    // The tile's frame relative to the level frame of its heading.
    const Quat toLevel = t.rotation().inverse() * Quat::euler(0, e.y, 0);
    auto place = [&](const char* name, Vec3 levelPos, Quat levelRot) {
        if (Transform* c = t.find(name)) {
            c->setLocalPosition(toLevel * levelPos);
            c->setLocalRotation(toLevel * levelRot);
        }
    };
    for (const char* part : {"asphalt", "shoulders"}) {
        Transform* c = t.find(part);
        MeshFilter* mf = c ? c->object().getComponent<MeshFilter>() : nullptr;
        const RoadShape* s = mf ? mf->shape.settings<RoadShape>() : nullptr;
        if (!s) continue;
        RoadShape fitted = *s;
        fitted.startBank = s->startBank + roll;
        MeshShape ms = MeshShape::make("road", fitted);
        mf->shape = ms;
        mf->setMesh(meshes::build(ms));
        place(part, {}, Quat::identity());
    }
    RoadShape strip = *shape;
    strip.startBank = shape->startBank + roll;
    Vec3 endPos, endEuler;
    roadEnd(strip, endPos, endEuler);
    // The end carries the whole roll: where the tile started plus what it gains.
    place("roadEndCoords", endPos, Quat::euler(0, endEuler.y, strip.startBank + strip.bank));
    // Lane markers stay on their lanes, now on the refitted surface.
    for (auto [lane, side] : {std::pair{"laneR1", roadtiles::kLaneOffset},
                              std::pair{"laneL1", -roadtiles::kLaneOffset}})
        if (Transform* c = t.find(lane)) c->setLocalPosition(toLevel * roadPoint(strip, 0.5f, side));
    refitted_ = true;
}

RV_COMPONENT(roadTileFit, t) {}

}  // namespace rv
