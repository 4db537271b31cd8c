// Every live drive is recorded so that it replays headless exactly: the recorded bytes, played
// through, declare the drive's outcome on the same frame, however the session got to the drive.
#include "app/drive_recorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/replay_play.h"
#include "app/session.h"
#include "platform/engine.h"
#include "vehicles/autopilot.h"

namespace rv {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// A live session as the window runs one: the recorder hooked on before the first scene, the
// autopilot driving in drive scenes, held keys as a player would hold them.
struct LiveSession {
    DriveRecorder recorder{kStep};
    std::unique_ptr<Engine> engine;
    std::vector<FinishedDrive> finished;
    Autopilot pilot;
    size_t pilotLoads = 0;
    bool autopilot = true;
    bool byTouch = false;  // the autopilot's keys turned into axes set directly, as the touch zones do
    std::vector<Key> held;

    LiveSession(const std::string& first, uint64_t seed) {
        engine = openSession(SessionOptions::headless(RV_ASSETS_DIR, seed));
        recorder.attach(*engine);
        recorder.listeners.push_back([this](const FinishedDrive& d) { finished.push_back(d); });
        engine->loadSceneNow(first);
        engine->beforeFrame = [this](Engine& e) {
            for (Key k : held) e.input().setKey(k, true);
            if (autopilot && e.scene().findWithTag("Player")) {
                if (e.sceneLoads().size() != pilotLoads) pilotLoads = e.sceneLoads().size(), pilot = Autopilot();
                pilot.drive(e);
                if (byTouch) touchInstead(e.input());
            }
            recorder.capture(e);
        };
    }
    ~LiveSession() { engine->beforeFrame = nullptr; }
    static void touchInstead(Input& in) {
        auto axis = [&](Key pos, Key neg) { return float(in.getKey(pos)) - float(in.getKey(neg)); };
        in.setAxisOverride("Horizontal", 0.8f * axis(Key::Right, Key::Left));
        in.setAxisOverride("Vertical", axis(Key::Up, Key::Down));
        for (Key k : {Key::Up, Key::Down, Key::Left, Key::Right}) in.setKey(k, false);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine->frame(kStep);
            recorder.afterFrame(*engine);
        }
    }
    // Until a drive was handed out or `limit` frames went by.
    void untilFinished(int limit) {
        for (int i = 0; i < limit && finished.empty(); ++i) frames(1);
    }
};

Replay parsed(const FinishedDrive& d) {
    std::string why;
    auto r = parseReplay(std::string(d.replay.begin(), d.replay.end()), &why);
    EXPECT_TRUE(r) << why;
    return r ? *r : Replay{};
}

void expectReplaysExactly(const FinishedDrive& d) {
    const Replay r = parsed(d);
    EXPECT_EQ(r.scene, d.scene);
    EXPECT_EQ(r.seed, d.seed);
    EXPECT_EQ(r.content.size(), 16u) << "a drive names its content, or the leaderboard refuses it";
    const ReplayMeasure m = playReplay(r, RV_ASSETS_DIR);
    EXPECT_FALSE(m.outcome.empty());
    // To the frame: the same outcome time as the live drive, not merely close to it.
    EXPECT_NEAR(m.outcomeTime, d.timeS, 1e-6) << d.scene << " seed " << d.seed;
}

TEST(DriveRecorder, ATrackDrivenFromItsStartReplaysToTheFrame) {
    LiveSession s("VrekLevel1", 3);
    // A listener that fails is logged; the ones after it still hear of the drive.
    s.recorder.listeners.insert(s.recorder.listeners.begin(),
                                [](const FinishedDrive&) { throw std::runtime_error("disk full"); });
    s.engine->log().echo = false;
    s.untilFinished(60 * 60);
    ASSERT_EQ(s.finished.size(), 1u);
    ASSERT_FALSE(s.engine->log().errors().empty());
    EXPECT_NE(s.engine->log().errors().back().find("disk full"), std::string::npos);
    const FinishedDrive& d = s.finished[0];
    EXPECT_EQ(d.scene, "VrekLevel1");
    EXPECT_TRUE(d.won);
    EXPECT_GT(d.timeS, 10);
    expectReplaysExactly(d);
    s.frames(600);
    EXPECT_EQ(s.finished.size(), 1u) << "a drive is handed out once";
}

// The menu first, keys held there and across the change, a road dealt anew: the drive starts
// where a fresh run of its seed starts.
TEST(DriveRecorder, ADriveStartedFromTheMenuReplaysToTheFrame) {
    struct Case {
        std::vector<Key> heldInMenu;
        bool dealNewRoad;
    };
    const Case cases[] = {{{}, false}, {{Key::Up, Key::Left}, true}, {{Key::Right}, false}, {{}, true}, {{Key::Up, Key::Left}, false}};
    for (const Case& c : cases) {
        LiveSession s("CarMenu", 11);
        s.held = c.heldInMenu;
        s.frames(97);
        if (c.dealNewRoad) s.engine->dealNewRoad();
        s.engine->loadScene("demo_countDown");
        s.frames(1);
        s.held.clear();
        s.untilFinished(120 * 60);
        ASSERT_EQ(s.finished.size(), 1u);
        EXPECT_EQ(s.finished[0].seed, s.engine->sceneLoads()[1].seed);
        expectReplaysExactly(s.finished[0]);
    }
}

// The touch zones steer and press the pedals by setting the axes directly.
TEST(DriveRecorder, ADriveByTouchReplaysToTheFrame) {
    LiveSession s("VrekLevel1", 2);
    s.byTouch = true;
    s.untilFinished(90 * 60);
    ASSERT_EQ(s.finished.size(), 1u);
    const std::string text(s.finished[0].replay.begin(), s.finished[0].replay.end());
    EXPECT_NE(text.find(" axes=Horizontal:"), std::string::npos);
    expectReplaysExactly(s.finished[0]);
}

TEST(DriveRecorder, ADriveLeftBeforeAnyOutcomeIsNotHandedOut) {
    LiveSession s("VrekLevel1", 1);
    s.frames(300);
    s.engine->loadScene("CarMenu");
    s.frames(300);
    EXPECT_TRUE(s.finished.empty());
}

}  // namespace
}  // namespace rv
