// The editor's selection hook: it runs only for the object a tool selected, once a frame after
// the frame's lines expired (so what it draws is there to draw), and a throwing hook is contained.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixture.h"
#include "platform/services.h"

namespace rv {
namespace {

struct Gizmo : Component {
    int selected = 0;
    bool throws = false;
    void onEditorSelected() override {
        ++selected;
        debugLines().add({0, 0, 0}, {1, 0, 0}, Color{1, 0, 0, 1}, 0, time().time);
        if (throws) throw std::runtime_error("broken gizmo");
    }
};

TEST(EditorSelection, NeverRunsUnlessAnObjectIsSelected) {
    test::World w;
    auto& g = w.add<Gizmo>(w.make("a"));
    w.frames(5);
    EXPECT_EQ(g.selected, 0);
    EXPECT_TRUE(w.engine.debugLines().lines().empty());
    EXPECT_EQ(w.engine.editorSelection(), nullptr);
}

TEST(EditorSelection, RunsOnceAFrameForTheSelectedObjectOnly) {
    test::World w;
    GameObject& a = w.make("a");
    auto& g1 = w.add<Gizmo>(a);
    auto& g2 = w.add<Gizmo>(a);
    auto& child = w.add<Gizmo>(w.make("child", {}, &a));
    auto& other = w.add<Gizmo>(w.make("b"));
    w.engine.selectForEditor(&a);
    w.frames(3);
    EXPECT_EQ(g1.selected, 3);
    EXPECT_EQ(g2.selected, 3);
    EXPECT_EQ(child.selected, 0);
    EXPECT_EQ(other.selected, 0);
    // Emitted after the frame's lines expired: the last frame's two are there to draw.
    EXPECT_EQ(w.engine.debugLines().lines().size(), 2u);

    g2.setEnabled(false);
    w.frame();
    EXPECT_EQ(g1.selected, 4);
    EXPECT_EQ(g2.selected, 3);
    a.setActive(false);
    w.frame();
    EXPECT_EQ(g1.selected, 4);

    a.setActive(true);
    w.engine.selectForEditor(nullptr);
    w.frame();
    EXPECT_EQ(g1.selected, 4);
    EXPECT_TRUE(w.engine.debugLines().lines().empty());
}

TEST(EditorSelection, ADestroyedSelectionReadsAsNone) {
    test::World w;
    GameObject& a = w.make("a");
    w.add<Gizmo>(a);
    w.engine.selectForEditor(&a);
    w.scene().destroy(a);
    w.frames(2);
    EXPECT_EQ(w.engine.editorSelection(), nullptr);
}

TEST(EditorSelection, AThrowingHookIsLoggedAndSwitchedOff) {
    test::World w;
    w.engine.log().echo = false;
    GameObject& a = w.make("a");
    auto& bad = w.add<Gizmo>(a);
    bad.throws = true;
    auto& good = w.add<Gizmo>(a);
    w.engine.selectForEditor(&a);
    w.frames(3);
    EXPECT_EQ(bad.selected, 1);
    EXPECT_FALSE(bad.enabled());
    EXPECT_EQ(good.selected, 3);
    ASSERT_EQ(w.engine.log().errors().size(), 1u);
    EXPECT_NE(w.engine.log().errors()[0].find("onEditorSelected"), std::string::npos)
        << w.engine.log().errors()[0];
}

// A picture's legend names the colours of the lines it shows: only those still drawn, in the
// order they were named, the last name of a colour holding.
TEST(EditorSelection, LineColoursCarryTheNamesLastGivenWhileTheyAreDrawn) {
    DebugLines d;
    const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
    d.add({0, 0, 0}, {1, 0, 0}, blue, 0, 0);
    d.add({0, 0, 0}, {1, 0, 0}, red, 5, 0);
    d.name(blue, "PATH");
    d.name(green, "NOT DRAWN");
    d.name(red, "EDGE");
    d.name(blue, "CENTRE");
    auto names = d.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], (std::pair<Color, std::string>{blue, "CENTRE"}));
    EXPECT_EQ(names[1], (std::pair<Color, std::string>{red, "EDGE"}));
    d.expire(1);  // the blue line is gone, the red one lasts
    names = d.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].second, "EDGE");
}

}  // namespace
}  // namespace rv
