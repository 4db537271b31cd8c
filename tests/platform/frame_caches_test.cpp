// What the loop and the lookups remember between frames must follow every change: activity
// through re-parenting, the hooks a type overrides through a base class, components found by a
// base type across classes and after destroys, world poses after an ancestor moves, and the
// physics world seeing a collider that moved only because its parent did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/physics.h"
#include "platform/registry.h"

namespace rv {
namespace {

std::vector<std::string> calls;

// onFrame comes from the base; the derived class adds nothing to it.
struct FrameBase : Component {
    std::string label = "base";
    void onFrame() override { calls.push_back(label + ".frame"); }
};
struct FrameDerived : FrameBase {
    FrameDerived() { label = "derived"; }
};
struct GuiOnly : Component {
    void onGui() override { calls.push_back("gui"); }
};

TEST(FrameCaches, ActivityFollowsReparentingBothWays) {
    test::World w;
    GameObject& off = w.make("off");
    off.setActive(false);
    GameObject& on = w.make("on");
    GameObject& child = w.make("child", {}, &on);
    GameObject& grandchild = w.make("grandchild", {}, &child);

    struct Case {
        GameObject* parent;
        bool active;
    };
    for (const Case& c :
         {Case{&off, false}, Case{&on, true}, Case{nullptr, true}, Case{&off, false}}) {
        child.transform().setParent(c.parent ? &c.parent->transform() : nullptr);
        EXPECT_EQ(child.activeInHierarchy(), c.active);
        EXPECT_EQ(grandchild.activeInHierarchy(), c.active);
    }
    off.setActive(true);
    EXPECT_TRUE(grandchild.activeInHierarchy());
    child.setActive(false);
    EXPECT_FALSE(grandchild.activeInHierarchy());
    EXPECT_TRUE(off.activeInHierarchy());
    EXPECT_EQ(w.scene().find("grandchild"), nullptr);
}

TEST(FrameCaches, InheritedHooksRunAndOthersDoNot) {
    test::World w;
    calls.clear();
    GameObject& o = w.make("o");
    w.add<FrameDerived>(o);
    w.add<GuiOnly>(o);
    w.add<FrameBase>(o);
    w.frame();  // start
    calls.clear();
    w.frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"derived.frame", "base.frame", "gui"}));
}

TEST(FrameCaches, FoundByBaseTypeAcrossClassesInCreationOrder) {
    test::World w;
    GameObject& a = w.make("a");
    GameObject& b = w.make("b");
    auto& d1 = w.add<FrameDerived>(a);
    auto& b1 = w.add<FrameBase>(b);
    auto& d2 = w.add<FrameDerived>(b);
    w.add<GuiOnly>(a);

    EXPECT_EQ(w.scene().findComponents<FrameBase>(), (std::vector<FrameBase*>{&d1, &b1, &d2}));
    EXPECT_EQ(w.scene().findComponents<FrameDerived>(), (std::vector<FrameDerived*>{&d1, &d2}));
    EXPECT_EQ(b.getComponent<FrameBase>(), &b1);
    EXPECT_EQ(b.getComponent<FrameDerived>(), &d2);
    EXPECT_EQ(a.getComponent<GuiOnly>()->object().name(), "a");

    w.scene().destroy(a);
    w.frame();
    EXPECT_EQ(w.scene().findComponent<FrameDerived>(), &d2);
    EXPECT_EQ(w.scene().findComponents<FrameBase>(), (std::vector<FrameBase*>{&b1, &d2}));
    EXPECT_EQ(w.scene().findComponent<GuiOnly>(), nullptr);
    b.setActive(false);
    EXPECT_TRUE(w.scene().findComponents<FrameBase>().empty());
    EXPECT_EQ(w.scene().findComponents<FrameBase>(true).size(), 2u);
}

// Registered classes, so the lookups go through the scene's lists by class.
struct ListedBase : Component {};
struct ListedDerived : ListedBase {};
struct ListedOther : Component {};
struct ListedLate : ListedBase {};  // registered last: the highest class number of the four
RV_COMPONENT(ListedBase, t) { (void)t; }
RV_COMPONENT(ListedDerived, t) { (void)t; }
RV_COMPONENT(ListedOther, t) { (void)t; }
RV_COMPONENT(ListedLate, t) { (void)t; }

