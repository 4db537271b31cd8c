/*
 * Turns the biarc chain of a line into a sampled road path, and that path into meshes and lane
 * markers. Samples pass through finishPath, which removes repeats and sets heights, headings and
 * distances; asphalt, shoulders and paint are then swept from the same finished path, so their
 * edges agree. Rebuild drives this for the component: it clears the last build, refreshes the
 * line's chain, samples it and creates the child objects. The mesh shape at the end takes a
 * shorter way, from two poses through samplePair to one flat piece, with no line or scene.
 */
#include "strewer/strewer_road.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/physics.h"
#include "platform/run_report.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/time.h"
#include "strewer/biarc_interpolation.h"
#include "strewer/strewer_line.h"
#include "strewer/terrain_tools.h"

namespace rv {

namespace {

// A path longer than this many rows is refused rather than swept (about 100 km at 1 m).
constexpr size_t kMaxRows = 100000;

// Drops the height and scales to length 1. A vector that is vertical or almost zero has no
// heading, so the fallback comes back as given and should itself be horizontal and of length 1.
Vec3 flatUnit(Vec3 v, Vec3 fallback) {
    Vec3 f{v.x, 0, v.z};
    const float len = f.length();
    return len > 1e-6f ? f * (1 / len) : fallback;
}

// Right of a horizontal heading: +z heading has +x on its right.
Vec3 rightOf(Vec3 t) {
    return {t.z, 0, -t.x};
}

// Samples of one pair, its end point left out (the next pair starts there).
void samplePairInto(const BiarcInterpolation::Arc& a1, const BiarcInterpolation::Arc& a2,
                    const LaidRoadSettings& s, std::vector<Vec3>& out) {
    const float len = a1.m_arcLen + a2.m_arcLen;
    if (!(len > 1e-4f)) return;
    float turn = 0;
    if (a1.m_radius != 0) turn += std::fabs(a1.m_angle);
    if (a2.m_radius != 0) turn += std::fabs(a2.m_angle);
    const float spacing = std::max(s.sampleSpacing, 0.05f);
    const float angle = std::max(s.sampleAngle, 0.05f) * kDeg2Rad;
    // The stricter of the two limits wins: a pair 10 units long that turns 87 degrees, with
    // spacing 1 and angle 5, asks for 10 rows by length and 18 by turn, so it gets 18.
    const double wanted =
        std::max(std::ceil(double(len) / spacing), std::ceil(double(turn) / angle));
    const int n = int(std::clamp(wanted, 1.0, double(kMaxRows)));
    // The row limit counts the whole path, not this pair, so once out is full the remaining pairs
    // add nothing. k / n stays below 1, which leaves the end point out.
    for (int k = 0; k < n && out.size() < kMaxRows; ++k)
        out.push_back(BiarcInterpolation::Interpolate(a1, a2, float(k) / float(n)));
}

// Drops repeated points, sets heights, tangents (central differences, wrapped when closed, so
// the frames turn smoothly across pair joins) and distances.
LaidPath finishPath(std::vector<Vec3> raw, bool closed, const LaidRoadSettings& s, Scene* ground) {
    LaidPath p;
    p.closed = closed;
    // Points within 0.0001 units of the one before are dropped; keeping them would leave a stretch
    // with no usable direction or length.
    for (Vec3 v : raw)
        if (p.points.empty() || (v - p.points.back()).sqrLength() > 1e-8f) p.points.push_back(v);
    // On a closed path the final point is the start again. It goes, because closed already implies
    // the stretch from the last point back to the first.
    if (closed && p.points.size() > 1 && (p.points.back() - p.points.front()).sqrLength() <= 1e-8f)
        p.points.pop_back();
    if (p.points.size() < 2 || (closed && p.points.size() < 3)) p.closed = false;
    for (Vec3& v : p.points) {
        v = ground ? TerrainTools::GetGroundPosition(*ground, {v.x, 0, v.z}) : Vec3{v.x, 0, v.z};
        v.y += s.lift;
    }
    const size_t n = p.points.size();
    p.tangents.resize(n, Vec3{0, 0, 1});
    p.along.resize(n, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t prev = i, next = i;
        if (p.closed) {
            prev = (i + n - 1) % n;
            next = (i + 1) % n;
        } else {
            prev = i == 0 ? 0 : i - 1;
            next = i + 1 == n ? i : i + 1;
        }
        // Headings stay horizontal even on a slope. When both neighbours share a spot seen from
        // above, the row keeps the heading of the row before it.
        p.tangents[i] =
            flatUnit(p.points[next] - p.points[prev], i ? p.tangents[i - 1] : Vec3{0, 0, 1});
        if (i) p.along[i] = p.along[i - 1] + double(Vec3::distance(p.points[i - 1], p.points[i]));
    }
    p.length = n ? p.along.back() : 0;
    // The closing stretch has no entry in along and shows only in the length: a flat square of
    // side 10 sampled at its corners has along 0, 10, 20, 30 and length 40.
    if (p.closed) p.length += double(Vec3::distance(p.points.back(), p.points.front()));
    return p;
}

// Adds a strip between two sideways offsets, negative being left of the heading. The offset in
// from must be the one further left, or the triangles face down. Indices start at the mesh's
// current vertex count, so one mesh can hold several bands.
void band(Mesh& m, const LaidPath& p, float from, float to, const Transform* frame) {
    const size_t n = p.points.size();
    if (n < 2) return;
    const auto base = uint32_t(m.positions.size());
    auto local = [&](Vec3 w) { return frame ? frame->inverseTransformPoint(w) : w; };
    const size_t rows = p.closed ? n + 1 : n;  // a closed path repeats its first row exactly
    for (size_t i = 0; i < rows; ++i) {
        const size_t k = i % n;
        const Vec3 r = rightOf(p.tangents[k]);
        m.positions.push_back(local(p.points[k] + r * from));
        m.positions.push_back(local(p.points[k] + r * to));
    }
    for (size_t i = 0; i + 1 < rows; ++i) {
        const uint32_t a = base + uint32_t(2 * i);
        // left now, left next, right next, right now: faces up
        m.indices.insert(m.indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
}

// Sweeps either the asphalt or both shoulders. With a width of 8 and a shoulder of 2 the asphalt
// covers -4 to 4 and the shoulders -6 to -4 and 4 to 6. A path of fewer than two points gives an
// empty mesh, not null.
MeshRef makeMesh(const char* name, const LaidPath& p, const LaidRoadSettings& s,
                 const Transform* frame, bool shoulders) {
    auto m = std::make_shared<Mesh>();
    m->name = name;
    m->id = Mesh::newId();
    const float h = std::fabs(s.roadWidth) * 0.5f, w = std::fabs(s.shoulder);
    if (shoulders) {
        band(*m, p, -h - w, -h, frame);
        band(*m, p, h, h + w, frame);
    } else {
        band(*m, p, -h, h, frame);
    }
    m->computeNormals();
    m->computeBounds();
    return m;
}

}  // namespace

// Finds position and heading at distance s by blending the samples on either side. A closed path
// wraps s, an open one stops at its ends. On a closed square of side 10, s = -5 becomes 35,
// halfway between the last corner and the first. An empty path gives the origin facing +z.
void LaidPath::at(double s, Vec3& point, Vec3& tangent) const {
    point = {0, 0, 0};
    tangent = {0, 0, 1};
    const size_t n = points.size();
    if (n == 0) return;
    if (n == 1 || !(length > 0)) {
        point = points[0];
        tangent = tangents[0];
        return;
    }
    if (closed) {
        s = std::fmod(s, length);
        if (s < 0) s += length;
    } else {
        s = std::clamp(s, 0.0, length);
    }
    // The last sample whose distance is at or below s.
    size_t i = size_t(std::upper_bound(along.begin(), along.end(), s) - along.begin());
    i = i == 0 ? 0 : i - 1;
    // Past the last sample a closed path blends towards the first. An open one pairs the sample
    // with itself, and the zero span then gives f = 0 instead of a division by zero.
    const size_t j = i + 1 < n ? i + 1 : (closed ? 0 : i);
    const double end = i + 1 < n ? along[i + 1] : length;
    const double span = end - along[i];
    const float f = span > 0 ? float(std::clamp((s - along[i]) / span, 0.0, 1.0)) : 0.0f;
    point = Vec3::lerp(points[i], points[j], f);
    // Blending shortens the heading and can cancel opposite ones, so it is brought back to length
    // 1, with the earlier sample's heading as fallback.
    tangent = flatUnit(Vec3::lerp(tangents[i], tangents[j], f), tangents[i]);
}

void LaidRoadSettings::describe(RecordBuilder<LaidRoadSettings>& b) {
    b.field("roadWidth", &LaidRoadSettings::roadWidth);
    b.field("shoulder", &LaidRoadSettings::shoulder);
    b.field("sampleSpacing", &LaidRoadSettings::sampleSpacing);
    b.field("sampleAngle", &LaidRoadSettings::sampleAngle);
    b.field("lift", &LaidRoadSettings::lift);
}

// Reads the chain as it stands, so callers rebuild it first when markers may have moved. A null
// ground lays the path flat at the lift height.
LaidPath sampleLine(const StrewerLine& line, const LaidRoadSettings& s, Scene* ground) {
    std::vector<Vec3> raw;
    const auto& chain = line.chain();
    for (const auto& [a1, a2] : chain) samplePairInto(a1, a2, s, raw);
    // The pairs leave out their end points, so the path's end is added once here; on a closed path
    // finishPath takes it off again.
    if (!chain.empty() && raw.size() < kMaxRows)
        raw.push_back(BiarcInterpolation::Interpolate(chain.back()[0], chain.back()[1], 1));
    return finishPath(std::move(raw), line.closed(), s, ground);
}

// Only x and z of the points count, and the headings need not have length 1. The result is open
// and flat at the lift height; a pair without length leaves a single point, from which no surface
// is swept.
LaidPath samplePair(Vec3 p1, Vec3 t1, Vec3 p2, Vec3 t2, const LaidRoadSettings& s) {
    BiarcInterpolation::Arc a1, a2;
    BiarcInterpolation::ComputeArcs(a1, a2, {p1.x, 0, p1.z}, flatUnit(t1, {1, 0, 0}),
                                    {p2.x, 0, p2.z}, flatUnit(t2, {1, 0, 0}));
    std::vector<Vec3> raw;
    samplePairInto(a1, a2, s, raw);
    raw.push_back(BiarcInterpolation::Interpolate(a1, a2, 1));
    return finishPath(std::move(raw), false, s, nullptr);
}

MeshRef laidAsphalt(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame) {
    return makeMesh("laid road asphalt", path, s, frame, false);
}

MeshRef laidShoulders(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame) {
    return makeMesh("laid road shoulders", path, s, frame, true);
}

// ---- paint ---------------------------------------------------------------------------------

MeshRef laidMarkings(const LaidPath& path, const LaidRoadSettings& s, const Transform* frame) {
    auto m = std::make_shared<Mesh>();
    m->name = "laid road markings";
    m->id = Mesh::newId();
    const size_t n = path.points.size();
    if (n < 2) return m;
    // The edge lines run 0.35 inside the asphalt's rim, at 3.65 from the centre for a width of 8,
    // but no nearer the centre than 0.2. The paint lies 0.03 above the asphalt so the two surfaces
    // do not flicker.
    const float edge = std::max(0.2f, s.roadWidth * 0.5f - 0.35f), half = 0.08f, lift = 0.03f;
    const Color white{0.93f, 0.93f, 0.9f, 1}, yellow{0.95f, 0.85f, 0.35f, 1};
    auto local = [&](Vec3 w) { return frame ? frame->inverseTransformPoint(w) : w; };
    const size_t rows = path.closed ? n + 1 : n;
    // One strip along the path `offset` right of the centre, between distances where `paint` says.
    auto strip = [&](float offset, Color c, bool dashed) {
        for (size_t i = 0; i + 1 < rows; ++i) {
            const size_t a = i % n, b = (i + 1) % n;
            double along = path.along.size() == n ? path.along[a] : 0;
            // A stretch is painted whole when it starts within the first 3 units of each 8: one
            // starting at 10 is drawn (remainder 2), one at 12 is not (remainder 4). With rows 1
            // apart a dash is therefore 4 long.
            if (dashed && std::fmod(along, 8.0) > 3.0) continue;
            Vec3 pa = path.points[a], pb = path.points[b];
            Vec3 ra = Vec3{path.tangents[a].z, 0, -path.tangents[a].x};
            Vec3 rb = Vec3{path.tangents[b].z, 0, -path.tangents[b].x};
            auto base = uint32_t(m->positions.size());
            for (Vec3 p : {pa + ra * (offset - half), pa + ra * (offset + half),
                           pb + rb * (offset + half), pb + rb * (offset - half)}) {
                m->positions.push_back(local(p + Vec3{0, lift, 0}));
                m->normals.push_back(Vec3::up());
                m->colors.push_back(c);
            }
            // The corners run near left, near right, far right, far left, and this order of
            // indices turns the triangles face up.
            m->indices.insert(m->indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    };
    strip(-edge, white, false);
    strip(edge, white, false);
    strip(0, yellow, true);
    m->computeBounds();
    return m;
}

// ---- the component ------------------------------------------------------------------------

void StrewerRoad::onStart() {
    Rebuild();
}

void StrewerRoad::onEditorSelected() {
    // The path as the line lays it now, so a marker moved since the build shows where it goes.
    StrewerLine* line = object().getComponentInParent<StrewerLine>();
    if (line) line->CreateBiarchChain();
    // Sampled into a local copy, so path_ still describes the built road. Without a line the path
    // of the last build is used.
    const LaidPath path = line ? sampleLine(*line, road, &scene()) : path_;
    const size_t n = path.points.size();
    if (n < 2) return;
    const Color centre{1, 0.85f, 0.2f, 1}, edge{1, 1, 1, 1}, outer{0.45f, 0.9f, 0.35f, 1};
    const Vec3 lift{0, 0.25f, 0};
    const double now = time().time;
    const float half = road.roadWidth / 2, out = half + road.shoulder;
    auto across = [&](size_t i, float by) {
        const Vec3 t = path.tangents[i];
        const Vec3 right{t.z, 0, -t.x};  // horizontal, square to the heading
        return path.points[i] + right * by + lift;
    };
    const size_t stretches = path.closed ? n : n - 1;
    for (size_t i = 0; i < stretches && path.tangents.size() == n; ++i) {
        const size_t j = (i + 1) % n;
        debugLines().add(path.points[i] + lift, path.points[j] + lift, centre, 0, now);
        for (float side : {-1.0f, 1.0f}) {
            debugLines().add(across(i, side * half), across(j, side * half), edge, 0, now);
            if (road.shoulder > 0)
                debugLines().add(across(i, side * out), across(j, side * out), outer, 0, now);
        }
    }
    debugLines().name(centre, "ROAD CENTRE LINE");
    debugLines().name(edge, "ASPHALT EDGE");
    if (road.shoulder > 0) debugLines().name(outer, "SHOULDER EDGE");
}

// Replaces the whole road. The old parts go first, so when no line is found, or its path has fewer
// than two points, the object ends up with no road rather than a stale one.
void StrewerRoad::Rebuild() {
    for (Ref<GameObject>* r : {&asphalt_, &shoulders_, &lanes_}) {
        // Other roads use the same marker names, hence the isChildOf test: only markers under the
        // container being destroyed lose theirs.
        if (GameObject* o = r->get()) {
            // Destroys land at the end of the frame; until then the old lane markers must not
            // answer name lookups, so they lose their names first.
            for (const char* lane : {"laneR1", "laneL1"})
                for (GameObject* m : scene().findAllByName(lane))
                    if (m->transform().isChildOf(o->transform())) m->setName("");
            scene().destroy(*o);
        }
        r->reset();
    }
    path_ = {};
    StrewerLine* line = object().getComponentInParent<StrewerLine>();
    if (!line) return;
    line->CreateBiarchChain();
    path_ = sampleLine(*line, road, &scene());
    if (path_.points.size() < 2) return;

    // Makes one drawn and solid child. It sits at this object's origin, unturned and unscaled, so
    // mesh points made local to this object land back on the path.
    auto part = [&](const char* name, MeshRef mesh, const char* material, Color color) {
        GameObject& o = scene().createObject(name, &transform());
        o.transform().setLocalPosition({0, 0, 0});
        o.transform().setLocalRotation(Quat::identity());
        o.transform().setLocalScale({1, 1, 1});
        o.addComponent<MeshFilter>().setMesh(std::move(mesh));
        auto& renderer = o.addComponent<MeshRenderer>();
        renderer.materialName = material;
        renderer.color = color;
        o.addComponent<MeshCollider>();
        return Ref<GameObject>(&o);
    };
    // The mesh is built in the frame its children have: this object's.
    asphalt_ = part("asphalt", laidAsphalt(path_, road, &transform()), "road_asphalt_mat", asphaltColor);
    shoulders_ = part("shoulders", laidShoulders(path_, road, &transform()), "grass_mat", shoulderColor);
    report().track(object(), "road");
    // The lines are paint only: drawn, never touched by the physics.
    if (GameObject* a = asphalt_.get()) {
        GameObject& lines = scene().createObject("markings", &a->transform());
        lines.transform().setLocalPosition({0, 0, 0});
        lines.addComponent<MeshFilter>().setMesh(laidMarkings(path_, road, &transform()));
        auto& r = lines.addComponent<MeshRenderer>();
        r.materialName = "road_paint_mat";
    }

    GameObject& lanes = scene().createObject("Lanes", &transform());
    lanes.transform().setLocalPosition({0, 0, 0});
    lanes_ = Ref<GameObject>(&lanes);
    // Drivers that read the lane markers (the autopilot) go on round a closed road past its last
    // marker; they know it by this tag on the markers' container.
    if (path_.closed) lanes.tag = "ClosedLanes";
    const double spacing = std::max(double(markerSpacing), 1.0);
    // Rounding to a whole number of sections and dividing again leaves no remainder: 104 units at
    // spacing 10 give 10 sections of 10.4. A short road still gets one.
    const int n = int(std::clamp(std::round(path_.length / spacing), 1.0, double(kMaxRows)));
    const double stretch = path_.length / n;
    std::vector<GameObject*> sections;
    // Sections stand at the start of their stretch, the lane markers at its middle. Creating the
    // sections first lets both marker passes below find them by index.
    for (int k = 0; k < n; ++k) {
        Vec3 p, t;
        path_.at(stretch * k, p, t);
        GameObject& section = scene().createObject("lane section", &lanes.transform());
        section.transform().setPosition(p);
        // Yaw here counts from +z, so a heading along +x gives 90 degrees, unlike the line's
        // markers, where it gives 0.
        section.transform().setRotation(Quat::euler(0, std::atan2(t.x, t.z) * kRad2Deg, 0));
        sections.push_back(&section);
    }
    // Name lookups return creation order: the right lane's markers in driving order, then the
    // left lane's in its own (the opposite way round).
    auto marker = [&](int k, const char* name, float side) {
        Vec3 p, t;
        path_.at(stretch * (k + 0.5), p, t);
        GameObject& m = scene().createObject(name, &sections[size_t(k)]->transform());
        m.transform().setPosition(p + rightOf(t) * side);
        // Markers of both lanes face along the path; the left lane's direction shows only in its
        // creation order.
        m.transform().setRotation(Quat::euler(0, std::atan2(t.x, t.z) * kRad2Deg, 0));
    };
    for (int k = 0; k < n; ++k) marker(k, "laneR1", laneOffset);
    for (int k = n - 1; k >= 0; --k) marker(k, "laneL1", -laneOffset);
}

RV_COMPONENT(StrewerRoad, t) {
    t.field("road", &StrewerRoad::road);
    t.field("markerSpacing", &StrewerRoad::markerSpacing);
    t.field("laneOffset", &StrewerRoad::laneOffset);
    t.field("asphaltColor", &StrewerRoad::asphaltColor);
    t.field("shoulderColor", &StrewerRoad::shoulderColor);
    t.op("Rebuild", &StrewerRoad::Rebuild);
    // The negated tests also refuse NaN. The sampling floors of 0.05 match the ones samplePairInto
    // applies.
    t.validate([](const StrewerRoad& r, const ReadCtx& ctx) {
        const ReadCtx at = ctx.at("road");
        if (!(r.road.roadWidth > 0)) at.at("roadWidth").fail("a road width above 0");
        if (!(r.road.shoulder >= 0)) at.at("shoulder").fail("a shoulder of zero or more");
        if (!(r.road.sampleSpacing >= 0.05f))
            at.at("sampleSpacing").fail("a sample spacing of 0.05 or more");
        if (!(r.road.sampleAngle >= 0.05f))
            at.at("sampleAngle").fail("a sample angle of 0.05 degrees or more");
        if (!std::isfinite(r.road.lift)) at.at("lift").fail("a finite lift");
        if (!(r.markerSpacing >= 1)) ctx.at("markerSpacing").fail("a marker spacing of 1 or more");
        if (!std::isfinite(r.laneOffset)) ctx.at("laneOffset").fail("a finite lane offset");
    });
}

// ---- the mesh shape: one biarc piece from content -------------------------------------------

namespace {

// One piece of laid road between two poses, for content that has no line to lay it along.
// Headings are yaw degrees as a line's markers have them: 0 runs along +x.
struct LaidRoadShape : LaidRoadSettings {
    Vec3 from{0, 0, 0};
    float fromHeading = 0;
    Vec3 to{20, 0, 0};
    float toHeading = 0;
    std::string part = "asphalt";  // "asphalt" or "shoulders"
};

// A yaw of 0 gives +x and 90 gives -z, the same turn headings have on a line's markers.
Vec3 headingVector(float yawDegrees) {
    const float a = yawDegrees * kDeg2Rad;
    return {std::cos(a), 0, -std::sin(a)};
}

}  // namespace

RV_MESH_SHAPE(LaidRoadShape, "laidRoad", t) {
    t.field("from", &LaidRoadShape::from);
    t.field("fromHeading", &LaidRoadShape::fromHeading);
    t.field("to", &LaidRoadShape::to);
    t.field("toHeading", &LaidRoadShape::toHeading);
    // The settings inherited from LaidRoadSettings are listed again here, so a field added there
    // reaches this shape's content only if it is added here too.
    t.field("roadWidth", &LaidRoadShape::roadWidth);
    t.field("shoulder", &LaidRoadShape::shoulder);
    t.field("sampleSpacing", &LaidRoadShape::sampleSpacing);
    t.field("sampleAngle", &LaidRoadShape::sampleAngle);
    t.field("lift", &LaidRoadShape::lift);
    t.field("part", &LaidRoadShape::part);
    t.check([](const LaidRoadShape& s) -> ShapeProblem {
        auto finite = [](Vec3 v) {
            return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
        };
        if (!finite(s.from)) return {"from", "a finite point"};
        if (!finite(s.to)) return {"to", "a finite point"};
        if (!std::isfinite(s.fromHeading)) return {"fromHeading", "a finite heading"};
        if (!std::isfinite(s.toHeading)) return {"toHeading", "a finite heading"};
        if (!(s.roadWidth > 0)) return {"roadWidth", "a road width above 0"};
        if (!(s.shoulder >= 0)) return {"shoulder", "a shoulder of zero or more"};
        if (!(s.sampleSpacing >= 0.05f))
            return {"sampleSpacing", "a sample spacing of 0.05 or more"};
        if (!(s.sampleAngle >= 0.05f))
            return {"sampleAngle", "a sample angle of 0.05 degrees or more"};
        if (!std::isfinite(s.lift)) return {"lift", "a finite lift"};
        if (s.part != "asphalt" && s.part != "shoulders")
            return {"part", "\"asphalt\" or \"shoulders\""};
        return {};
    });
    // Each part is its own mesh, but the same poses and settings give the same path, so asphalt
    // and shoulders built separately meet along their edges. With no frame passed, the points stay
    // in the coordinates the poses were given in.
    t.build([](const LaidRoadShape& s) {
        LaidPath p =
            samplePair(s.from, headingVector(s.fromHeading), s.to, headingVector(s.toHeading), s);
        return s.part == "shoulders" ? laidShoulders(p, s, nullptr) : laidAsphalt(p, s, nullptr);
    });
}

}  // namespace rv
