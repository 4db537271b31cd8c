// An outline's markers: the "Markers" child made or found, and topped up on a circle.
#include "platform/markers.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/object.h"
#include "platform/scene.h"

namespace rv {
namespace {

// Any component stands in for an area's: the helper needs only its object.
struct Outline : Component {};
RV_COMPONENT(Outline, t) { (void)t; }

TEST(MarkerCircle, MakesTheMarkersOnACircleAboutTheOwner) {
    test::World w;
    GameObject& area = w.make("area", {100, 0, 50});
    Outline& o = area.addComponent<Outline>();
    GameObject& m = markerCircle(o);
    EXPECT_EQ(m.name(), "Markers");
    EXPECT_EQ(m.transform().parent(), &area.transform());
    EXPECT_EQ(m.transform().localPosition(), (Vec3{0, 0, 0}));
    ASSERT_EQ(m.transform().childCount(), 3);
    // n = 3, 2, 1 at n * 120 degrees from -x: 360 (-x itself), 240, 120.
    const Vec3 expected[] = {Quat::angleAxis(360, Vec3::up()) * Vec3{-10, 0, 0},
                             Quat::angleAxis(240, Vec3::up()) * Vec3{-10, 0, 0},
                             Quat::angleAxis(120, Vec3::up()) * Vec3{-10, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const Transform& t = *m.transform().child(i);
        EXPECT_EQ(t.object().name(), "");
        EXPECT_EQ(t.localPosition(), expected[i]) << i;
        EXPECT_NEAR(Vec3::distance(t.position(), area.transform().position()), 10, 1e-4f);
    }
    // Again: the same Markers, nothing added.
    EXPECT_EQ(&markerCircle(o), &m);
    EXPECT_EQ(m.transform().childCount(), 3);
}

TEST(MarkerCircle, KeepsMarkersThereAreAndTakesOnlyADirectChild) {
    test::World w;
    GameObject& area = w.make("area");
    Outline& o = area.addComponent<Outline>();
    // A "Markers" deeper down belongs to something else.
    GameObject& group = w.make("group", {}, &area);
    w.make("Markers", {}, &group);
    GameObject& mine = w.make("Markers", {5, 0, 0}, &area);
    GameObject& kept = w.make("corner", {1, 2, 3}, &mine);
    GameObject& m = markerCircle(o, 4, 2);
    EXPECT_EQ(&m, &mine);
    ASSERT_EQ(m.transform().childCount(), 4);
    EXPECT_EQ(m.transform().child(0), &kept.transform());
    // Three new: n = 3, 2, 1 at n * 90 degrees, radius 2.
    EXPECT_EQ(m.transform().child(1)->localPosition(), (Quat::angleAxis(270, Vec3::up()) * Vec3{-2, 0, 0}));
    EXPECT_EQ(m.transform().child(3)->localPosition(), (Quat::angleAxis(90, Vec3::up()) * Vec3{-2, 0, 0}));
    EXPECT_EQ(directChild(area.transform(), "Markers"), &mine);
    EXPECT_EQ(directChild(area.transform(), "nothing"), nullptr);
}

}  // namespace
}  // namespace rv
