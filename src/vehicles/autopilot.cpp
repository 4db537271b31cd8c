#include "vehicles/autopilot.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "vehicles/vehicle_player.h"
#include "vehicles/vehicle_traffic.h"

namespace rv {

namespace {

constexpr const char* kLaneMarker = "laneR1";
constexpr float kMarkerLane = 2;  // lane markers sit this far right of the centre line
constexpr float kHalfRoad = 4;    // the asphalt's half width

Vec3 flat(Vec3 v) {
    return {v.x, 0, v.z};
}

// Where the path is `ahead` metres past point `from` along it (the last point when it ends).
Vec3 alongPath(const std::vector<Vec3>& path, size_t from, Vec3 start, float ahead) {
    Vec3 prev = start;
    for (size_t i = from; i < path.size(); ++i) {
        float seg = Vec3::distance(flat(prev), flat(path[i]));
        if (seg >= ahead && seg > 1e-4f) return Vec3::lerp(prev, path[i], ahead / seg);
        ahead -= seg;
        prev = path[i];
    }
    return prev;
}

// Heading of a flat direction in radians, for turnBetween.
float headingOf(Vec3 v) {
    return std::atan2(v.x, v.z);
}

// Signed turn from heading ha to heading hb in the horizontal plane, degrees, positive to the
// right.
float turnBetween(float ha, float hb) {
    return math::deltaAngle(ha * kRad2Deg, hb * kRad2Deg);
}

constexpr float kCarLengths = 4.5f;  // half our length plus half a long traffic car's
constexpr float kHalfCar = 1.0f;     // half our car's width

// A prop that turns on its own (a hammer by the track): what it carries sweeps a disc round it.
constexpr const char* kSpinningProp = "RotationObstacle";

// How far (flat metres) from `hub` the colliders of `o` and its children reach, whichever way
// they turn about it.
float sweepReach(const GameObject& o, Vec3 hub) {
    float reach = 0;
    for (const Collider* c : o.getComponentsInChildren<Collider>()) {
        if (c->isTrigger) continue;
        const Transform& t = c->transform();
        const Vec3 sc = t.lossyScale();
        float half = 0.5f;
        if (auto* box = dynamic_cast<const BoxCollider*>(c))
            // The plain root of the squares: the C++ libraries' three-argument hypot differ.
            half = 0.5f * Vec3(box->size.x * sc.x, box->size.y * sc.y, box->size.z * sc.z).length();
        else if (auto* ball = dynamic_cast<const SphereCollider*>(c))
            half = ball->radius * std::max({sc.x, sc.y, sc.z});
        else if (auto* cap = dynamic_cast<const CapsuleCollider*>(c))
            half = (0.5f * cap->height + cap->radius) * std::max({sc.x, sc.y, sc.z});
        reach = std::max(reach, Vec3::distance(flat(t.position()), flat(hub)) + half);
    }
    return reach;
}

}  // namespace

int Autopilot::keyToward(float v, float wanted, float sensitivity, float gravity, float dt) {
    auto after = [&](int key) {
        if (key == 0) {
            float fall = gravity * dt;
            return std::fabs(v) <= fall ? 0.0f : v - std::copysign(fall, v);
        }
        float x = (v * float(key) < 0) ? 0.0f : v;  // snap through zero
        return std::clamp(x + float(key) * sensitivity * dt, -1.0f, 1.0f);
    };
    int best = 0;
    float bestErr = std::fabs(after(0) - wanted);
    for (int key : {1, -1}) {
        float err = std::fabs(after(key) - wanted);
        if (err + 1e-6f < bestErr) {
            best = key;
            bestErr = err;
        }
    }
    return best;
}

void Autopilot::readRoad(Scene& scene, std::vector<Vec3>& centre, std::vector<Vec3>& right) {
    centre.clear();
    right.clear();
    bool closed = false;
    for (GameObject* marker : scene.findAllByName(kLaneMarker)) {
        Transform* tile = marker->transform().parent();
        // A laid road that closes on itself tags its markers' container: go on round it.
        if (tile && tile->parent() && tile->parent()->object().tag == "ClosedLanes") closed = true;
        Vec3 m = marker->transform().position();
        if (!tile) {
            centre.push_back(m);
            right.push_back({});
            continue;
        }
        // The marker is on the right lane: the centre line lies kMarkerLane to its left.
        Vec3 r = flat(tile->right()).normalized();
        centre.push_back(tile->position());
        right.push_back(r);
        centre.push_back(m - r * kMarkerLane);
        right.push_back(r);
    }
    if (closed) {  // a second lap, so there is always road ahead
        const size_t lap = centre.size();
        for (size_t k = 0; k < lap; ++k) {
            centre.push_back(centre[k]);
            right.push_back(right[k]);
        }
    }
}

void Autopilot::offsetPath(const std::vector<Vec3>& centre, const std::vector<Vec3>& right,
                           float offset, std::vector<Vec3>& out) {
    out.resize(centre.size());
    for (size_t i = 0; i < centre.size(); ++i)
        out[i] = centre[i] + right[i] * offset;
}

void Autopilot::keepRoad(Scene& scene, size_t loads) {
    bool same = &scene == roadScene_ && loads == roadLoads_ && scene.layoutVersion() == roadLayout_;
    for (size_t i = 0; same && i < markers_.size(); ++i) {
        const GameObject* m = markers_[i].marker.get();
        same = m && m->transform().changeCount() == markers_[i].changes;
    }
    if (same) {
        bool closed = false;
        for (const Ref<GameObject>& set : laneSets_) {
            const GameObject* g = set.get();
            same = same && g;
            closed = closed || (g && g->tag == "ClosedLanes");
        }
        if (same && closed == closedRoad_) return;
    }
    roadScene_ = &scene;
    roadLoads_ = loads;
    roadLayout_ = scene.layoutVersion();
    markers_.clear();
    laneSets_.clear();
    closedRoad_ = false;
    for (GameObject* marker : scene.findAllByName(kLaneMarker)) {
        markers_.push_back({Ref<GameObject>(marker), marker->transform().changeCount()});
        const Transform* tile = marker->transform().parent();
        if (!tile || !tile->parent()) continue;
        GameObject* set = &tile->parent()->object();
        if (laneSets_.empty() || !(laneSets_.back() == set)) laneSets_.emplace_back(set);
        closedRoad_ = closedRoad_ || set->tag == "ClosedLanes";
    }
    readRoad(scene, centre_, right_);
    ++roadReads_;
    const std::vector<Vec3>& centre = centre_;

    segments_.clear();
    roadLength_ = 0;
    float run = 0;
    for (size_t i = 0; i + 1 < centre.size(); ++i) {
        roadLength_ += Vec3::distance(flat(centre[i]), flat(centre[i + 1]));
        Vec3 a = flat(centre[i]), ab = flat(centre[i + 1]) - a;
        float len = ab.length();
        if (len < 1e-4f) continue;
        Vec3 u = ab * (1 / len);
        segments_.push_back({a, u, len, run, a + ab * 0.5f, 0.5f * len});
        run += len;
    }
    // Runs of segments in a circle each, so most of the road is ruled out a run at a time.
    blocks_.clear();
    for (size_t from = 0; from < segments_.size(); from += kBlock) {
        const size_t to = std::min(segments_.size(), from + kBlock);
        Vec3 c{};
        for (size_t i = from; i < to; ++i) c = c + segments_[i].mid;
        c = c * (1.0f / float(to - from));
        float r = 0;
        for (size_t i = from; i < to; ++i)
            r = std::max(r, Vec3::distance(c, segments_[i].mid) + segments_[i].half);
        blocks_.push_back({c, r});
    }

    // Knots: the centre points with their running flat length, near-repeats dropped (a closed
    // road's second lap starts where the first ends).
    knots_.clear();
    knotS_.clear();
    for (const Vec3& c : centre) {
        if (!knots_.empty()) {
            float d = Vec3::distance(flat(c), flat(knots_.back()));
            if (d < 0.5f) continue;
            knotS_.push_back(knotS_.back() + d);
        } else {
            knotS_.push_back(0);
        }
        knots_.push_back(c);
    }
}

Autopilot::OnRoad Autopilot::projectOnRoad(Vec3 p, size_t& hint) const {
    // Where the point lies against the flat centre line: metres along it from its first point,
    // signed metres to its right, and the direction of the nearest segment (the first of
    // equally near ones, as a walk over them in order finds it). A segment's points all lie
    // within half its length of its middle, so one whose middle is further than that (and a
    // margin for rounding) beyond the best distance so far cannot win; starting from the hint
    // makes the best distance small at once.
    OnRoad best;
    const size_t count = segments_.size();
    if (count == 0) return best;
    const Vec3 q = flat(p);
    float bestSq = 1e30f, bestDist = 1e15f;
    // Rounding in the distances grows with how far from the origin the point is.
    const float margin = 0.05f + 1e-4f * (std::fabs(q.x) + std::fabs(q.z));
    size_t bestAt = count;
    auto consider = [&](size_t i) {
        const Segment& g = segments_[i];
        const float t = std::clamp(Vec3::dot(q - g.a, g.u), 0.0f, g.len);
        const Vec3 off = q - (g.a + g.u * t);
        const float d = off.sqrLength();
        if (d < bestSq || (d == bestSq && i < bestAt)) {
            bestSq = d;
            bestDist = std::sqrt(d);
            bestAt = i;
            best = {true, g.run + t, Vec3::dot(off, Vec3{g.u.z, 0, -g.u.x}), g.u};
        }
    };
    consider(std::min(hint, count - 1));
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const float out = bestDist + blocks_[b].radius + margin;
        if ((q - blocks_[b].centre).sqrLength() > out * out) continue;
        for (size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i) {
            const Segment& g = segments_[i];
            const float reach = bestDist + g.half + margin;
            if ((q - g.mid).sqrLength() > reach * reach) continue;
            consider(i);
        }
    }
    hint = bestAt;
    return best;
}

