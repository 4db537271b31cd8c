// Setting another component's registered field by name with a typed value: it assigns only when
// the field's C++ type is exactly the value's, and says whether it did.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/registry.h"

namespace rv {
namespace {

struct SettingsProbe : Component {
    int count = 1;
    float speed = 2;
    double span = 3;
    std::string lane = "laneR1";
    Vec3 at{1, 2, 3};
    int unregistered = 7;  // not a settings field
};

RV_COMPONENT(SettingsProbe, t) {
    t.field("count", &SettingsProbe::count);
    t.field("speed", &SettingsProbe::speed);
    t.field("span", &SettingsProbe::span);
    t.field("lane", &SettingsProbe::lane);
    t.field("at", &SettingsProbe::at);
}

struct Unregistered : Component {
    int count = 1;
};

TEST(SetSetting, AssignsOnlyAFieldOfExactlyTheValuesType) {
    test::World w;
    auto& p = w.add<SettingsProbe>(w.make("probe"));
    Component& c = p;  // reached as the road reaches a traffic car: by name, not by type

    EXPECT_TRUE(setSetting(c, "count", 5));
    EXPECT_TRUE(setSetting(c, "speed", 2.5f));
    EXPECT_TRUE(setSetting(c, "span", 0.25));
    EXPECT_TRUE(setSetting(c, "lane", std::string("laneL1")));
    EXPECT_TRUE(setSetting(c, "at", Vec3{0, 0, 9}));
    EXPECT_EQ(p.count, 5);
    EXPECT_EQ(p.speed, 2.5f);
    EXPECT_EQ(p.span, 0.25);
    EXPECT_EQ(p.lane, "laneL1");
    EXPECT_EQ(p.at, (Vec3{0, 0, 9}));
    EXPECT_TRUE(setSetting(c, "lane", "laneR1"));  // a text literal is a std::string
    EXPECT_EQ(p.lane, "laneR1");

    // Near misses change nothing: no conversions between numbers, no such field.
    struct Miss {
        const char* what;
        bool (*set)(Component&);
    };
    const Miss misses[] = {
        {"float into int", [](Component& x) { return setSetting(x, "count", 9.0f); }},
        {"int into float", [](Component& x) { return setSetting(x, "speed", 9); }},
        {"double into float", [](Component& x) { return setSetting(x, "speed", 9.0); }},
        {"float into double", [](Component& x) { return setSetting(x, "span", 9.0f); }},
        {"bool into int", [](Component& x) { return setSetting(x, "count", true); }},
        {"number into text", [](Component& x) { return setSetting(x, "lane", 1); }},
        {"Vec2 into Vec3",
         [](Component& x) {
             return setSetting(x, "at", Vec2{1, 1});
         }},
        {"no such field", [](Component& x) { return setSetting(x, "cuont", 9); }},
        {"a member that is no setting",
         [](Component& x) { return setSetting(x, "unregistered", 9); }},
    };
    for (const Miss& m : misses) EXPECT_FALSE(m.set(c)) << m.what;
    EXPECT_EQ(p.count, 5);
    EXPECT_EQ(p.speed, 2.5f);
    EXPECT_EQ(p.span, 0.25);
    EXPECT_EQ(p.lane, "laneR1");
    EXPECT_EQ(p.at, (Vec3{0, 0, 9}));
    EXPECT_EQ(p.unregistered, 7);
}

TEST(SetSetting, WorksBeforeTheComponentIsOnAnObjectAndNotForTypesWithoutSettings) {
    SettingsProbe loose;
    EXPECT_TRUE(setSetting(loose, "count", 4));
    EXPECT_EQ(loose.count, 4);

    test::World w;
    auto& u = w.add<Unregistered>(w.make("plain"));
    EXPECT_FALSE(setSetting(u, "count", 4));
    EXPECT_EQ(u.count, 1);
}

}  // namespace
}  // namespace rv
