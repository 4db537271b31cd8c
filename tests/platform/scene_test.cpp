// The scene graph: finding objects, destroying them at the end of the frame (children with
// their parent), and handles that read as empty once their target is gone.
#include <gtest/gtest.h>

#include "fixture.h"
#include "hook_log.h"

namespace rv {
namespace {

using test::HookProbe;
using test::ScopedHookLog;

// Runs a callback in one of the frame hooks, so tests act in the middle of a frame.
struct FrameAction : Component {
    // Calling an empty std::function throws std::bad_function_call, so each hook tests its
    // callback first and a test sets only the ones it needs.
    std::function<void()> onFrameDo, onLateDo, onDestroyDo;
    void onFrame() override {
        if (onFrameDo) onFrameDo();
    }
    void onLateFrame() override {
        if (onLateDo) onLateDo();
    }
    // Runs while the scene is already removing objects, which lets a test ask for another destroy
    // from inside that pass.
    void onDestroy() override {
        if (onDestroyDo) onDestroyDo();
    }
};

TEST(SceneFind, ByNameTagAndPathInCreationOrder) {
    test::World w;
    GameObject& first = w.make("Chassis");
    first.tag = "Player";
    // The inactive twin sits between the two active ones, so a search that let it through would
    // show it in the middle of the expected lists.
    GameObject& hidden = w.make("Chassis");
    hidden.setActive(false);
    GameObject& second = w.make("Chassis");
    second.tag = "Player";
    GameObject& root = w.make("gameScenario");
    GameObject& marker = w.make("Marker", {}, &root);

    EXPECT_EQ(w.scene().find("Chassis"), &first);
    EXPECT_EQ(w.scene().findAllByName("Chassis"), (std::vector<GameObject*>{&first, &second}));
    EXPECT_EQ(w.scene().findWithTag("Player"), &first);
    EXPECT_EQ(w.scene().findAllWithTag("Player"), (std::vector<GameObject*>{&first, &second}));
    EXPECT_EQ(w.scene().find("gameScenario/Marker"), &marker);
    // A bare name also matches a child: Marker hangs under gameScenario and is found with or
    // without its path.
    EXPECT_EQ(w.scene().find("Marker"), &marker);
    EXPECT_EQ(w.scene().find("Nobody"), nullptr);
    EXPECT_EQ(w.scene().find("gameScenario/Nobody"), nullptr);

    // Inactive objects are not found, and neither are the children of inactive parents.
    root.setActive(false);
    // Marker's own flag was never touched. Only its parent is off, so a lookup has to go by the
    // whole chain of parents, for bare names and paths alike.
    EXPECT_EQ(w.scene().find("Marker"), nullptr);
    EXPECT_EQ(w.scene().find("gameScenario/Marker"), nullptr);
    first.setActive(false);
    // With the first and the hidden one both inactive, the search must pass over two matches to
    // reach the third.
    EXPECT_EQ(w.scene().find("Chassis"), &second);
    EXPECT_EQ(w.scene().findWithTag("Player"), &second);
}

TEST(SceneFind, RenamedObjectsAreFoundUnderTheNewNameInCreationOrder) {
    test::World w;
    GameObject& a = w.make("a");
    GameObject& b = w.make("b");
    b.setName("a");
    EXPECT_EQ(w.scene().findAllByName("a"), (std::vector<GameObject*>{&a, &b}));
    // Leaving the name and coming back would put this object behind b if the order followed the
    // time of naming instead of the time of creation.
    a.setName("z");
    a.setName("a");  // back again: still first, it was made first
    EXPECT_EQ(w.scene().find("a"), &a);
    // The old name must not keep an entry for the renamed object.
    EXPECT_EQ(w.scene().find("b"), nullptr);
}

TEST(SceneObjects, EnumeratesInCreationOrderWithDestroyedOnesDropped) {
    test::World w;
    GameObject& a = w.make("a");
    GameObject& b = w.make("b");
    GameObject& c = w.make("c");
    EXPECT_LT(a.serial(), b.serial());
    // Taking out the middle one of a, b, c shows that the survivors close up without changing
    // order: index 0 stays a, index 1 becomes c.
    w.scene().destroy(b);
    w.frame();
    // An ASSERT, because the indexing below would read past the end of a shorter list.
    ASSERT_EQ(w.scene().objectCount(), 2u);
    EXPECT_EQ(w.scene().objects()[0].get(), &a);
    EXPECT_EQ(w.scene().objects()[1].get(), &c);
}

TEST(SceneDestroy, TakesEffectAtTheEndOfTheFrame) {
    test::World w;
    ScopedHookLog log;
    // The killer runs first, so the victim's own hooks of that frame come after the destroy.
    GameObject& killer = w.make("killer");
    auto& act = w.add<FrameAction>(killer);
    GameObject& victim = w.make("victim");
    w.add<HookProbe>(victim);
    GameObject& watcher = w.make("watcher");
    Ref<GameObject> victimRef(victim);
    bool seenInLateFrame = false;
    act.onFrameDo = [&] { w.scene().destroy(victim); };
    // The late hook comes after the frame hook that asked for the destroy. It checks the handle
    // and the lookup by name together, and the flag starts false, so the test also fails if this
    // hook never runs.
    w.add<FrameAction>(watcher).onLateDo = [&] {
        if (victimRef && w.scene().find("victim")) seenInLateFrame = true;
    };
    w.frame();
    EXPECT_TRUE(seenInLateFrame);  // still there for the rest of the frame
    EXPECT_FALSE(victimRef);
    EXPECT_EQ(w.scene().find("victim"), nullptr);
    // Its hooks ran to the end of that frame, then onDestroy once.
    EXPECT_EQ(
        log.only({"frame", "late", "gui", "destroy"}),
        (std::vector<std::string>{"victim.frame", "victim.late", "victim.gui", "victim.destroy"}));
    // The callback holds a reference to the victim, which is gone by now, so it must be cleared
    // before another frame runs or it would destroy a dead object.
    act.onFrameDo = nullptr;
    w.frames(2);
    // The log was not cleared, so the count of one covers the first frame and the two after it.
    EXPECT_EQ(log.only({"destroy"}).size(), 1u);
}

TEST(SceneDestroy, ChildrenGoWithTheirParentAndBeforeIt) {
    test::World w;
    ScopedHookLog log;
    GameObject& tile = w.make("tile");
    GameObject& lane = w.make("lane", {}, &tile);
    GameObject& bolt = w.make("bolt", {}, &lane);
    for (GameObject* o : {&tile, &lane, &bolt}) w.add<HookProbe>(*o);
    Ref<GameObject> laneRef(lane), boltRef(bolt);
    Ref<HookProbe> boltProbe(bolt.getComponent<HookProbe>());
    w.frame();
    log.clear();

    w.scene().destroy(tile);
    // The mark reaches a grandchild at once, inside the destroy call, although the removal itself
    // waits for the frame's end.
    EXPECT_TRUE(bolt.destroying());
    w.frame();
    // Deepest first: with tile > lane > bolt, a child's onDestroy runs before its parent's.
    EXPECT_EQ(log.only({"destroy"}),
              (std::vector<std::string>{"bolt.destroy", "lane.destroy", "tile.destroy"}));
    EXPECT_FALSE(laneRef);
    EXPECT_FALSE(boltRef);
    EXPECT_FALSE(boltProbe);
    EXPECT_EQ(w.scene().objectCount(), 0u);
}

TEST(SceneDestroy, DestroyingInsideOnDestroyCleansUpTheOtherObjectToo) {
    // An onDestroy that destroys something else (a tile taking its traffic car with it): the
    // second object must be unlinked from its parent and names like the first.
    test::World w;
    ScopedHookLog log;
    GameObject& tile = w.make("tile");
    GameObject& road = w.make("road");
    GameObject& car = w.make("car", {}, &road);
    w.add<HookProbe>(car);
    Ref<GameObject> carRef(car);
    // The request for the car arrives while the tile is being removed, yet the car must be gone
    // when that same frame returns.
    w.add<FrameAction>(tile).onDestroyDo = [&] { w.scene().destroy(car); };
    w.frame();
    w.scene().destroy(tile);
    w.frame();
    EXPECT_FALSE(carRef);
    // The tile carries only a FrameAction, which writes nothing to the log, so the car's line
    // stands alone.
    EXPECT_EQ(log.only({"destroy"}), (std::vector<std::string>{"car.destroy"}));
    EXPECT_EQ(road.transform().childCount(), 0);
    EXPECT_EQ(w.scene().find("car"), nullptr);
    EXPECT_EQ(w.scene().findAllByName("car").size(), 0u);
    // Three objects were made and two destroyed, which leaves the road.
    EXPECT_EQ(w.scene().objectCount(), 1u);
    w.frames(2);  // and nothing dangles afterwards
    EXPECT_EQ(w.scene().find("road"), &road);
}

TEST(SceneDestroy, AComponentAloneLeavesItsObject) {
    test::World w;
    ScopedHookLog log;
    GameObject& o = w.make("o");
    auto& probe = w.add<HookProbe>(o);
    Ref<HookProbe> ref(probe);
    Ref<GameObject> objRef(o);
    w.frame();
    w.scene().destroy(probe);
    EXPECT_TRUE(ref);  // until the end of the frame
    w.frame();
    EXPECT_FALSE(ref);
    EXPECT_TRUE(objRef);
    EXPECT_EQ(o.getComponent<HookProbe>(), nullptr);
    // The object outlives its component but must not keep a dead entry in its list.
    EXPECT_EQ(o.components().size(), 0u);
    EXPECT_EQ(log.only({"destroy"}).size(), 1u);
}

TEST(SceneDestroy, TwiceOrWithItsParentRunsOnDestroyOnce) {
    test::World w;
    ScopedHookLog log;
    GameObject& p = w.make("p");
    GameObject& c = w.make("c", {}, &p);
    w.add<HookProbe>(c);
    w.scene().destroy(c);
    w.scene().destroy(c);
    // The third request for c, this time through its parent. The parent has no probe, so a single
    // line is expected in all.
    w.scene().destroy(p);
    w.frame();
    EXPECT_EQ(log.only({"destroy"}), (std::vector<std::string>{"c.destroy"}));
}

TEST(SceneDestroy, BeforeItsFirstFrameStillRunsOnDestroyOnce) {
    test::World w;
    ScopedHookLog log;
    GameObject& o = w.make("o");
    w.add<HookProbe>(o);
    w.scene().destroy(o);
    w.frame();
    // Stops the test here if nothing was logged, since front and back of an empty vector are
    // undefined.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), "o.create");
    EXPECT_EQ(log.lines.back(), "o.destroy");
    EXPECT_EQ(log.only({"destroy"}).size(), 1u);
    w.frame();
    // The last line is still the destroy after another frame, so no hook of the object ran later.
    EXPECT_EQ(log.lines.back(), "o.destroy");
}

TEST(Handles, ReadEmptyOnceTheTargetIsGoneAndOnlyThen) {
    test::World w;
    GameObject& a = w.make("a");
    GameObject& b = w.make("b");
    auto& probe = w.add<HookProbe>(a);
    Ref<GameObject> ra(a), rb(b), none;
    Ref<HookProbe> rp(probe);
    // A handle to the base type made from a handle to the derived one. It must follow the same
    // target and expire with it, as checked below.
    Ref<Component> rbase(rp);
    EXPECT_FALSE(none);
    EXPECT_EQ(ra.get(), &a);
    EXPECT_EQ(rbase.get(), &probe);
    w.scene().destroy(a);
    w.frame();
    EXPECT_FALSE(ra);
    EXPECT_EQ(ra.get(), nullptr);
    // Called by name, the operator just returns the pointer, so the null can be compared without
    // being dereferenced.
    EXPECT_EQ(ra.operator->(), nullptr);
    EXPECT_FALSE(rp);
    EXPECT_FALSE(rbase);
    EXPECT_TRUE(rb);
    // A copy of an expired handle is expired too; reset empties a live one.
    Ref<GameObject> copy = ra;
    EXPECT_FALSE(copy);
    rb.reset();
    EXPECT_FALSE(rb);
    // Emptying a handle lets go of the handle only; the object stays in the scene.
    EXPECT_EQ(w.scene().find("b"), &b);
}

TEST(Handles, ExpireWhenTheSceneIsReplaced) {
    test::World w;
    GameObject& a = w.make("a");
    Ref<GameObject> ra(a);
    Ref<HookProbe> rp(w.add<HookProbe>(a));
    w.loadSceneJson(R"({"objects": [{"name": "fresh"}]})", "next");
    // No frame runs between the load and this check, so the old scene's handles must already be
    // empty when the load returns. The reference a must not be used from here on.
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rp);
    EXPECT_EQ(w.scene().name(), "next");
    ASSERT_NE(w.scene().find("fresh"), nullptr);
}

TEST(Activity, DeactivatingAParentDisablesTheSubtreeOnce) {
    test::World w;
    ScopedHookLog log;
    GameObject& p = w.make("p");
    GameObject& c = w.make("c", {}, &p);
    GameObject& off = w.make("off", {}, &p);
    w.add<HookProbe>(p);
    w.add<HookProbe>(c);
    w.add<HookProbe>(off);
    // Switched off by its own flag before the log is cleared, so any later line from it would come
    // from the parent's changes.
    off.setActive(false);
    w.frame();
    log.clear();

    p.setActive(false);
    EXPECT_FALSE(c.activeInHierarchy());
    // The child keeps its own flag while the parent is off, which is why it comes back when the
    // parent does.
    EXPECT_TRUE(c.activeSelf());
    w.frame();
    p.setActive(true);
    // The already inactive child hears nothing either way.
    EXPECT_EQ(log.only({"enable", "disable"}),
              (std::vector<std::string>{"p.disable", "c.disable", "p.enable", "c.enable"}));
    // No frame hooks while the subtree was off.
    EXPECT_TRUE(log.only({"frame"}).empty());
    // A disabled component skips hooks but its object's others run.
    c.getComponent<HookProbe>()->setEnabled(false);
    // Drops the lines of the toggling above, so the next check sees one frame only.
    log.clear();
    w.frame();
    // Two are missing for different reasons: c has its component disabled, while off is itself
    // inactive.
    EXPECT_EQ(log.only({"frame"}), (std::vector<std::string>{"p.frame"}));
}

TEST(Components, FoundOnObjectsChildrenAndParents) {
    test::World w;
    GameObject& root = w.make("root");
    GameObject& mid = w.make("mid", {}, &root);
    GameObject& leaf = w.make("leaf", {}, &mid);
    auto& pLeaf = w.add<HookProbe>(leaf);
    auto& pRoot = w.add<HookProbe>(root);
    // The search upwards starts at the object itself, so the leaf finds its own probe before the
    // root's; mid has none and goes on up.
    EXPECT_EQ(leaf.getComponentInParent<HookProbe>(), &pLeaf);
    EXPECT_EQ(mid.getComponentInParent<HookProbe>(), &pRoot);
    EXPECT_EQ(mid.getComponentInChildren<HookProbe>(), &pLeaf);
    EXPECT_EQ(root.getComponentsInChildren<HookProbe>(), (std::vector<HookProbe*>{&pRoot, &pLeaf}));
    mid.setActive(false);
    // The leaf's own flag is still on, but its inactive parent hides it. Passing true brings it
    // back, giving two.
    EXPECT_EQ(root.getComponentsInChildren<HookProbe>(), (std::vector<HookProbe*>{&pRoot}));
    EXPECT_EQ(root.getComponentsInChildren<HookProbe>(true).size(), 2u);
    EXPECT_EQ(w.scene().findComponents<HookProbe>(), (std::vector<HookProbe*>{&pRoot}));
    EXPECT_EQ(w.scene().findComponents<HookProbe>(true).size(), 2u);
    EXPECT_EQ(root.getComponent("HookProbe"), &pRoot);
    EXPECT_EQ(root.getComponent("NoSuchType"), nullptr);
    // An unknown type name yields null instead of a component, so callers that add by name have to
    // check the result.
    EXPECT_EQ(root.addComponent("NoSuchType"), nullptr);
}

}  // namespace
}  // namespace rv