void Autopilot::sampleCentre(float from) {
    const Settings& s = settings_;
    fineC_.clear();
    fineR_.clear();
    lineFrom_ = from;
    if (knots_.size() < 2) return;
    const size_t last = knots_.size() - 1;
    const float step = std::max(0.5f, s.lineStep);
    const float end = std::min(knotS_[last], from + s.lineSpan);
    size_t k = 0;
    for (float at = std::max(0.0f, from); at <= end; at += step) {
        while (k + 1 < last && knotS_[k + 1] < at) ++k;
        // A cubic through the knots (Catmull-Rom, tangents scaled to uneven spacing): the tiles
        // are arcs, and a polyline through their ends and middles would cut each one.
        const size_t a = k > 0 ? k - 1 : k, b = k + 1, c = std::min(k + 2, last);
        const float len = knotS_[b] - knotS_[k];
        const Vec3 m0 = (knots_[b] - knots_[a]) * (len / std::max(1e-3f, knotS_[b] - knotS_[a]));
        const Vec3 m1 = (knots_[c] - knots_[k]) * (len / std::max(1e-3f, knotS_[c] - knotS_[k]));
        const float u = std::clamp((at - knotS_[k]) / std::max(1e-3f, len), 0.0f, 1.0f);
        const float u2 = u * u, u3 = u2 * u;
        Vec3 p = knots_[k] * (2 * u3 - 3 * u2 + 1) + m0 * (u3 - 2 * u2 + u) +
                 knots_[b] * (3 * u2 - 2 * u3) + m1 * (u3 - u2);
        Vec3 d = knots_[k] * (6 * u2 - 6 * u) + m0 * (3 * u2 - 4 * u + 1) +
                 knots_[b] * (6 * u - 6 * u2) + m1 * (3 * u2 - 2 * u);
        Vec3 t = flat(d);
        if (t.sqrLength() < 1e-8f) t = flat(knots_[b] - knots_[k]);
        t = t.normalized();
        fineC_.push_back(p);
        fineR_.push_back({t.z, 0, -t.x});
    }
}

