// A failed save is said on screen once: the first failure of the session, for a few seconds of
// real time, in a thin strip at the top; later failures only go to the log.
#include "app/window/save_notice.h"

#include <gtest/gtest.h>

namespace rv {
namespace {

TEST(SaveNotice, TheFirstFailureShowsForAFewSecondsThenNeverAgain) {
    SaveNotice n;
    EXPECT_EQ(n.showing(0), "");
    n.failed("/p/prefs.txt: No space left on device");
    n.failed("/p/prefs.txt: a later failure");
    EXPECT_EQ(n.showing(10), "Progress not saved: /p/prefs.txt: No space left on device");
    EXPECT_EQ(n.fontSizes(1.5f), std::vector<int>{23});
    EXPECT_NE(n.showing(10 + SaveNotice::kSeconds - 0.1), "");
    EXPECT_EQ(n.showing(10 + SaveNotice::kSeconds), "");
    n.failed("/p/prefs.txt: once more");
    EXPECT_EQ(n.showing(100), "");
    EXPECT_TRUE(n.fontSizes(1).empty());
}

TEST(SaveNotice, TheStripIsThinOnEveryScreen) {
    for (Vec2 screen : {Vec2{1280, 720}, Vec2{540, 960}, Vec2{2400, 1080}}) {
        const float factor = std::min(screen.x, screen.y) / 720.0f;
        Rect r = SaveNotice::strip(screen, factor);
        EXPECT_EQ(r.width, screen.x);
        EXPECT_LE(r.height, screen.y * 0.05f) << screen.x << "x" << screen.y;
    }
}

}  // namespace
}  // namespace rv
