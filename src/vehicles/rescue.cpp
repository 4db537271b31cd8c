#include "vehicles/rescue.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The centre line through each tile's start, middle and end, in build order. Every tile has an
// end marker; the middle comes from its right-hand lane marker when it has one. The segments of
// all tiles sit in one array, in blocks of a few with a box round each block, so a search skips
// a whole block that lies farther off than its bound.
class carRescue::Road {
  public:
    // Built again when the scene's layout has moved since the last call; otherwise the tiles
    // whose transforms moved are worked out again. Either way the same as a fresh build.
    void keep(const Scene& scene) {
        if (scene.layoutVersion() != layout_) {
            build(scene);
            layout_ = scene.layoutVersion();
            moves_ = scene.transformChanges();
            return;
        }
        // Nothing in the scene moved since the last look: the usual case from one car to the next.
        if (scene.transformChanges() == moves_) return;
        moves_ = scene.transformChanges();
        for (size_t k = 0; k < pieces_.size(); ++k) {
            const Piece& piece = pieces_[k];
            if (piece.tile->changeCount() != piece.tileSeen ||
                piece.end->changeCount() != piece.endSeen ||
                (piece.lane && piece.lane->changeCount() != piece.laneSeen))
                refresh(k);
        }
    }

    void build(const Scene& scene) {
        pieces_.clear();
        segs_.clear();
        scene.forEachNamed(kTileEnd, [this](GameObject& endMarker) {
            Transform* tile = endMarker.transform().parent();
            if (!tile) return;
            Piece piece;
            piece.tile = tile;
            piece.end = &endMarker.transform();
            piece.lane = tile->find(kLane);
            piece.first = uint32_t(segs_.size());
            piece.segments = piece.lane ? 2 : 1;
            pieces_.push_back(piece);
            segs_.resize(segs_.size() + size_t(piece.segments));
            setSegments(pieces_.size() - 1);
        });
        blocks_.resize((segs_.size() + kBlock - 1) / kBlock);
        for (size_t b = 0; b < blocks_.size(); ++b) setBlock(b);
    }

    // `hint`, when given, is the piece found last time (in) and this time (out): a first look
    // at it bounds the search, which then skips whatever lies wholly farther off. The answer
    // is the same with or without it.
    RoadNear nearest(Vec3 at, size_t* hint) const {
        RoadNear best;
        float bestSq = 1e30f;
        const Vec3 q = flat(at);
        auto distanceSq = [&](const Segment& g, Vec3& p) {
            float t = g.len > 1e-4f ? std::clamp(Vec3::dot(q - g.flatA, g.ab) / g.lenSq, 0.0f, 1.0f)
                                    : 0.0f;
            p = Vec3::lerp(g.a, g.b, t);
            return (flat(p) - q).sqrLength();
        };
        auto boxSq = [&](const Box& x) {
            const float dx = std::max({0.0f, x.loX - q.x, q.x - x.hiX});
            const float dz = std::max({0.0f, x.loZ - q.z, q.z - x.hiZ});
            return dx * dx + dz * dz;
        };
        // A bound from last time's piece. A segment whose box lies farther off than it cannot
        // be the nearest; the margin (5 % and a square metre) is far wider than the rounding of
        // the two distances, so the scan below looks at every segment that could win, in the
        // same order and with the same comparison as a full scan. A block's box holds its
        // segments' boxes, so no segment of a block skipped whole is nearer than the bound.
        float skipBeyond = 1e30f;
        if (hint && *hint < pieces_.size()) {
            const Piece& piece = pieces_[*hint];
            Vec3 p;
            for (uint32_t i = 0; i < uint32_t(piece.segments); ++i)
                skipBeyond = std::min(skipBeyond, distanceSq(segs_[piece.first + i], p));
            skipBeyond = skipBeyond * 1.05f + 1.0f;
        }
        for (size_t b = 0; b < blocks_.size(); ++b) {
            if (boxSq(blocks_[b]) > skipBeyond) continue;
            const size_t end = std::min(segs_.size(), (b + 1) * kBlock);
            for (size_t i = b * kBlock; i < end; ++i) {
                const Segment& g = segs_[i];
                if (boxSq(g.box) > skipBeyond) continue;
                Vec3 p;
                float d = distanceSq(g, p);
                if (d < bestSq) {
                    bestSq = d;
                    best.found = true;
                    best.tile = &pieces_[g.piece].tile->object();
                    best.point = p;
                    if (g.len > 1e-4f) best.dir = g.dir;
                    if (hint) *hint = g.piece;
                }
            }
        }
        if (best.found) best.lateral = std::sqrt(bestSq);
        return best;
    }

