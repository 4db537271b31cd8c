#include "vehicles/rescue.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace rv {

namespace {

constexpr const char* kLane = "laneR1";
constexpr const char* kTileEnd = "roadEndCoords";
constexpr float kMarkerLane = 2;        // lane markers sit this far right of the centre line
constexpr float kTippedUp = 0.34f;      // cos 70°: the car's up this far off vertical
constexpr float kDropFrom = 1.2f;       // m above the lane the car is let down from
constexpr const char* kFadeTexture = "Textures/black_texture";

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

}  // namespace

void carRescue::RoadSegment::set(Vec3 from, Vec3 to) {
    a = from;
    b = to;
    flatA = flat(from);
    ab = flat(to - from);
    len = ab.length();
    lenSq = len * len;
    if (len > 1e-4f) dir = ab * (1 / len);
    loX = std::min(from.x, to.x);
    hiX = std::max(from.x, to.x);
    loZ = std::min(from.z, to.z);
    hiZ = std::max(from.z, to.z);
}

void carRescue::refreshPiece(RoadPiece& piece) {
    Transform* tile = piece.tile;
    const Vec3 start = tile->position(), end = piece.end->position();
    if (Transform* lane = piece.lane) {
        Vec3 right = flat(tile->right()).normalized();
        Vec3 mid = lane->position() - right * kMarkerLane;
        piece.seg[0].set(start, mid);
        piece.seg[1].set(mid, end);
        piece.segments = 2;
        piece.laneSeen = lane->changeCount();
    } else {
        piece.seg[0].set(start, end);
        piece.segments = 1;
    }
    piece.tileSeen = tile->changeCount();
    piece.endSeen = piece.end->changeCount();
}

// The centre line through each tile's start, middle and end, in build order. Every tile has an
// end marker; the middle comes from its right-hand lane marker when it has one.
void carRescue::roadPieces(const Scene& scene, std::vector<RoadPiece>& out) {
    out.clear();
    scene.forEachNamed(kTileEnd, [&out](GameObject& endMarker) {
        Transform* tile = endMarker.transform().parent();
        if (!tile) return;
        RoadPiece piece;
        piece.tile = tile;
        piece.end = &endMarker.transform();
        piece.lane = tile->find(kLane);
        refreshPiece(piece);
        out.push_back(piece);
    });
}

carRescue::RoadNear carRescue::nearestOf(const std::vector<RoadPiece>& pieces, Vec3 at,
                                         size_t* hint) {
    RoadNear best;
    float bestSq = 1e30f;
    const Vec3 q = flat(at);
    auto distanceSq = [&](const RoadSegment& g, Vec3& p) {
        float t =
            g.len > 1e-4f ? std::clamp(Vec3::dot(q - g.flatA, g.ab) / g.lenSq, 0.0f, 1.0f) : 0.0f;
        p = Vec3::lerp(g.a, g.b, t);
        return (flat(p) - q).sqrLength();
    };
    // A bound from last time's piece. A segment whose box lies farther off than it cannot be
    // the nearest; the margin (5 % and a square metre) is far wider than the rounding of the
    // two distances, so the scan below looks at every segment that could win, in the same
    // order and with the same comparison as a full scan.
    float skipBeyond = 1e30f;
    if (hint && *hint < pieces.size()) {
        const RoadPiece& piece = pieces[*hint];
        Vec3 p;
        for (int i = 0; i < piece.segments; ++i)
            skipBeyond = std::min(skipBeyond, distanceSq(piece.seg[i], p));
        skipBeyond = skipBeyond * 1.05f + 1.0f;
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
        const RoadPiece& piece = pieces[k];
        for (int i = 0; i < piece.segments; ++i) {
            const RoadSegment& g = piece.seg[i];
            const float dx = std::max({0.0f, g.loX - q.x, q.x - g.hiX});
            const float dz = std::max({0.0f, g.loZ - q.z, q.z - g.hiZ});
            if (dx * dx + dz * dz > skipBeyond) continue;
            Vec3 p;
            float d = distanceSq(g, p);
            if (d < bestSq) {
                bestSq = d;
                best.found = true;
                best.tile = &piece.tile->object();
                best.point = p;
                if (g.len > 1e-4f) best.dir = g.dir;
                if (hint) *hint = k;
            }
        }
    }
    if (best.found) best.lateral = std::sqrt(bestSq);
    return best;
}

