#include "strewer/strewer_line.h"

#include <algorithm>

#include "platform/object.h"
#include "platform/scene.h"
#include "strewer/planter_children.h"
#include "platform/services.h"
#include "platform/time.h"
#include "strewer/planting.h"
#include "strewer/terrain_tools.h"

namespace rv {

namespace {

// Marker heading on the ground: +x turned by the marker's yaw; pitch and roll are dropped.
Vec3 headingOf(const Transform& marker) {
    const float yaw = marker.eulerAngles().y * kDeg2Rad;
    return {std::cos(yaw), 0, -std::sin(yaw)};
}

// Equal as the engine's vectors compare for drawing: squared difference below 1e-10.
bool nearlyEqual(Vec3 a, Vec3 b) {
    return (a - b).sqrLength() < 1e-10f;
}

}  // namespace

void LineLayer::describe(RecordBuilder<LineLayer>& b) {
    b.field("sourceObject", &LineLayer::sourceObject);
    b.field("cloningDistance", &LineLayer::cloningDistance);
    b.field("rotation", &LineLayer::rotation);
    b.field("scale", &LineLayer::scale);
    b.field("offsetMin", &LineLayer::offsetMin);
    b.field("offsetMax", &LineLayer::offsetMax);
    b.field("rotationMin", &LineLayer::rotationMin);
    b.field("rotationMax", &LineLayer::rotationMax);
    b.field("scaleMin", &LineLayer::scaleMin);
    b.field("scaleMax", &LineLayer::scaleMax);
    b.field("scaleMinLocked", &LineLayer::scaleMinLocked);
    b.field("scaleMaxLocked", &LineLayer::scaleMaxLocked);
    b.field("scaleLock", &LineLayer::scaleLock);
}

void StrewerLine::setClosed(bool value) {
    if (value == m_closed) return;
    transform().hasChanged = true;
    m_closed = value;
}

void StrewerLine::onCreate() {
    GameObject* m = directChild(transform(), "Markers");
    if (!m) {
        m = &scene().createObject("Markers");
        m->transform().setParent(&transform(), false);
        m->transform().setLocalPosition({0, 0, 0});
        m->transform().setLocalScale({1, 1, 1});
        m->transform().setRotation(Quat::identity());
    }
    m_markers = m;

    // From none: one at (-10, 0, 0), then one at (10, 0, 0); from one: one at (10, 0, 0).
    for (int n = 2 - m->transform().childCount(); n > 0; --n) {
        GameObject& marker = scene().createObject("Marker");
        marker.transform().setParent(&m->transform(), false);
        const float f = n == 1 ? -10.0f : 10.0f;
        marker.transform().setLocalPosition(Vec3{-1, 0, 0} * f);
    }

    m_objects = &objectsChild(*this);

    if (layers.empty()) layers.emplace_back();
}

void StrewerLine::CreateBiarchChain() {
    bool changed = transform().hasChanged;
    transform().hasChanged = false;
    GameObject* m = m_markers.get();
    if (!m) return;
    Transform& markers = m->transform();
    changed = changed || markers.hasChanged;
    markers.hasChanged = false;
    for (int i = 0; i < markers.childCount(); ++i) {
        Transform& marker = *markers.child(i);
        changed = changed || marker.hasChanged;
        marker.hasChanged = false;
    }
    if (!biarcChain.empty() && !changed) return;

    biarcChain.clear();
    double total = 0;
    for (int i = 0; i < markers.childCount() - (m_closed ? 0 : 1); ++i) {
        const int j = i + 1 == markers.childCount() ? 0 : i + 1;
        const Transform& from = *markers.child(i);
        const Transform& to = *markers.child(j);
        const Vec3 w1 = from.position(), w2 = to.position();
        const Vec3 p1{w1.x, 0, w1.z}, p2{w2.x, 0, w2.z};
        const Vec3 t1 = headingOf(from), t2 = headingOf(to);
        std::array<Arc, 2> pair;
        Arc& arc1 = pair[0];
        Arc& arc2 = pair[1];
        BiarcInterpolation::ComputeArcs(arc1, arc2, p1, t1, p2, t2);

        // Which side of its marker each circle's centre lies on, judged by the marker's full right
        // direction (pitch and roll included); the second arc looks back from its marker.
        const Vec3 q1 = p1 + from.right();
        const float k1 =
            (q1.x - p1.x) * (arc1.m_center.z - p1.z) - (q1.z - p1.z) * (arc1.m_center.x - p1.x);
        arc1.m_left = k1 < 0 && arc1.m_radius != 0;
        const Vec3 q2 = p2 - to.right();
        const float k2 =
            (q2.x - p2.x) * (arc2.m_center.z - p2.z) - (q2.z - p2.z) * (arc2.m_center.x - p2.x);
        arc2.m_left = k2 > 0 && arc2.m_radius != 0;

        biarcChain.push_back(pair);
        total += double(arc1.m_arcLen) + double(arc2.m_arcLen);
    }
    m_length = total;
}

void StrewerLine::onEditorSelected() {
    CreateBiarchChain();
    const Color blue{0, 0, 1, 1};
    const Vec3 lift{0, 0.2f, 0};
    const double now = time().time;
    // About 300 samples over the whole path, never closer than 0.1.
    const float step = std::max(float(m_length) / 300, 0.1f);
    float frac = 0;
    Vec3 prev{0, 0, 0};
    for (const auto& [arc1, arc2] : biarcChain) {
        if (frac < 1) {
            // At least 1/300 of the pair per sample (a pair is never longer than the path), so
            // this always ends; a pair of length 0 takes one sample.
            const float inc = step / (arc1.m_arcLen + arc2.m_arcLen);
            do {
                const Vec3 g = TerrainTools::GetGroundPosition(
                                   scene(), BiarcInterpolation::Interpolate(arc1, arc2, frac)) +
                               lift;
                if (!nearlyEqual(prev, Vec3{0, 0, 0})) debugLines().add(g, prev, blue, 0, now);
                frac += inc;
                prev = g;
            } while (frac < 1);
        }
        // The leftover fraction carries into the next pair, which starts from this one's end.
        prev = TerrainTools::GetGroundPosition(scene(),
                                               BiarcInterpolation::Interpolate(arc1, arc2, 1)) +
               lift;
        frac -= 1;
    }
    debugLines().name(blue, "PATH OF THE LINE");
}

void StrewerLine::Plant() {
    planting::plantLine(*this);
}

void StrewerLine::onStart() {
    if (plantOnStart) Plant();
}

void StrewerLine::describe(TypeBuilder<StrewerLine>& t) {
    t.field("layers", &StrewerLine::layers);
    t.field("pattern", &StrewerLine::pattern);
    t.field("count", &StrewerLine::count);
    t.field("align", &StrewerLine::align);
    t.field("combineMeshes", &StrewerLine::combineMeshes);
    t.field("randomSeed", &StrewerLine::randomSeed);
    t.field("m_closed", &StrewerLine::m_closed);
    t.field("plantOnStart", &StrewerLine::plantOnStart);
    t.op("Plant", &StrewerLine::Plant);
    t.op("CreateBiarchChain", &StrewerLine::CreateBiarchChain);
    t.validate([](const StrewerLine& l, const ReadCtx& ctx) {
        if (!planting::parsePattern(l.pattern))
            ctx.at("pattern").fail(
                "layer numbers from 0 separated by spaces or commas, or layer letters from a");
        // A gap next to nothing asks for copies without end, each worked out before the cap
        // stops them: 1e-30 took 38 s to load.
        for (size_t i = 0; i < l.layers.size(); ++i) {
            const double d = l.layers[i].cloningDistance;
            if (d > 0 && !(d >= kMinCloningDistance))
                ctx.at("layers").at(i).at("cloningDistance").fail(
                    "0 or less (no copies by distance) or at least 0.01 world units between copies");
        }
    });
}

RV_COMPONENT(StrewerLine, t) {
    StrewerLine::describe(t);
}

}  // namespace rv
