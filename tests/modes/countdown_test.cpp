// The countdown challenge: the clock, its failure and drawing, and the distance counter.
#include <gtest/gtest.h>

#include "modes/distance_counter.h"
#include "modes/fade_in.h"
#include "modes/modes_rig.h"
#include "modes/timer_count_down.h"
#include "platform/physics.h"

namespace rv {
namespace {

using test::ModesWorld;

// A world with a countdown clock on its scenario object. The limit is set before the first frame
// runs, so the clock starts with it.
struct ClockRig {
    ModesWorld world;
    GameObject* scenario = nullptr;
    timerCountDown* timer = nullptr;
    explicit ClockRig(int limit = 60, int w = 1280, int h = 720) : world(w, h) {
        scenario = &world.make("gameScenario");
        timer = &scenario->addComponent<timerCountDown>();
        timer->countDownInSeconds = limit;
    }
    // Quarter-second frames keep game time exact, so the limit is met to the bit.
    void quarters(int n) { world.frames(n, 0.25f); }
    // Takes a fresh copy of the clock's labels and returns a reference into that copy, which is
    // good until the next call. An index past the end throws instead of reading stray memory.
    const GuiCommand& label(size_t i) {
        labels = world.drawn().by("timerCountDown").labels().commands();
        return labels.at(i);
    }
    std::vector<GuiCommand> labels;
};

TEST(CountdownClock, FailsOnlyOnceTheLimitIsStrictlyExceeded) {
    ClockRig rig;
    rig.quarters(1);  // the first frame sets the start
    // 240 quarters are exactly 60 s, equal to the limit and not yet a failure. One more frame
    // reads 60.25 and fails.
    rig.quarters(240);
    EXPECT_EQ(rig.timer->nowTime, 60.0f);
    EXPECT_FALSE(rig.timer->endStatus);
    EXPECT_EQ(rig.timer->lostStatus, "");
    rig.quarters(1);
    EXPECT_EQ(rig.timer->nowTime, 60.25f);
    EXPECT_TRUE(rig.timer->endStatus);
    EXPECT_EQ(rig.timer->lostStatus, "FAILED !");
}

TEST(CountdownClock, FailureFadesAfterTwoSecondsAndLoadsTheMenuAfterThree) {
    ClockRig rig;
    // One start frame and 241 quarters bring the clock to 60.25 s.
    rig.quarters(242);  // failed on the last of these
    ASSERT_TRUE(rig.timer->endStatus);
    // Seven quarters are 1.75 s after the failure, the eighth makes 2 s and adds the fade. Three
    // more reach 2.75 s and the fourth makes 3 s, when the menu loads.
    rig.quarters(7);
    EXPECT_EQ(rig.scenario->getComponents<fadeIn>().size(), 0u);
    rig.quarters(1);
    EXPECT_EQ(rig.scenario->getComponents<fadeIn>().size(), 1u);
    rig.quarters(3);
    EXPECT_TRUE(rig.world.loads().empty());
    rig.quarters(1);
    EXPECT_EQ(rig.world.loads(), std::vector<std::string>{"CarMenu"});
}

TEST(CountdownClock, KeepsRunningAfterTheEndAndFailsOnce) {
    ClockRig rig(2);
    // The first frame counts as zero, so twelve frames read 2.75 s. The limit of 2 was passed at
    // 2.25 s, and two more frames ran beyond it; the single routine shows they did not start the
    // failure again.
    rig.quarters(12);
    EXPECT_EQ(rig.timer->nowTime, 2.75f);
    EXPECT_EQ(rig.world.engine.routineCount(), 1u);
}

// Minutes are the whole minutes elapsed, while seconds are the limit less the whole seconds of the
// current minute. At 125 s that is 2 minutes and 60 - 5 = 55. With a limit of 30 at 45 s the
// seconds go negative, and the text keeps the sign.
TEST(CountdownClock, TextCountsMinutesUpAndSecondsDown) {
    struct Case {
        float now;
        int limit;
        const char* text;
    };
    const Case cases[] = {
        {0, 60, "00:60"},     {0.99f, 60, "00:60"}, {1, 60, "00:59"},   {59.5f, 60, "00:01"},
        {60, 60, "01:60"},    {61.2f, 60, "01:59"}, {125, 60, "02:55"}, {45, 30, "00:-15"},
        {6000, 60, "100:60"}, {5, 5, "00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(readClock(c.now, c.limit).text, c.text) << c.now;
}

TEST(CountdownDrawing, LabelsInOrderWithTheirStylesAndTints) {
    // Odd sizes tell whole-number division from real division: 803 / 2 gives 401 and 451 / 20
    // gives 22, while the divisions by 1.1, 1.095 and 3.5 keep their fractions. An even size could
    // hide a mix-up.
    ClockRig rig(60, 803, 451);
    rig.world.frames(2);  // a second pass: nothing of the first one's red carries over
    const float W = 803, H = 451;
    auto l = rig.world.drawn().by("timerCountDown").labels();
    // Six labels are drawn even while there is no result; the last two then have empty text. The
    // instruction and the result are each drawn twice, the second copy one unit up and to the
    // left.
    ASSERT_EQ(l.size(), 6u);
    const char* instr = "Drive fast 1000 meters until 60 seconds !";
    struct Row {
        const char* text;
        Rect rect;
        int font;
        Color style;
    };
    const Row rows[] = {
        {instr, {float(803 / 2), H / 1.095f, 1, 20}, 14, Color::grey()},
        {instr, {float(803 / 2) - 1, H / 1.095f - 1, 1, 20}, 14, Color::white()},
        {"Time", {W / 1.1f, float(451 / 20), 20, 30}, 14, Color::black()},
        {"00:60", {W / 1.1f, float(451 / 7), 20, 30}, 24, Color::red()},
        {"", {W / 3.5f, float(451 / 4), 460, 120}, 100, GuiSkin{}.label.textColor},
        {"", {W / 3.5f - 1, float(451 / 4) - 1, 460, 120}, 100, GuiSkin{}.label.textColor},
    };
    for (size_t i = 0; i < l.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(l[i].text, rows[i].text);
        EXPECT_EQ(l[i].rect, rows[i].rect);
        EXPECT_EQ(l[i].style.fontSize, rows[i].font);
        EXPECT_EQ(l[i].style.alignment, TextAnchor::MiddleCenter);
        EXPECT_EQ(l[i].style.textColor, rows[i].style);
    }
    EXPECT_EQ(test::shown(l[0]), Color::grey());
    EXPECT_EQ(test::shown(l[1]), Color::white());
    // The clock's own style is red, but its tint is black at this point. Tint and style are
    // checked separately because the warning colour changes the tint.
    EXPECT_EQ(l[2].tint, Color::black());
    EXPECT_EQ(l[3].tint, Color::black());
    EXPECT_EQ(l[4].tint, Color::black());
    EXPECT_EQ(l[5].tint, Color::red());
    // The result style is the skin's label with its size and alignment changed.
    EXPECT_EQ(l[4].style.wordWrap, GuiSkin{}.label.wordWrap);
}

// Red goes with 10 to 1 seconds remaining. At 60 s the seconds start again from 60, so the tint
// returns to black although the time is up.
TEST(CountdownDrawing, ClockTurnsRedFromFiftySecondsUntilSixty) {
    struct Case {
        int quarters;  // after the start frame
        bool red;
        const char* text;
    };
    const Case cases[] = {
        {199, false, "00:11"},  // 49.75 s
        {200, true, "00:10"},   // 50 s
        {239, true, "00:01"},   // 59.75 s
        {240, false, "01:60"},  // 60 s: the remaining value jumps back
        {250, false, "01:58"},
    };
    for (const Case& c : cases) {
        ClockRig rig;
        // The extra quarter is the start frame, which reads zero.
        rig.quarters(1 + c.quarters);
        const GuiCommand& clock = rig.label(3);
        EXPECT_EQ(clock.text, c.text);
        EXPECT_EQ(clock.tint, c.red ? Color::red() : Color::black()) << c.quarters;
    }
}

TEST(CountdownDrawing, ResultTextBlackUnderRed) {
    ClockRig rig(1);
    // The sixth frame reads 1.25 s, the first value past the limit of 1.
    rig.quarters(6);
    ASSERT_EQ(rig.timer->lostStatus, "FAILED !");
    EXPECT_EQ(rig.label(4).text, "FAILED !");
    // The black copy is drawn first and the red one over it, so the black shows as an edge.
    EXPECT_EQ(rig.label(4).tint, Color::black());
    EXPECT_EQ(rig.label(5).text, "FAILED !");
    EXPECT_EQ(rig.label(5).tint, Color::red());
    EXPECT_EQ(rig.label(5).rect.x + 1, rig.label(4).rect.x);
}

// ---- distance counter ----------------------------------------------------------------------

struct DistanceRig {
    test::World world;
    GameObject* car = nullptr;
    distanceCounter* counter = nullptr;
    // The frame lets the counter find the tagged car and take its position as the baseline. The
    // car must exist and carry its tag by then.
    explicit DistanceRig(Vec3 start = {}) {
        car = &world.make("Chassis", start);
        car->tag = "Player";
        counter = &world.make("Road").addComponent<distanceCounter>();
        world.frame();
    }
    // One move and one frame make one measured stretch. Two moves without a frame between them
    // would count as a single straight line.
    void moveTo(Vec3 p) {
        car->transform().setPosition(p);
        world.frame();
    }
};

TEST(DistanceCounter, SumsStraightLinesInThreeDimensions) {
    DistanceRig rig({1, 2, 3});
    // The car starts away from the origin, so zero here shows that the first position is not
    // itself counted as distance.
    EXPECT_EQ(rig.counter->passedDistance, 0);
    rig.moveTo({4, 6, 3});   // 5 across
    rig.moveTo({4, 6, 15});  // 12 along
    rig.moveTo({4, 8, 15});  // 2 up: climbs count
    EXPECT_FLOAT_EQ(rig.counter->exactDistance(), 19);
    EXPECT_EQ(rig.counter->passedDistance, 19);
}

TEST(DistanceCounter, StandingStillAddsNothingAndBackAndForthAddsEveryMove) {
    DistanceRig rig;
    rig.world.frames(30);
    EXPECT_EQ(rig.counter->exactDistance(), 0);
    // Five round trips of 3 m make 15 m, although the car ends where it began.
    for (int i = 0; i < 5; ++i) {
        rig.moveTo({0, 0, 1.5f});
        rig.moveTo({0, 0, 0});
    }
    EXPECT_FLOAT_EQ(rig.counter->exactDistance(), 15);
}

TEST(DistanceCounter, WholeMetresAreTruncated) {
    DistanceRig rig;
    rig.moveTo({0, 0, 1500.75f});
    EXPECT_EQ(rig.counter->passedDistance, 1500);
    // The second move adds 0.5 m to the exact sum, giving 1501.25. Adding it to the truncated 1500
    // would still read 1500, so the fraction must be kept between frames.
    rig.moveTo({0, 0, 1501.25f});
    EXPECT_EQ(rig.counter->passedDistance, 1501);
}

TEST(DistanceCounter, NoPlayerMeansNothingToMeasure) {
    test::World w;
    auto& c = w.make("Road").addComponent<distanceCounter>();
    // Without a car the counter leaves the value alone and does not reset it to zero.
    c.passedDistance = 7;
    w.frames(3);
    EXPECT_EQ(c.passedDistance, 7);
    EXPECT_EQ(c.riderObject(), nullptr);
}

TEST(DistanceCounter, DestroyedCarStopsTheCount) {
    DistanceRig rig;
    rig.moveTo({0, 0, 10});
    // The distance so far stays. The rig's car pointer must not be used from here on.
    rig.world.scene().destroy(*rig.car);
    rig.world.frames(3);
    EXPECT_EQ(rig.counter->passedDistance, 10);
}

// The magnitude times 36 gives tenths of km/h, which are rounded and then divided by ten without
// the remainder. 0.27 gives 9.72, rounded to 10, so 1 km/h; the exact tie at 29.5 becomes 30 and
// so 3, where rounding down would give 2.
TEST(RiderSpeed, RoundsTenthsOfKmhTiesToEvenThenTruncates) {
    struct Case {
        float mps;
        int kmh;
    };
    const Case cases[] = {
        {27.5f, 99},   // R = 990
        {-27.5f, 99},  // magnitude
        {0, 0},
        {0.0138f, 0},       // R = 0 (0.4968 rounds down)
        {0.27f, 1},         // 9.72 tenths round up to R = 10
        {0.819444478f, 3},  // exactly 29.5 tenths: the tie goes to the even 30
        {2.7777778f, 10},
        {100, 360},
    };
    for (const Case& c : cases) EXPECT_EQ(riderSpeedFor(c.mps), c.kmh) << c.mps;
}

TEST(RiderSpeed, ReadFromTheCarsBody) {
    test::World w;
    GameObject& car = w.make("Chassis", {0, 5, 0});
    car.tag = "Player";
    auto& body = car.addComponent<RigidBody>();
    body.useGravity = false;
    car.addComponent<BoxCollider>();
    auto& counter = w.make("Road").addComponent<distanceCounter>();
    w.frame();
    body.setVelocity({0, 0, 27.5f});
    // Sixty frames are one second, so about 27.5 m. The tolerance of 0.6 m covers one physics step
    // at this speed, 0.55 m.
    w.frames(60);
    EXPECT_EQ(counter.speedKmh(), 99);
    EXPECT_NEAR(counter.exactDistance(), 27.5f, 0.6f);
}

// Converting a float outside the range of int is undefined in C++, so the helper must catch such
// values first. Ordinary values go toward zero: -2.9 gives -2, not -3.
TEST(SafeTruncation, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(truncateToInt(1e20f), INT_MAX);
    EXPECT_EQ(truncateToInt(-1e20f), INT_MIN);
    EXPECT_EQ(truncateToInt(NAN), 0);
    EXPECT_EQ(truncateToInt(-2.9f), -2);
}

}  // namespace
}  // namespace rv
