// The run map: rescues of the followed car are found from the report's events and the jump that
// follows them, the jump is neither drawn as driving nor counted as distance, and the picture
// marks each rescue.
#include "app/run_map.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <string>

#include "fixture.h"
#include "temp_dir.h"

namespace {

using rv::RunMap;
using rv::Vec3;

// A car driving along z at 18 m/s, with a rescue reported at 1 s on `eventObject` and the car put
// back 30 m to the side half a second later.
struct Drive {
    rv::test::World world;
    RunMap map;
    Vec3 atReport, atPutBack;

    explicit Drive(const std::string& eventObject, const std::string& detail = "rescue") {
        rv::GameObject& car = world.make("car");
        rv::GameObject& chassis = world.make("Chassis", {}, &car);
        world.engine.report().track(chassis, "player");
        Vec3 p{0, 0, 0};
        for (int frame = 1; frame <= 150; ++frame) {
            if (frame == 61) {
                atReport = p;
                world.engine.report().event(eventObject, "rescueTest", "putBack", detail);
            }
            p.z += 0.3f;
            if (frame == 91) p.x += 30;
            if (frame == 91) atPutBack = p;
            chassis.transform().setPosition(p);
            world.frame();
            map.sample(world.engine, frame);
        }
    }
};

// Pixels of the rescue colour in the picture.
int rescuePixels(const std::string& png) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 4);
    if (!px) return -1;
    int count = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = px + size_t(i) * 4;
        if (p[0] > 240 && p[1] < 80 && p[2] > 190) ++count;
    }
    stbi_image_free(px);
    return count;
}

}  // namespace

TEST(RunMapRescue, AnEventOnTheCarOrItsPartsIsARescueOthersAreNot) {
    const struct {
        const char* object;
        const char* detail;
        bool rescue;
    } cases[] = {
        {"car/Chassis", "rescue", true},       {"car", "rescue", true},
        {"car/Chassis/Wheel", "rescue", true}, {"carrot", "rescue", false},
        {"traffic(Clone)", "rescue", false},   {"car/Chassis", "upset", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.object) + " " + c.detail);
        Drive d(c.object, c.detail);
        ASSERT_EQ(d.map.rescues().size(), c.rescue ? 1u : 0u);
        // The jump is never distance, rescue or not: 148 steps of 0.3 m between the 150 frames
        // seen.
        EXPECT_NEAR(d.map.distanceDriven(), 148 * 0.3, 0.05);
    }
}

TEST(RunMapRescue, MarksWhereTheCarWasAndWhereItWasPutBack) {
    Drive d("car/Chassis");
    ASSERT_EQ(d.map.rescues().size(), 1u);
    const RunMap::Rescue& r = d.map.rescues()[0];
    EXPECT_NEAR(r.time, 1.0, 0.02);
    EXPECT_NEAR(Vec3::distance(r.from, d.atReport), 0, 0.31f);
    ASSERT_TRUE(r.to.has_value());
    EXPECT_NEAR(Vec3::distance(*r.to, d.atPutBack), 0, 0.01f);
    EXPECT_NEAR(r.driven, 59 * 0.3, 0.05);

    rv::test::TempDir dir;
    const std::string with = (dir / "with.png").string(), without = (dir / "without.png").string();
    std::string err;
    ASSERT_TRUE(d.map.write(with, &err)) << err;
    Drive none("somewhere/else");
    ASSERT_TRUE(none.map.write(without, &err)) << err;
    // The legend shows the rescue symbol on both; the map and the profile only where one happened.
    EXPECT_GT(rescuePixels(with), rescuePixels(without) + 100);
}