void Autopilot::solveLine(float start, Vec3 course) {
    // Least squares on the second differences of the line's points (their bend) plus a pull
    // toward pref_, over offsets along each point's right-hand direction: a five-band system.
    // Bounds by active sets: pin what lies outside at its bound (of each run of offsets beyond
    // a bound the one furthest out), free what the bend pulls back inside, solve again.
    const size_t n = fineC_.size();
    off_.assign(n, 0);
    if (n == 0) return;
    off_[0] = start;
    // Start from the bounds last frame's line was pinned to, moved by how far the car came:
    // the line changes little from frame to frame, so this usually needs one solve.
    pinned_.assign(n, 0);
    const float step = std::max(0.5f, settings_.lineStep);
    const float moved = (lineFrom_ - prevFrom_) / step;
    if (moved >= 0 && moved < float(n)) {
        const size_t shift = size_t(moved + 0.5f);
        for (size_t i = 1; i + shift < prevPinned_.size() && i < n; ++i) {
            signed char p = prevPinned_[i + shift];
            if (p == 1 || p == -1) {
                pinned_[i] = p;
                off_[i] = p == 1 ? hi_[i] : lo_[i];
            }
        }
    }
    pinned_[0] = 2;  // held where the car is
    std::vector<float>&D = l0_, &E = l1_, &F = l2_;  // the full system, kept for the gradient
    D.assign(n, 0);
    E.assign(n, 0);
    F.assign(n, 0);
    work_.assign(n, 0);  // its right-hand side
    const float w = settings_.linePull;
    for (size_t i = 0; i < n; ++i) {
        D[i] += w;
        work_[i] += w * pref_[i];
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        const Vec3 A = flat(fineC_[i - 1] - fineC_[i] * 2 + fineC_[i + 1]);
        const Vec3 c[3] = {fineR_[i - 1], fineR_[i] * -2, fineR_[i + 1]};
        for (int j = 0; j < 3; ++j) {
            const size_t r = i - 1 + size_t(j);
            work_[r] -= Vec3::dot(c[j], A);
            D[r] += Vec3::dot(c[j], c[j]);
            if (j < 2) E[r] += Vec3::dot(c[j], c[j + 1]);
            if (j < 1) F[r] += Vec3::dot(c[j], c[j + 2]);
        }
    }
    // The car cannot leave where it is in any direction it likes: the first bend is the one
    // from the way it moves now (a point a step behind it on its course) into the line, at
    // lineCourse of the weight of the others (the car does turn, within its grip).
    if (n >= 2 && course.sqrLength() > 1e-6f) {
        const Vec3 p0 = flat(fineC_[0] + fineR_[0] * start);
        const Vec3 behind = p0 - flat(course).normalized() * step;
        const Vec3 A = flat(behind - p0 * 2 + fineC_[1]);
        const float wc = settings_.lineCourse;
        D[1] += wc * Vec3::dot(fineR_[1], fineR_[1]);
        work_[1] -= wc * Vec3::dot(fineR_[1], A);
    }
    auto band = [&](size_t i, size_t j) -> float {  // the full system's entry
        size_t lo = std::min(i, j), d = std::max(i, j) - lo;
        return d == 0 ? D[lo] : d == 1 ? E[lo] : d == 2 ? F[lo] : 0.0f;
    };
    std::vector<float>& x = off_;
    // The factor (diagonal, first and second band below it), the right-hand side with pinned
    // offsets moved over, and the two substitutions, each kept from round to round: row i of
    // the factor depends only on rows up to i, so a round redoes it only from the first row
    // whose pin changed (the right-hand side and the forward pass from two rows before).
    std::vector<float>&LD = bandD_, &LE = bandE_, &LF = bandF_, &r = rhs_, &y = fwd_, &z = back_;
    LD.resize(n);
    LE.resize(n);
    LF.resize(n);
    r.resize(n);
    y.resize(n);
    z.resize(n);
    // The pins the last round started from.
    std::vector<signed char>& seen = seenPins_;
    seen.assign(n, 0);
    for (int round = 0; round < 12; ++round) {
        size_t p = 0;
        if (round > 0)
            while (p < n && seen[p] == pinned_[p]) ++p;
        std::copy(pinned_.begin(), pinned_.end(), seen.begin());
        // Banded Cholesky of the system with pinned rows and columns replaced by the identity.
        for (size_t i = p; i < n; ++i) {
            const bool pi = pinned_[i] != 0;
            const float d = pi ? 1.0f : D[i];
            const float ei = i >= 1 && !pi && !pinned_[i - 1] ? E[i - 1] : 0.0f;
            const float fi = i >= 2 && !pi && !pinned_[i - 2] ? F[i - 2] : 0.0f;
            float f = i >= 2 ? fi / LD[i - 2] : 0.0f;
            float e = i >= 1 ? (ei - (i >= 2 ? f * LE[i - 2] : 0.0f)) / LD[i - 1] : 0.0f;
            LD[i] = std::sqrt(std::max(1e-9f, d - f * f - e * e));
            if (i >= 1) LE[i - 1] = e;  // L[i][i-1]
            if (i >= 2) LF[i - 2] = f;  // L[i][i-2]
        }
        const size_t q = p >= 2 ? p - 2 : 0;
        std::copy(work_.begin() + std::ptrdiff_t(q), work_.end(), r.begin() + std::ptrdiff_t(q));
        for (size_t k = q >= 2 ? q - 2 : 0; k < n; ++k) {
            if (!pinned_[k]) continue;
            for (size_t j = std::max(q, k >= 2 ? k - 2 : 0); j <= std::min(n - 1, k + 2); ++j)
                if (j != k && !pinned_[j]) r[j] -= band(j, k) * x[k];
            if (k >= q) r[k] = x[k];
        }
        for (size_t i = q; i < n; ++i) {
            float v = r[i];
            if (i >= 1) v -= LE[i - 1] * y[i - 1];
            if (i >= 2) v -= LF[i - 2] * y[i - 2];
            y[i] = v / LD[i];
        }
        for (size_t i = n; i-- > 0;) {
            float v = y[i];
            if (i + 1 < n) v -= LE[i] * z[i + 1];
            if (i + 2 < n) v -= LF[i] * z[i + 2];
            z[i] = v / LD[i];
        }
        bool changed = false;
        // Offsets beyond a bound come in runs (the line crosses the bound and comes back):
        // pin the one furthest out of each run; the next solve mostly brings the rest inside.
        size_t runAt = 0;
        signed char runSide = 0;
        float runBy = 0;
        auto endRun = [&] {
            if (runSide != 0) pinned_[runAt] = runSide, changed = true;
            runSide = 0;
        };
        for (size_t i = 1; i < n; ++i) {
            if (pinned_[i]) {
                endRun();
                continue;
            }
            x[i] = z[i];
            if (!std::isfinite(x[i])) x[i] = pref_[i];
            const float below = lo_[i] - 1e-3f - x[i], above = x[i] - hi_[i] - 1e-3f;
            const signed char side = below > 0 ? -1 : above > 0 ? 1 : 0;
            if (side != runSide) endRun();
            if (side == 0) continue;
            const float by = side == 1 ? above : below;
            if (runSide == 0 || by > runBy) runAt = i, runBy = by;
            runSide = side;
        }
        endRun();
        for (size_t i = 1; i < n; ++i)
            if (pinned_[i] == -1) x[i] = lo_[i];
            else if (pinned_[i] == 1) x[i] = hi_[i];
        if (changed) continue;  // first within every bound, then see what to let go
        // A pinned offset stays where the bend would push it further out.
        for (size_t i = 1; i < n; ++i) {
            if (pinned_[i] != 1 && pinned_[i] != -1) continue;
            float grad = -work_[i];
            for (size_t j = i >= 2 ? i - 2 : 0; j <= std::min(n - 1, i + 2); ++j)
                grad += band(i, j) * x[j];
            if ((pinned_[i] == 1 && grad > 1e-6f) || (pinned_[i] == -1 && grad < -1e-6f)) {
                pinned_[i] = 0;
                changed = true;
            }
        }
        if (!changed) break;
    }
    for (size_t i = 1; i < n; ++i) x[i] = std::clamp(x[i], lo_[i], std::max(lo_[i], hi_[i]));
    prevPinned_.assign(pinned_.begin(), pinned_.end());
    prevFrom_ = lineFrom_;
}