TEST(FrameCaches, FoundByTypeAsClassesComeAndGo) {
    test::World w;
    using Bases = std::vector<ListedBase*>;
    auto bases = [&] { return w.scene().findComponents<ListedBase>(); };
    EXPECT_TRUE(bases().empty());
    GameObject& a = w.make("a");
    auto& other = w.add<ListedOther>(a);
    EXPECT_TRUE(bases().empty());  // asked before any class of its kind is in the scene
    auto& b1 = w.add<ListedBase>(a);
    EXPECT_EQ(bases(), (Bases{&b1}));
    GameObject& b = w.make("b");
    auto& d1 = w.add<ListedDerived>(b);  // a second class: found across both, in creation order
    auto& b2 = w.add<ListedBase>(b);
    EXPECT_EQ(bases(), (Bases{&b1, &d1, &b2}));
    EXPECT_EQ(w.scene().findComponents<ListedDerived>(), (std::vector<ListedDerived*>{&d1}));
    w.scene().destroy(d1);  // the last of its class goes
    w.frame();
    EXPECT_EQ(bases(), (Bases{&b1, &b2}));
    EXPECT_EQ(w.scene().findComponent<ListedDerived>(), nullptr);
    auto& loose = w.add<FrameBase>(a);  // an unregistered class among them
    EXPECT_EQ(bases(), (Bases{&b1, &b2}));
    EXPECT_EQ(w.scene().findComponents<FrameBase>(), (std::vector<FrameBase*>{&loose}));
    w.scene().destroy(loose);
    w.scene().destroy(b1);
    w.frame();
    EXPECT_EQ(bases(), (Bases{&b2}));
    EXPECT_EQ(w.scene().findComponent<ListedOther>(), &other);
    w.scene().destroy(b);
    w.frame();
    EXPECT_TRUE(bases().empty());

    // One added while the scene is being walked waits for the next walk, even of a class the
    // scene has not had before.
    auto& b3 = w.add<ListedBase>(a);
    int seen = 0;
    w.scene().forEachComponent<ListedBase>([&](ListedBase&) {
        if (seen++ == 0) w.add<ListedLate>(w.make("c"));
        return true;
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(bases().size(), 2u);
    EXPECT_EQ(bases().front(), &b3);
}

TEST(FrameCaches, WorldPoseFollowsAnAncestorThatMoves) {
    test::World w;
    GameObject& root = w.make("root");
    GameObject& mid = w.make("mid", {0, 0, 5}, &root);
    GameObject& leaf = w.make("leaf", {1, 0, 5}, &mid);
    EXPECT_NEAR(leaf.transform().position().z, 5.0f, 1e-5f);  // remembered from here on
    root.transform().setPosition({10, 0, 0});
    EXPECT_NEAR(leaf.transform().position().x, 11.0f, 1e-5f);
    root.transform().setEulerAngles({0, 90, 0});
    Vec3 p = leaf.transform().position();
    EXPECT_NEAR(p.x, 15.0f, 1e-4f);
    EXPECT_NEAR(p.z, -1.0f, 1e-4f);
    EXPECT_NEAR(leaf.transform().eulerAngles().y, 90.0f, 1e-3f);
    leaf.transform().setParent(nullptr);
    EXPECT_NEAR(leaf.transform().position().x, 15.0f, 1e-4f);
}

TEST(FrameCaches, RaysSeeACollidersNewPlaceWhenOnlyItsParentMoved) {
    test::World w;
    GameObject& holder = w.make("holder");
    GameObject& box = w.make("box", {0, 0, 10}, &holder);
    w.add<BoxCollider>(box);
    w.frame();
    RaycastHit hit;
    ASSERT_TRUE(w.engine.physics().raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.object, &box);
    // Between two queries, with no step in between.
    holder.transform().setPosition({50, 0, 0});
    EXPECT_FALSE(w.engine.physics().raycast({0, 0, 0}, {0, 0, 1}, hit));
    ASSERT_TRUE(w.engine.physics().raycast({50, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.point.z, 9.5f, 1e-3f);
}

}  // namespace
}  // namespace rv
