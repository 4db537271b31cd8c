// The player's own best drive: kept when it beats the kept one, raced on the next drive of that
// track (or countdown seed), and a kept file that is damaged, of other content or of another
// drive is raced by no one, said in one log line, never a crash.
#include "app/own_ghost.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/replay_play.h"
#include "app/session.h"
#include "board/content_hash.h"
#include "platform/engine.h"
#include "temp_dir.h"

namespace rv {
namespace {

// A won drive of `scene` by the autopilot, as the play loop hands it out.
FinishedDrive autopilotDrive(const std::string& scene, uint64_t seed) {
    Replay r = recordAutopilotRun(RV_ASSETS_DIR, scene, seed, 120 * 60);
    // The hash has to be set before both playback and formatting, so the saved bytes name the
    // content they were driven on.
    r.content = *board::contentHash(RV_ASSETS_DIR, scene);
    // The time comes from playing the recording back, which is why a test below can expect a
    // loaded ghost's outcomeTime to equal timeS exactly.
    const ReplayMeasure m = playReplay(r, RV_ASSETS_DIR);
    FinishedDrive d{scene, seed, true, m.outcomeTime, {}};
    const std::string bytes = formatReplay(r);
    d.replay.assign(bytes.begin(), bytes.end());
    return d;
}

// A headless engine with its preferences in the given folder and the scene already loaded. Two
// sessions given the same folder share what was kept there; an empty path keeps everything in
// memory.
struct Session {
    std::unique_ptr<Engine> engine;
    Session(const std::filesystem::path& prefs, const std::string& scene, uint64_t seed) {
        SessionOptions s = SessionOptions::headless(RV_ASSETS_DIR, seed);
        s.prefsFolder = prefs;
        engine = openSession(s);
        engine->loadSceneNow(scene);
    }
};

// Reads raw bytes so that replays compare exactly; a file that cannot be opened reads as an empty
// string.
std::string read(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Recorded once on first use and then shared by the tests, since a full autopilot drive is costly;
// a test that alters it must take a copy.
const FinishedDrive& trackDrive() {
    static const FinishedDrive d = autopilotDrive("VrekLevel1", 1);
    return d;
}

TEST(OwnGhost, AWonDriveIsKeptUntilAFasterOneAndRacedOnTheNextDrive) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "ghosts" / "VrekLevel1.replay";
    const FinishedDrive best = trackDrive();
    FinishedDrive slower = best, faster = best, lost = best;
    // The extra byte makes a wrongly kept drive show up when the file is compared with the best
    // one.
    slower.timeS += 1, slower.replay.push_back('x');
    faster.timeS -= 1, faster.replay = best.replay;
    // Five seconds quicker than the best, so only the lost flag can keep it out.
    lost.won = false, lost.timeS -= 5, lost.replay.push_back('y');
    {
        Session s(dir.path(), "VrekLevel1", 9);
        OwnGhosts own(*s.engine);
        own.sceneStarted();
        own.keep(best);
        EXPECT_EQ(read(file), std::string(best.replay.begin(), best.replay.end()));
        own.keep(slower);
        own.keep(lost);
        EXPECT_EQ(read(file), std::string(best.replay.begin(), best.replay.end()));
        // The time is stored in whole milliseconds, rounded: 61.2346 s becomes 61235.
        EXPECT_EQ(s.engine->services().prefs().getInt("ghost.VrekLevel1.timeMs"), int(std::lround(best.timeS * 1000)));
        faster.replay.push_back('\n');
        own.keep(faster);
        EXPECT_EQ(read(file), std::string(faster.replay.begin(), faster.replay.end()));
    }
    // A new session, another seed: a track's ghost races whatever the seed, and it is the drive.
    std::filesystem::remove(file);
    {
        // Same preferences folder as before, where the last kept time was a second faster. With
        // its file removed, the slower best drive must still be kept again.
        Session s(dir.path(), "VrekLevel1", 9);
        OwnGhosts own(*s.engine);
        own.sceneStarted();
        own.keep(best);
    }
    Session next(dir.path(), "VrekLevel1", 4);
    OwnGhosts own(*next.engine);
    auto ghost = own.forCurrentScene();
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->outcome, "FINISH");
    EXPECT_DOUBLE_EQ(ghost->outcomeTime, best.timeS);
    EXPECT_TRUE(OwnGhosts::sameForEverySeed(*next.engine));
}

TEST(OwnGhost, TheCountdownKeepsOneGhostPerSeed) {
    test::TempDir dir;
    const FinishedDrive d = autopilotDrive("demo_countDown", 5);
    {
        Session s(dir.path(), "demo_countDown", 5);
        OwnGhosts own(*s.engine);
        own.sceneStarted();
        own.keep(d);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "ghosts" / "demo_countDown.seed-5.replay"));
    // Both sessions look in the same folder, so the seed alone decides which finds the ghost.
    Session same(dir.path(), "demo_countDown", 5), other(dir.path(), "demo_countDown", 6);
    EXPECT_TRUE(OwnGhosts(*same.engine).forCurrentScene());
    EXPECT_FALSE(OwnGhosts(*other.engine).forCurrentScene());
    EXPECT_TRUE(other.engine->log().lines().empty()) << "no ghost kept is nothing to say";
}