std::vector<Vec3> Autopilot::lanePath(Scene& scene, float laneOffset) {
    std::vector<Vec3> centre, right, path;
    readRoad(scene, centre, right);
    offsetPath(centre, right, laneOffset, path);
    return path;
}

void Autopilot::refreshTraffic(Scene& scene, size_t loads) {
    if (&scene != trafficScene_ || loads != trafficLoads_) {
        traffic_.clear();
        sweeps_.clear();
        trafficScene_ = &scene;
        trafficLoads_ = loads;
        scannedSerial_ = 0;
    }
    std::erase_if(traffic_, [](const TrafficCar& t) { return !t.car; });
    std::erase_if(sweeps_, [](const Sweep& w) { return !w.hub; });
    // Objects are kept in creation order: only those made since the last look are new.
    const auto& objects = scene.objects();
    uint64_t newest = scannedSerial_;
    for (size_t i = objects.size(); i-- > 0;) {
        GameObject& o = *objects[i];
        if (o.serial() <= scannedSerial_) break;
        newest = std::max(newest, o.serial());
        if (o.getComponent<vehicleScript>()) traffic_.push_back({Ref<GameObject>(&o), carHint_});
        for (const auto& c : o.components())
            if (c->typeName() == kSpinningProp) {
                sweeps_.push_back({Ref<GameObject>(&o), sweepReach(o, o.transform().position())});
                break;
            }
    }
    scannedSerial_ = newest;
}

void Autopilot::keepClearOfSweeps(float from) {
    const size_t n = fineC_.size();
    const float step = std::max(0.5f, settings_.lineStep);
    for (const Sweep& w : sweeps_) {
        GameObject* hub = w.hub.get();
        if (!hub || !hub->activeInHierarchy()) continue;
        size_t hint = carHint_;
        const OnRoad at = projectOnRoad(hub->transform().position(), hint);
        const float clear = w.reach + kHalfCar + settings_.sweepClear;
        // Only a sweep that reaches over the asphalt from one side narrows it.
        if (!at.ok || std::fabs(at.lateral) - w.reach > kHalfRoad) continue;
        if (std::fabs(at.along - from) > clear + step * float(n)) continue;
        for (size_t i = 0; i < n; ++i) {
            const float d = from + step * float(i) - at.along;
            if (std::fabs(d) >= clear) continue;
            const float h = std::sqrt(clear * clear - d * d);
            if (at.lateral < 0) lo_[i] = std::max(lo_[i], at.lateral + h);
            else hi_[i] = std::min(hi_[i], at.lateral - h);
        }
    }
}

