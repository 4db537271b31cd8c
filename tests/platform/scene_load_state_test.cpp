// A scene load starts from the state a fresh engine gives it, whatever ran before in the same
// engine: the same draws from the shared generator, the physics steps on the same frames, and a
// physics world that steps the same bodies to the same bits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/random.h"

namespace rv {
namespace {

// Boxes dropped in a staggered column onto a floor of four slabs, so they land on seams, tumble
// and press on each other: many contacts at once, whose order the solver's result depends on.
std::string pileScene(int boxes, float spin) {
    std::string s = R"({"objects": [)";
    for (int i = 0; i < 4; ++i)
        s += R"({"name": "slab)" + std::to_string(i) + R"(", "position": [)" +
             std::to_string(i * 3 - 4.5) +
             R"(, -0.5, 0], "components": [{"type": "BoxCollider", "size": [3, 1, 6]}]},)";
    for (int i = 0; i < boxes; ++i) {
        const float x = float(i % 3) * 0.7f - 0.7f + 0.13f * float(i % 5), y = 1 + float(i) * 0.8f;
        s +=
            R"({"name": "box)" + std::to_string(i) + R"(", "position": [)" + std::to_string(x) +
            ", " + std::to_string(y) + ", " + std::to_string(0.2f * float(i % 4)) +
            R"(], "rotation": [)" + std::to_string(spin * float(i)) + ", " +
            std::to_string(2 * spin * float(i)) +
            R"(, 0], "components": [{"type": "BoxCollider", "size": [1, 0.6, 1.4]}, {"type": "RigidBody", "mass": 3}]},)";
    }
    s.back() = ']';
    return s + "}";
}

// The pile's poses, bit for bit, after `frames` frames of 1/60 s, and a few draws from the
// shared generator taken at the start of the scene's first frame.
struct Outcome {
    std::vector<float> poses;
    std::vector<uint32_t> draws;
};

Outcome playPile(test::World& w, int frames) {
    w.loadSceneJson(pileScene(24, 11.0f), "pile");
    Outcome o;
    for (int i = 0; i < 4; ++i) o.draws.push_back(w.engine.random().nextU32());
    w.frames(frames);
    for (auto& obj : w.scene().objects()) {
        Vec3 p = obj->transform().position();
        Quat q = obj->transform().rotation();
        o.poses.insert(o.poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    return o;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SceneLoadState, ASceneLoadedAfterOthersPlaysAsInAFreshEngine) {
    test::World fresh(7);
    const Outcome first = playPile(fresh, 240);
    ASSERT_FALSE(first.poses.empty());

    struct Case {
        const char* history;
        std::function<void(test::World&)> before;
    };
    const Case cases[] = {
        {"the same scene, 137 frames of it", [](test::World& w) { playPile(w, 137); }},
        {"another pile, 71 frames, with draws taken",
         [](test::World& w) {
             w.loadSceneJson(pileScene(40, 23.0f), "other");
             for (int i = 0; i < 9; ++i) w.engine.random().range(0, 10);
             w.frames(71);
         }},
        {"an empty scene for 5 frames, then the pile for 2",
         [](test::World& w) {
             w.loadSceneJson(R"({"objects": []})", "empty");
             w.frames(5);
             playPile(w, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        test::World w(7);
        c.before(w);
        const Outcome again = playPile(w, 240);
        EXPECT_EQ(again.draws, first.draws);
        EXPECT_TRUE(sameBits(again.poses, first.poses));
    }
}

}  // namespace
}  // namespace rv