TEST(OwnGhost, WithThePreferencesInMemoryTheGhostsAreToo) {
    Session s({}, "VrekLevel1", 1);
    OwnGhosts own(*s.engine);
    own.sceneStarted();
    EXPECT_FALSE(own.forCurrentScene());
    own.keep(trackDrive());
    EXPECT_TRUE(own.forCurrentScene());
}

// Cuts the text at its last "end " and writes a fresh checksum over what remains, so an edited
// replay gets past the checksum to the check under test. The body must contain "end ", or resize
// throws.
std::string resealed(std::string body) {
    body.resize(body.rfind("end "));
    char buf[32];
    // "end ", 16 hex digits, the newline and the terminator take 22 of the 32 bytes.
    std::snprintf(buf, sizeof buf, "end %016llx\n", (unsigned long long)replayChecksum(body));
    return body + buf;
}

// Changes the first match only; the text must contain it, or replace throws.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return resealed(text);
}

TEST(OwnGhost, AFileThatIsNoGoodGhostIsIgnoredInOneLogLine) {
    const std::string good(trackDrive().replay.begin(), trackDrive().replay.end());
    struct Case {
        const char* what;
        std::string bytes;  // empty: a folder where the file would be
        const char* said;
    };
    // "altered" changes one more byte after resealing, so its checksum is stale, while the other
    // edits are sealed last. Putting 99 before the frame count turns 5000 into 995000.
    const Case cases[] = {
        {"not a replay", "hello\n", "expected the header"},
        {"cut short", good.substr(0, good.size() / 2), "cut short"},
        {"altered", replaced(good, "seed 1\n", "seed 2\n").replace(40, 1, "9"), "line"},
        {"other content", replaced(good, "content ", "content 0"), "other content"},
        {"another track's drive", replaced(good, "scene VrekLevel1", "scene VrekLevel2"), "a drive of VrekLevel2"},
        {"too long", replaced(good, "frames ", "frames 99"), "longer than a kept drive"},
        {"a folder", "", "not a regular file"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const auto file = dir.path() / "ghosts" / "VrekLevel1.replay";
        std::filesystem::create_directories(file.parent_path());
        if (c.bytes.empty())
            std::filesystem::create_directory(file);
        else
            std::ofstream(file, std::ios::binary) << c.bytes;
        Session s(dir.path(), "VrekLevel1", 1);
        s.engine->log().echo = false;
        // Counted after the scene has loaded, so only lines from the ghost lookup are measured.
        const size_t before = s.engine->log().lines().size();
        EXPECT_FALSE(OwnGhosts(*s.engine).forCurrentScene()) << c.what;
        const auto& lines = s.engine->log().lines();
        ASSERT_EQ(lines.size(), before + 1) << c.what;
        EXPECT_NE(lines.back().find(file.string()), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find(c.said), std::string::npos) << c.what << ": " << lines.back();
    }
}

}  // namespace
}  // namespace rv