void Autopilot::release(Input& in) {
    for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right}) in.setKey(k, false);
}

void Autopilot::planLine(bool onRoad, float along, float lateral, float offset, float speed,
                         const std::vector<Other>& others, Vec3 course) {
    const Settings& s = settings_;
    const float home = s.laneOffset;
    if (onRoad) sampleCentre(along);
    else fineC_.clear();
    const size_t n = fineC_.size();
    const float step = std::max(0.5f, s.lineStep);
    lo_.assign(n, -s.lineEdge);
    hi_.assign(n, s.lineEdge);
    pref_.assign(n, offset);
    if (passing_) {
        // Anywhere on the far side of the car being passed, clear of it; on the grass no
        // further out than vergeRoom past the pass's line, short of the props beyond the verge.
        const bool right = passLine_ > home;
        float edge = kMarkerLane;
        const Other* o = nullptr;  // the nearest car on our lane from 8 m behind on
        for (const Other& c : others)
            if (std::fabs(c.lateral - home) < s.halfWidths && c.along > -8 &&
                (!o || c.along < o->along))
                o = &c;
        if (o && o->along < 80) edge = o->lateral;
        const float clear = s.halfWidths + 0.2f;
        lo_.assign(n, right ? std::max(edge + clear, passLine_ - 1.2f) : -s.lineEdge);
        hi_.assign(n, right ? passLine_ + s.vergeRoom : std::min(edge - clear, passLine_ + 1.2f));
    } else {
        if (followNear_) lo_.assign(n, s.ownLaneFrom);
        const float v = std::max(speed, 5.0f);
        for (const Other& o : others) {
            if (o.speed >= -1 || o.along < -8) continue;
            float meet = v * std::max(0.0f, o.along) / (v - o.speed);
            size_t from = size_t(std::max(0.0f, meet - 50) / step);
            size_t to = std::min(n, size_t(std::max(0.0f, meet + 20) / step) + 1);
            for (size_t i = from; i < to; ++i) lo_[i] = std::max(lo_[i], s.ownLaneFrom);
        }
    }
    if (onRoad) keepClearOfSweeps(along);
    // From where the car is now, the line joins its lane at a slant.
    const float startAt = lateral;
    for (size_t i = 1; i < n; ++i) {
        float slack = s.lineMerge * step * float(i);
        lo_[i] = std::min(lo_[i], startAt + slack);
        hi_[i] = std::max(hi_[i], startAt - slack);
    }
    solveLine(startAt, course);
    path_.resize(n);
    for (size_t i = 0; i < n; ++i) path_[i] = fineC_[i] + fineR_[i] * off_[i];

    // Each step of the line's length and heading, once (a point's bend is between the step
    // into it and the step out of it), and the speed each bend allows at its point (negative
    // for none): the grass holds as well as the asphalt (the tyres' grip is their own).
    const size_t steps = n > 0 ? n - 1 : 0;
    heading_.resize(steps);
    segLen_.resize(steps);
    bendCap_.assign(n, -1.0f);
    for (size_t k = 0; k < steps; ++k) {
        const Vec3 b = flat(path_[k + 1] - path_[k]);
        segLen_[k] = b.length();
        heading_[k] = std::atan2(b.x, b.z) * kRad2Deg;
    }
    const float grip = s.lateralGrip;
    for (size_t i = 1; i < steps; ++i) {
        float len = 0.5f * (segLen_[i - 1] + segLen_[i]);
        if (len <= 0.5f) continue;
        float turn = std::fabs(math::deltaAngle(heading_[i - 1], heading_[i])) * kDeg2Rad;
        float curvature = turn / len;
        float cap = curvature > 1e-4f ? std::sqrt(grip / curvature) : s.topSpeed;
        // Fast sweeping bends: count on less, a slide there ends beyond the verge.
        if (cap > s.fastAbove)
            cap = std::max(s.fastAbove, std::sqrt(s.fastGrip * grip / curvature));
        bendCap_[i] = cap;
    }
}

// What one frame of driving knows and decides, from the car's pose to the keys it presses.
struct Autopilot::Frame {
    GameObject* car = nullptr;
    float dt = 1.0f / 60;
    Vec3 pos, fwd, vel;
    float speed = 0;  // along the nose, negative when rolling back
    float maxSteer = 25;
    OnRoad me;           // the car against the centre line
    float roadLeft = 0;  // metres of built road ahead of it
    float offset = 0;    // the line it keeps: home lane or the pass's
    // The line as planned: its first point ahead of the car, the metres the car came since the
    // plan, and how many of its points there are.
    size_t first = 1, points = 0;
    float planned = 0;
    float steer = 0, throttle = 0, target = 0, liftAbove = 0;
    bool held = false;  // the target is the car ahead's

    // The headings of the nose and of the way the car moves, each worked out once at most.
    float noseHeading() {
        if (!noseKnown) noseAt = headingOf(fwd), noseKnown = true;
        return noseAt;
    }
    float moveHeading() {
        if (!moveKnown) moveAt = headingOf(flat(vel)), moveKnown = true;
        return moveAt;
    }

  private:
    float noseAt = 0, moveAt = 0;
    bool noseKnown = false, moveKnown = false;
};