  private:
    static constexpr size_t kBlock = 8;  // segments under one box
    struct Box {
        float loX = 0, hiX = 0, loZ = 0, hiZ = 0;  // flat
    };
    struct Segment {
        Vec3 a{}, b{}, flatA{}, ab{}, dir{};
        float len = 0, lenSq = 0;
        Box box;
        uint32_t piece = 0;
    };
    // One tile's centre line: start to middle and middle to end (the middle from its lane
    // marker), or start to end, with the transform change counts it was worked out at.
    struct Piece {
        Transform* tile = nullptr;
        Transform* end = nullptr;
        Transform* lane = nullptr;
        uint64_t tileSeen = 0, endSeen = 0, laneSeen = 0;
        uint32_t first = 0;  // its first segment
        int segments = 0;
    };

    static void setSegment(Segment& g, Vec3 from, Vec3 to) {
        g.a = from;
        g.b = to;
        g.flatA = flat(from);
        g.ab = flat(to - from);
        g.len = g.ab.length();
        g.lenSq = g.len * g.len;
        g.dir = g.len > 1e-4f ? g.ab * (1 / g.len) : Vec3{0, 0, 1};
        g.box = {std::min(from.x, to.x), std::max(from.x, to.x), std::min(from.z, to.z),
                 std::max(from.z, to.z)};
    }

    void setSegments(size_t k) {
        Piece& piece = pieces_[k];
        Transform* tile = piece.tile;
        const Vec3 start = tile->position(), end = piece.end->position();
        Segment* seg = &segs_[piece.first];
        if (Transform* lane = piece.lane) {
            Vec3 right = flat(tile->right()).normalized();
            Vec3 mid = lane->position() - right * kMarkerLane;
            setSegment(seg[0], start, mid);
            setSegment(seg[1], mid, end);
            piece.laneSeen = lane->changeCount();
        } else {
            setSegment(seg[0], start, end);
        }
        seg[0].piece = seg[piece.segments - 1].piece = uint32_t(k);
        piece.tileSeen = tile->changeCount();
        piece.endSeen = piece.end->changeCount();
    }

    void setBlock(size_t b) {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        Box box{kInf, -kInf, kInf, -kInf};
        const size_t end = std::min(segs_.size(), (b + 1) * kBlock);
        bool unknown = false;  // a NaN corner: the block is never skipped
        for (size_t i = b * kBlock; i < end; ++i) {
            const Box& g = segs_[i].box;
            unknown = unknown || std::isnan(g.loX) || std::isnan(g.hiX) || std::isnan(g.loZ) ||
                      std::isnan(g.hiZ);
            box.loX = std::min(box.loX, g.loX);
            box.hiX = std::max(box.hiX, g.hiX);
            box.loZ = std::min(box.loZ, g.loZ);
            box.hiZ = std::max(box.hiZ, g.hiZ);
        }
        if (unknown) box = {-kInf, kInf, -kInf, kInf};
        blocks_[b] = box;
    }

    void refresh(size_t k) {
        setSegments(k);
        const Piece& piece = pieces_[k];
        const size_t last = piece.first + size_t(piece.segments) - 1;
        for (size_t b = piece.first / kBlock; b <= last / kBlock; ++b) setBlock(b);
    }

    std::vector<Piece> pieces_;
    std::vector<Segment> segs_;
    std::vector<Box> blocks_;
    uint64_t layout_ = ~uint64_t(0);
    uint64_t moves_ = 0;  // the scene's transform changes when last looked at
};

carRescue::RoadNear carRescue::nearestRoad(const Scene& scene, Vec3 at, size_t* hint) {
    Road road;
    road.build(scene);
    return road.nearest(at, hint);
}

carRescue::RoadNear carRescue::nearestRoadKept(Vec3 at) {
    Road& road = scene().shared<Road>();
    road.keep(scene());
    return road.nearest(at, &nearHint_);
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
