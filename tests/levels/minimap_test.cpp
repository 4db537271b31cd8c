// The minimap's marker: where the world's corners, centre and outside land on the rectangle.
#include "levels/minimap.h"

#include <gtest/gtest.h>

#include "levels/levels_rig.h"
#include "platform/content.h"
#include "platform/ui.h"

namespace rv {
namespace {

using test::LevelsWorld;

// A loaded scene with a car and a minimap of the given area and size, and pointers to the parts
// the tests touch. The marker starts inactive and off its anchor, at (3, 4), so a marker that was
// shown or moved can be told from one left alone.
struct Map {
    LevelsWorld w;
    Minimap* map = nullptr;
    UIRect* icon = nullptr;
    GameObject* car = nullptr;

    Map(Vec2 min, Vec2 max, Vec2 size) {
        // snprintf cuts off text that does not fit, which would leave broken JSON, so a longer
        // scene needs a larger buffer.
        char json[1024];
        std::snprintf(json, sizeof json, R"({"objects": [
          {"name": "Car", "tag": "Player"},
          {"name": "Minimap", "components": [
            {"type": "UIRect", "anchorMin": [1, 0], "anchorMax": [1, 0], "sizeDelta": [%g, %g]},
            {"type": "UIImage"},
            {"type": "Minimap", "minPos": [%g, %g], "maxPos": [%g, %g], "player": "Car",
             "playerIcon": "Minimap/Marker"}],
           "children": [{"name": "Marker", "active": false, "components": [
             {"type": "UIRect", "sizeDelta": [6, 6], "anchoredPosition": [3, 4]}, {"type": "UIImage"}]}]}
        ]})",
                      double(size.x), double(size.y), double(min.x), double(min.y), double(max.x),
                      double(max.y));
        // Replaces the scene, so the pointers are looked up after it. They hold only while that
        // scene and its objects last.
        w.load(json);
        map = w.scene().find("Minimap")->getComponent<Minimap>();
        car = w.scene().find("Car");
        icon = map->playerIcon->object().getComponent<UIRect>();
    }
    // Puts the car at `p` and runs one frame, which is when the marker moves. World x gives the
    // marker's x and world z its y; height plays no part.
    Vec2 at(Vec3 p) {
        car->transform().setPosition(p);
        w.frame();
        return icon->anchoredPosition;
    }
};

TEST(Minimap, MapsTheAreaOntoTheRectangle) {
    struct Case {
        Vec2 min, max, size;
        Vec3 player;
        Vec2 marker;
    };
    // The expected marker is size * ((p - min) / (max - min) - 0.5) on each axis. In the third row
    // x is 200 * (250 / 1000 - 0.5) = -50 and y is 200 * (750 / 1000 - 0.5) = 50.
    const Case cases[] = {
        {{-500, -500}, {500, 500}, {200, 200}, {0, 7, 0}, {0, 0}},
        {{-500, -500}, {500, 500}, {200, 200}, {500, -3, 500}, {100, 100}},
        {{-500, -500}, {500, 500}, {200, 200}, {-250, 0, 250}, {-50, 50}},
        {{0, 0}, {1000, 2000}, {100, 200}, {1000, 40, 0}, {50, -100}},
        {{0, 0}, {1000, 2000}, {100, 200}, {0, 0, 2000}, {-50, 100}},
        // Outside the area: outside the rectangle, no clamping.
        {{-500, -500}, {500, 500}, {200, 200}, {1000, 0, -750}, {200, -150}},
    };
    for (const Case& c : cases) {
        Map m(c.min, c.max, c.size);
        Vec2 got = m.at(c.player);
        EXPECT_NEAR(got.x, c.marker.x, 1e-3f) << c.player.x << "," << c.player.z;
        EXPECT_NEAR(got.y, c.marker.y, 1e-3f) << c.player.x << "," << c.player.z;
    }
}