void Autopilot::drive(Engine& e) {
    Input& in = e.input();
    last_ = Decision{};
    GameObject* car = e.scene().findWithTag("Player");
    if (!car) {
        stopDriving(in);
        return;
    }
    Frame f = look(e, *car);
    placeTraffic(e, f);
    decidePass(f);
    followLine(f);
    steerAlongLine(f);
    keepBackFromTraffic(f);
    choosePedals(f);
    getUnstuck(f);
    last_.targetSpeed = f.target;
    last_.steer = f.steer;
    last_.throttle = f.throttle;
    pressKeys(in, f);
}

void Autopilot::stopDriving(Input& in) {
    release(in);
    slowFor_ = backingUpFor_ = waitedFor_ = nudgeFor_ = 0;
    passing_ = false;
    wanted_ = 0;
}

Autopilot::Frame Autopilot::look(Engine& e, GameObject& car) const {
    Frame f;
    f.car = &car;
    f.dt = std::max(1e-4f, e.time().deltaTime > 0 ? e.time().deltaTime : 1.0f / 60);
    Transform& t = car.transform();
    f.pos = t.position();
    f.fwd = flat(t.forward()).normalized();
    const RigidBody* body = car.getComponent<RigidBody>();
    f.vel = body ? body->velocity() : Vec3{};
    f.speed = Vec3::dot(flat(f.vel), f.fwd);
    if (auto* script = car.getComponent<vehiclePlayerScript>(); script && script->maxSteeringAngle > 0)
        f.maxSteer = script->maxSteeringAngle;
    return f;
}

// Traffic, placed along the centre line of the built road.
void Autopilot::placeTraffic(Engine& e, Frame& f) {
    last_.hasCar = true;
    last_.speed = f.speed;
    keepRoad(e.scene(), e.sceneLoads().size());
    f.me = projectOnRoad(f.pos, carHint_);
    refreshTraffic(e.scene(), e.sceneLoads().size());
    others_.clear();
    if (!f.me.ok) return;
    f.roadLeft = roadLength_ - f.me.along;
    for (TrafficCar& t : traffic_) {
        GameObject& o = *t.car.get();
        if (&o == f.car || !o.activeInHierarchy()) continue;
        OnRoad at = projectOnRoad(o.transform().position(), t.hint);
        if (!at.ok) continue;
        const RigidBody* rb = o.getComponent<RigidBody>();
        Vec3 ov = rb ? rb->velocity() : Vec3{};
        others_.push_back({at.along - f.me.along, at.lateral, Vec3::dot(flat(ov), at.dir)});
    }
}

// The nearest car overlapping the line `offset` right of the centre, more than `from` ahead.
const Autopilot::Other* Autopilot::inWay(float offset, float from) const {
    const Other* nearest = nullptr;
    for (const Other& o : others_)
        if (std::fabs(o.lateral - offset) < settings_.halfWidths && o.along > from &&
            (!nearest || o.along < nearest->along))
            nearest = &o;
    return nearest;
}

// Overtaking `slow` takes the other line clear of cars going our way until past it, and of
// oncoming cars for as long as the pass lasts, gaining on it at about 3 m/s² from here.
bool Autopilot::passClear(const Frame& f, const Other& slow, float line) const {
    const Settings& s = settings_;
    float reach = slow.along + kCarLengths + s.followGap + 10;
    float gain = std::max(0.0f, f.speed - slow.speed);
    constexpr float kPassAccel = 3;
    float passTime = (-gain + std::sqrt(gain * gain + 2 * kPassAccel * reach)) / kPassAccel;
    if (f.roadLeft < reach + 10) return false;
    for (const Other& o : others_) {
        if (std::fabs(o.lateral - line) >= s.halfWidths || o.along < -8) continue;
        float clear = o.speed > -1 ? reach : reach + (std::max(0.0f, slow.speed) - o.speed) * passTime + 15;
        if (o.along < clear) return false;
    }
    return true;
}

// Whether to start a pass, or to end the one under way; the line to keep follows.
void Autopilot::decidePass(Frame& f) {
    const Settings& s = settings_;
    if (wanted_ <= 0) wanted_ = s.topSpeed;  // first frame with a car: nothing measured yet
    const float home = s.laneOffset;
    const Other* ahead = inWay(home, 0);
    if (!passing_) {
        // Decide while there is still room to stop behind it.
        float decideWithin = std::max(70.0f, f.speed * f.speed / (2 * s.braking) + 30);
        bool slowAhead = ahead && ahead->along < decideWithin && ahead->speed < wanted_ - s.passSlower;
        // The oncoming lane when it is clear, else the grass on our side.
        if (slowAhead && passClear(f, *ahead, s.passOffset)) {
            passing_ = true;
            passLine_ = s.passOffset;
        } else if (slowAhead && passClear(f, *ahead, s.vergeOffset)) {
            passing_ = true;
            passLine_ = s.vergeOffset;
        }
    } else {
        const Other* beside = inWay(home, -8);
        bool homeFree = !beside || beside->along > 25;
        bool stillSlow = beside && beside->along < 70 && beside->speed < wanted_ - s.passSlower;
        // Back in as soon as the way home is free, unless another slow car can be taken too.
        if (homeFree && !(stillSlow && passClear(f, *beside, passLine_))) passing_ = false;
        // A car alongside, between us and the line of the pass, bars the way to it: give up
        // and drop in behind rather than ride beside it.
        for (const Other& o : others_)
            if (std::fabs(o.along) < kCarLengths + 2 && (o.lateral - f.me.lateral) * (passLine_ - o.lateral) > 0)
                passing_ = false;
        // A car coming the other way wins over the pass.
        for (const Other& o : others_)
            if (o.speed < -1 && std::fabs(o.lateral - passLine_) < s.halfWidths && o.along > -5 &&
                o.along < (std::max(f.speed, 1.0f) - o.speed) * 2.5f)
                passing_ = false;
    }
    last_.passing = passing_;
    last_.passLine = passing_ ? passLine_ : 0;
    f.offset = passing_ ? passLine_ : home;
}