carRescue::RoadNear carRescue::nearestRoad(const Scene& scene, Vec3 at, size_t* hint) {
    std::vector<RoadPiece> pieces;
    roadPieces(scene, pieces);
    return nearestOf(pieces, at, hint);
}

carRescue::RoadNear carRescue::nearestRoadKept(Vec3 at) {
    const Scene& s = scene();
    if (s.layoutVersion() != roadLayout_) {
        roadPieces(s, road_);
        roadLayout_ = s.layoutVersion();
    } else {
        for (RoadPiece& piece : road_)
            if (piece.tile->changeCount() != piece.tileSeen ||
                piece.end->changeCount() != piece.endSeen ||
                (piece.lane && piece.lane->changeCount() != piece.laneSeen))
                refreshPiece(piece);
    }
    return nearestOf(road_, at, &nearHint_);
}

void carRescue::onStart() {
    stuckFrom_ = transform().position();
}

void carRescue::onFrame() {
    const float dt = time().deltaTime;
    if (phase_ == Phase::FadingOut) {
        phaseTime_ += dt;
        if (phaseTime_ >= fadeFor) {
            putBack();
            phase_ = Phase::FadingIn;
            phaseTime_ = 0;
        }
        return;
    }
    if (phase_ == Phase::FadingIn) {
        phaseTime_ += dt;
        if (phaseTime_ >= fadeFor) phase_ = Phase::Watching;
        return;
    }

    const Vec3 pos = transform().position();
    tipped_ = transform().up().y < kTippedUp ? tipped_ + dt : 0;
    RoadNear road = nearestRoadKept(pos);
    if (!road.found) return;  // nowhere to put the car back onto

    // Headway: the car must get `headway` metres further down the road than where the watch
    // began. Only progress counts: a car shuttling to and fro behind something on the grass
    // moves a lot and gets nowhere.
    if (road.lateral > offRoad) {
        if (stuck_ <= 0 || Vec3::dot(flat(pos - stuckFrom_), road.dir) > headway) {
            stuckFrom_ = pos;
            stuck_ = 0;
        }
        stuck_ += dt;
    } else {
        stuck_ = 0;
    }

    const char* why = nullptr;
    if (tipped_ >= tippedFor)
        why = "tipped";
    else if (pos.y < road.point.y - fallBelow)
        why = "fell";
    else if (road.lateral > strayBeyond)
        why = "strayed";
    else if (stuckFor > 0 && stuck_ >= stuckFor)
        why = "stuck";
    if (!why) return;

    reason_ = why;
    if (removeInstead) {
        ++rescues_;
        lastReason_ = reason_;
        report().add(reportAs + ".rescues");
        report().event(*this, reason_, "rescue");
        scene().destroy(transform().root().object());
        return;
    }
    if (fadeFor > 0) {
        phase_ = Phase::FadingOut;
        phaseTime_ = 0;
    } else {
        putBack();
    }
}

// A finish line stands where a tile begins. When the tile chosen for the car begins at a finish
// not yet reached in this scene (no outcome declared since it loaded), its middle lies past that
// finish, and a car put there could never win: the tile before it is used instead. Where the car
// lies does not tell: one that flew off the road beside the gate is past its line, not through it.
GameObject* carRescue::tileBeforeUnreachedFinish(GameObject& tile) const {
    constexpr float kAtStart = 3;  // m: a finish this close to the tile's start stands on it
    const auto& loads = engine().sceneLoads();
    const double since = loads.empty() ? 0.0 : loads.back().gameTime;
    for (const RunReport::Outcome& o : report().outcomes())
        if (o.time >= since) return nullptr;
    const Vec3 start = flat(tile.transform().position());
    for (const RunReport::Track& t : report().tracks()) {
        if (t.kind != "finish" || !t.object) continue;
        const Vec3 finish = flat(t.object->transform().position());
        if ((finish - start).length() > kAtStart) continue;
        for (GameObject* endMarker : scene().findAllByName(kTileEnd)) {
            Transform* before = endMarker->transform().parent();
            if (before && &before->object() != &tile &&
                (flat(endMarker->transform().position()) - finish).length() <= kAtStart)
                return &before->object();
        }
    }
    return nullptr;
}

