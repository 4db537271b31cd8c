// A displayed frame runs the game steps its wall time holds: one a frame at the game's own rate,
// every other frame at twice it, never a burst after a hitch, and no time lost on the way.
#include "app/window/fixed_steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace rv {
namespace {

constexpr double kStep = 1.0 / 60.0;

TEST(FixedSteps, ADisplayedFrameRunsTheStepsItsTimeHolds) {
    struct Case {
        const char* what;
        double frame;  // wall seconds between displayed frames
        int frames;
        int steps;  // in all, the first frame's step included
    };
    const Case cases[] = {
        {"60 Hz: one a frame", 1.0 / 60, 600, 600},
        {"120 Hz: every other frame", 1.0 / 120, 1200, 1 + 599},
        {"144 Hz: the game's rate still", 1.0 / 144, 1440, 1 + 599},
        {"30 Hz: two a frame", 1.0 / 30, 300, 1 + 2 * 299},
        {"10 Hz: capped at four, the game slows", 0.1, 100, 1 + 4 * 99},
    };
    for (const Case& c : cases) {
        FixedSteps s(kStep, 4, 0.1);
        int total = s.due(0);
        for (int i = 1; i < c.frames; ++i) total += s.due(c.frame);
        // A step either way: where the last partial step falls depends on rounding alone.
        EXPECT_NEAR(total, c.steps, 1) << c.what;
    }
}

TEST(FixedSteps, AHitchIsNoBurst) {
    FixedSteps s(kStep, 4, 0.1);
    EXPECT_EQ(s.due(0), 1);
    EXPECT_EQ(s.due(5.0), 4) << "a five-second breakpoint";
    EXPECT_LE(s.due(kStep), 2) << "and nothing of it carried on";
    EXPECT_EQ(s.due(-1), 0) << "a clock that went back";
}

}  // namespace
}  // namespace rv