// The line: within the pass's lane while passing; else the whole asphalt, but only our own lane
// where a car coming the other way will be as we get there, or while a car ahead in our
// direction is near (it is followed or passed from our lane). It is planned every planEvery
// frames and driven in between as it was planned, moved along by how far the car came; at once
// when the road was read again or the car is near the end of what was planned.
void Autopilot::followLine(Frame& f) {
    const Settings& s = settings_;
    bool followNear = false;
    for (const Other& o : others_)
        if (o.speed >= -1 && o.along > -8 && o.along < 100 && std::fabs(o.lateral) < kHalfRoad + 1)
            followNear = true;
    const float step = std::max(0.5f, s.lineStep);
    const float came = f.me.ok ? std::max(0.0f, f.me.along - lineFrom_) : 0.0f;
    const size_t next = 1 + size_t(came / step);
    const bool replan = !f.me.ok || ++planAge_ >= std::max(1, s.planEvery) || roadReads_ != planRoadReads_ ||
                        next + 1 >= path_.size();
    if (replan) {
        planAge_ = 0;
        planRoadReads_ = roadReads_;
        followNear_ = followNear;
        // The line leaves the car the way it moves (its nose when it barely does).
        planLine(f.me.ok, f.me.along, f.me.lateral, f.offset, f.speed, others_,
                 flat(f.vel).sqrLength() > 9 ? flat(f.vel) : f.fwd);
    }
    f.points = fineC_.size();
    f.planned = replan ? 0.0f : came;  // metres the car came since the plan
    f.first = replan ? 1 : next;       // the first point of the line ahead of the car
    last_.pathPoints = int(path_.size());
}

// Where the line lies across the road `ahead` metres on.
float Autopilot::lineAt(const Frame& f, float ahead) const {
    const size_t n = f.points;
    if (n == 0) return f.offset;
    const float step = std::max(0.5f, settings_.lineStep);
    float x = std::clamp((ahead + f.planned) / step, 0.0f, float(n - 1));
    size_t i = std::min(n - 1, size_t(x));
    size_t j = std::min(n - 1, i + 1);
    return off_[i] + (off_[j] - off_[i]) * (x - float(i));
}

// Steering toward a point ahead on the line, and the speed its bends and its end allow.
void Autopilot::steerAlongLine(Frame& f) {
    const Settings& s = settings_;
    const std::vector<Vec3>& path = path_;
    const size_t first = f.first;
    f.steer = 0, f.target = s.topSpeed, f.liftAbove = s.topSpeed;
    if (path.size() > first) {
        const float speed = f.speed;
        const float lookAhead =
            std::clamp(s.lookAheadMin + s.lookAheadPerSpeed * std::fabs(speed), s.lookAheadMin, s.lookAheadMax);
        Vec3 aim = alongPath(path, first, f.pos, lookAhead);
        Vec3 to = flat(aim - f.pos);
        float dist = to.length();
        float heading = 1;  // cosine of the angle between the nose and the way to go
        if (dist > 0.1f) {
            const float toHeading = headingOf(to);
            float alpha = turnBetween(f.noseHeading(), toHeading) * kDeg2Rad;
            heading = std::cos(alpha);
            float wheel = std::atan(2 * s.wheelBase * std::sin(alpha) / std::max(dist, 1.0f)) * kRad2Deg;
            // Sliding, the car goes where it moves, not where its nose points: aim the way it
            // moves and turn the wheels by the slide on top, which steers into the slide.
            if (const Vec3 course = flat(f.vel); speed > 10 && course.sqrLength() > 1) {
                float slide = turnBetween(f.noseHeading(), f.moveHeading());
                if (std::fabs(slide) > s.slideLift) {
                    float byCourse = turnBetween(f.moveHeading(), toHeading) * kDeg2Rad;
                    wheel = std::atan(2 * s.wheelBase * std::sin(byCourse) / std::max(dist, 1.0f)) * kRad2Deg +
                            slide;
                }
            }
            f.steer = std::clamp(wheel / f.maxSteer, -1.0f, 1.0f);
            // Facing away from the road: full lock the short way round, whatever the geometry
            // of a point behind says (its sine shrinks toward zero).
            if (heading < 0) f.steer = alpha > 0 ? 1.0f : -1.0f;
        }

        // Speed: every bend of the line ahead caps the speed there; braking distance caps it
        // here. The grass holds as well as the asphalt (the tyres' grip is their own).
        const bool onVerge = passing_ && passLine_ == s.vergeOffset;
        float along = Vec3::distance(flat(f.pos), flat(path[first]));
        for (size_t i = first; i + 1 < path.size(); ++i) {
            if (const float cap = bendCap_[i]; cap >= 0) {
                float reach = std::sqrt(cap * cap + 2 * s.braking * std::max(0.0f, along - 4));
                f.target = std::min(f.target, reach);
            }
            along += segLen_[i];
        }
        // The road ends where nothing has been built yet; never race off it.
        f.target = std::min(f.target, std::sqrt(2 * s.braking * std::max(0.0f, along)) + 5);
        // Passing on the grass is for getting by, not for racing.
        if (onVerge) f.target = std::min(f.target, s.vergeSpeed);
        // Pointing well away from the way to go, or out beyond the asphalt and the line it
        // means to drive: lift off until slow enough to turn back. Only lifting: braking hard
        // with the nose off line spins the car.
        if (heading < 0.5f) f.liftAbove = s.recoverSpeed;
        if (f.me.ok && std::fabs(f.me.lateral) > std::max(std::fabs(f.offset), kHalfRoad) + s.offRoadBy)
            f.liftAbove = std::min(f.liftAbove, 3 * s.recoverSpeed);
    }
    f.target = std::max(f.target, 5.0f);
    wanted_ = f.target;
}