TEST(Minimap, InitShowsTheMarkerAndMeasuresTheRectangle) {
    Map m({-500, -500}, {500, 500}, {200, 120});
    EXPECT_TRUE(m.icon->object().activeSelf());
    EXPECT_EQ(m.map->size(), (Vec2{200, 120}));
    EXPECT_EQ(m.map->delta(), (Vec2{0, 0}));
    // A new size takes effect at the next Init.
    m.map->object().getComponent<UIRect>()->sizeDelta = {400, 240};
    // Still the old width: 200 * 500 / 1000 = 100. After Init the same spot gives 400 * 500 / 1000
    // = 200.
    EXPECT_NEAR(m.at({500, 0, 500}).x, 100, 1e-3f);
    m.map->Init();
    EXPECT_NEAR(m.at({500, 0, 500}).x, 200, 1e-3f);
    // A moved corner changes the divisors at once and the offsets only with Init.
    m.map->minPos = {0, -500};
    // The marker is at size * (p / span - delta). The span is already 500 but delta is still the 0
    // of the old area, which gives 400. Init brings delta to 0.5, the new centre 250 over the span
    // 500, hence 200 below.
    EXPECT_NEAR(m.at({500, 0, 0}).x, 400 * (500.0f / 500 - 0), 1e-3f);
    m.map->Init();
    EXPECT_NEAR(m.at({500, 0, 0}).x, 200, 1e-3f);
}

TEST(Minimap, WithoutAPlayerTheMarkerStaysWhereItIs) {
    Map m({-500, -500}, {500, 500}, {200, 200});
    m.map->player = Ref<GameObject>();
    m.w.frames(3);
    EXPECT_EQ(m.icon->anchoredPosition, (Vec2{3, 4}));
    // The car goes with its scene object: the same.
    Map gone({-500, -500}, {500, 500}, {200, 200});
    // Moves the marker to (20, 20) first, so staying put differs from falling back to (3, 4) or
    // the anchor. `car` must not be used once its object is destroyed.
    gone.at({100, 0, 100});
    Vec2 last = gone.icon->anchoredPosition;
    gone.w.scene().destroy(*gone.car);
    gone.w.frames(3);
    EXPECT_EQ(gone.icon->anchoredPosition, last);
}

// Set by code, an area of no width (or depth) keeps the marker at its anchor on that axis; the
// other axis still maps.
TEST(Minimap, AnAxisOfNoSpanKeepsTheMarkerAtTheAnchor) {
    struct Case {
        Vec2 min, max;
        Vec3 player;
        Vec2 marker;
    };
    const Case cases[] = {
        {{100, -500}, {100, 500}, {250, 0, 250}, {0, 50}},
        {{-500, 40}, {500, 40}, {-250, 0, 900}, {-50, 0}},
        {{7, 7}, {7, 7}, {300, 0, -300}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Loaded with a valid area, since a flat one is refused at load. The corners are then set
        // in code, and Init works out the offsets from them.
        Map m({-500, -500}, {500, 500}, {200, 200});
        m.map->minPos = c.min;
        m.map->maxPos = c.max;
        m.map->Init();
        const Vec2 got = m.at(c.player);
        EXPECT_NEAR(got.x, c.marker.x, 1e-3f) << c.min.x << ".." << c.max.x;
        EXPECT_NEAR(got.y, c.marker.y, 1e-3f) << c.min.y << ".." << c.max.y;
    }
}

// Init is a named operation: a scene's button or `rovantis run --call` reaches it.
TEST(Minimap, InitIsANamedOperation) {
    Map m({-500, -500}, {500, 500}, {200, 120});
    m.map->object().getComponent<UIRect>()->sizeDelta = {400, 240};
    // A new sizeDelta reaches size() only through Init, so the changed size shows that the call by
    // name got there.
    m.map->callOperation("Init", OpArg{});
    EXPECT_EQ(m.map->size(), (Vec2{400, 240}));
}

TEST(Minimap, AnAreaWithoutWidthOrDepthIsRefused) {
    LevelsWorld w;
    try {
        w.load(R"({"objects": [{"name": "M", "components": [{"type": "UIRect"},
            {"type": "Minimap", "minPos": [0, 0], "maxPos": [100, 0]}]}]})");
        ADD_FAILURE() << "accepted a flat area";
    } catch (const ContentError& e) {
        // Both corners have 0 as their second value, so the area has no depth. The error must
        // point at maxPos of component 1, the Minimap listed after the UIRect.
        EXPECT_NE(std::string(e.what()).find("/objects/0/components/1/maxPos"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace rv