void carRescue::putBack() {
    tipped_ = stuck_ = 0;
    RoadNear road = nearestRoad(scene(), transform().position());
    if (!road.found || !road.tile) return;  // the road went while the screen was dark
    if (GameObject* before = tileBeforeUnreachedFinish(*road.tile))
        road.tile = before;
    Transform* lane = road.tile->transform().find(kLane);
    Transform& tile = road.tile->transform();
    Transform* endMarker = tile.find(kTileEnd);
    // Along the tile: start to end is the heading at the middle of a steady bend.
    Vec3 along = endMarker ? flat(endMarker->position() - tile.position()) : road.dir;
    if (along.sqrLength() < 1e-6f) along = road.dir;
    float yaw = std::atan2(along.x, along.z) * kRad2Deg;
    Vec3 laneAt = road.point;
    if (lane)
        laneAt = lane->position();
    else if (endMarker)
        laneAt = Vec3::lerp(tile.position(), endMarker->position(), 0.5f) +
                 flat(tile.right()).normalized() * kMarkerLane;
    Vec3 at = laneAt + Vec3{0, kDropFrom, 0};
    Quat rot = Quat::euler(0, yaw, 0);
    transform().setPositionAndRotation(at, rot);
    if (RigidBody* body = object().getComponent<RigidBody>()) {
        body->setPose(at, rot);
        body->setVelocity({});
        body->setAngularVelocity({});
    }
    stuckFrom_ = at;
    ++rescues_;
    lastReason_ = reason_;
    // The counter moves in the frame of the jump: distance and speed counters skip that frame.
    report().add(reportAs + ".rescues");
    report().event(*this, reason_, "rescue");
}

void carRescue::onGui() {
    if (phase_ == Phase::Watching || removeInstead || fadeFor <= 0) return;
    float k = math::clamp01(phaseTime_ / fadeFor);
    alpha_ = phase_ == Phase::FadingOut ? k : 1 - k;
    if (!fade_) fade_ = resources().loadTexture(kFadeTexture);
    if (!fade_) return;
    Gui& g = gui();
    g.color = Color{0, 0, 0, alpha_};
    g.depth = -999;
    g.drawTexture(Rect{0, 0, float(g.screenWidth()), float(g.screenHeight())}, fade_);
}

RV_COMPONENT(carRescue, t) {
    t.field("tippedFor", &carRescue::tippedFor);
    t.field("fallBelow", &carRescue::fallBelow);
    t.field("stuckFor", &carRescue::stuckFor);
    t.field("headway", &carRescue::headway);
    t.field("offRoad", &carRescue::offRoad);
    t.field("strayBeyond", &carRescue::strayBeyond);
    t.field("fadeFor", &carRescue::fadeFor);
    t.field("removeInstead", &carRescue::removeInstead);
    t.field("reportAs", &carRescue::reportAs);
    t.validate([](const carRescue& r, const ReadCtx& ctx) {
        auto positive = [&](const char* field, float v) {
            if (!(v > 0) || !std::isfinite(v)) ctx.at(field).fail("a number above 0");
        };
        positive("tippedFor", r.tippedFor);
        positive("fallBelow", r.fallBelow);
        if (!(r.stuckFor >= 0) || !std::isfinite(r.stuckFor))
            ctx.at("stuckFor").fail("zero (never) or more seconds");
        positive("headway", r.headway);
        positive("offRoad", r.offRoad);
        positive("strayBeyond", r.strayBeyond);
        if (!(r.fadeFor >= 0) || !std::isfinite(r.fadeFor))
            ctx.at("fadeFor").fail("a fade of zero seconds or more");
        if (r.reportAs.empty()) ctx.at("reportAs").fail("a counter prefix such as \"player\"");
    });
}

}  // namespace rv