// Never closer to the car ahead, where we are or where the line will be beside it, than we can
// stop.
void Autopilot::keepBackFromTraffic(Frame& f) {
    const Settings& s = settings_;
    const float speed = f.speed;
    for (const Other& o : others_) {
        if (o.along <= 0) continue;
        // An oncoming car is met nearer than it is now, where the line keeps to our lane.
        const bool oncoming = o.speed < -1;
        const float meet =
            oncoming ? std::max(speed, 5.0f) * o.along / (std::max(speed, 5.0f) - o.speed) : o.along;
        const bool here =
            std::fabs(o.lateral - f.me.lateral) < s.halfWidths && (!oncoming || o.along < s.oncomingNear);
        const bool onLine = std::fabs(o.lateral - lineAt(f, meet)) < s.halfWidths;
        if (!here && !onLine) continue;
        // Pulling out to overtake, the car we leave may come nearer than we follow it.
        float keep = passing_ && !onLine ? 2.0f : s.followGap;
        float gap = o.along - kCarLengths - keep;
        if (o.speed < 0) gap *= 0.5f;  // it closes in too
        float cap = std::max(0.0f, o.speed) + std::sqrt(2 * s.braking * std::max(0.0f, gap));
        if (last_.trafficGap < 0 || o.along < last_.trafficGap) last_.trafficGap = o.along;
        if (cap < f.target) {
            f.target = cap;
            f.held = true;
        }
    }
}

// Throttle or brake toward the target speed.
void Autopilot::choosePedals(Frame& f) {
    const Settings& s = settings_;
    const float speed = f.speed;
    float throttle;
    if (speed < f.target - s.speedBand)
        throttle = 1;
    else if (speed > f.target + s.speedBand)
        // The brake is reverse torque on the driven rear wheels: hard with the wheel turned, it
        // swings the tail out, so brake gently while steering.
        throttle = std::fabs(f.steer) > s.steerBraking ? -s.brakeWhileSteering : -1.0f;
    else
        throttle = 0.35f;
    // Sliding (the car moving other than where its nose points): braking on the rear wheels
    // would turn the slide into a spin, so lift instead.
    if (throttle < 0 && speed > 10) {
        float slip = std::fabs(turnBetween(f.noseHeading(), f.moveHeading()));
        if (slip > s.slideLift) throttle = 0;
    }
    if (speed > f.liftAbove) throttle = std::min(throttle, 0.0f);
    // Waiting behind a car that has stopped is not being stuck, for a while: a car that stays
    // put (one that has stopped for good, or is wedged against ours) is backed away from, and
    // the pass under way gets room to pull out.
    const bool waiting = f.held && f.target < 1;
    if (waiting) {
        throttle = speed > s.speedBand ? -1.0f : 0.0f;
        waitedFor_ = std::fabs(speed) < 1.0f ? waitedFor_ + f.dt : 0.0f;
    } else {
        waitedFor_ = 0;
    }
    f.throttle = throttle;
}

// Stuck against something: back up with the wheel turned the other way, then try again.
void Autopilot::getUnstuck(Frame& f) {
    const Settings& s = settings_;
    const float dt = f.dt;
    if (nudgeFor_ > 0) {
        nudgeFor_ -= dt;
        f.throttle = 0.5f;
        f.steer = backUpSteer_;
    } else if (backingUpFor_ > 0) {
        backingUpFor_ -= dt;
        f.throttle = -1;
        f.steer = backUpSteer_;
        last_.backingUp = true;
    } else if (waitedFor_ > s.waitAtMost) {
        // Backing with the wheel turned away from the side it means to pass on swings the nose
        // toward that side, so the next try pulls out in a shorter distance.
        waitedFor_ = 0;
        float side = passing_ ? passLine_ - f.me.lateral : s.passOffset - f.me.lateral;
        // Boxed in by a car pushing from behind, backing goes nowhere: edge forward at full
        // lock toward that side instead, shouldering the car ahead aside.
        bool boxedIn = false;
        for (const Other& o : others_)
            if (o.along < 0 && o.along > -kCarLengths - 3 && std::fabs(o.lateral - f.me.lateral) < s.halfWidths)
                boxedIn = true;
        if (boxedIn) {
            nudgeFor_ = 1.5f;
            backUpSteer_ = side > 0 ? 1.0f : -1.0f;
        } else {
            backingUpFor_ = 1.5f * s.backUpFor;
            backUpSteer_ = side > 0 ? -1.0f : 1.0f;
        }
    } else if (f.throttle > 0 && std::fabs(f.speed) < 1.0f) {
        slowFor_ += dt;
        if (slowFor_ > s.stuckAfter) {
            slowFor_ = 0;
            backingUpFor_ = s.backUpFor;
            backUpSteer_ = f.steer > 0 ? -1.0f : 1.0f;
        }
    } else {
        slowFor_ = 0;
    }
}

// The arrow keys that bring each axis, as the engine smooths it, nearest the wanted value.
void Autopilot::pressKeys(Input& in, const Frame& f) const {
    auto press = [&](const char* axis, Key positive, Key negative, float wanted) {
        const AxisSettings& as = in.axes()[axis];
        int k = keyToward(in.getAxis(axis), wanted, as.sensitivity, as.gravity, f.dt);
        in.setKey(positive, k > 0);
        in.setKey(negative, k < 0);
    };
    press("Horizontal", Key::Right, Key::Left, f.steer);
    press("Vertical", Key::Up, Key::Down, f.throttle);
}

}  // namespace rv
