// The play session and the leaderboard: the address checked where it is given, a won drive sent
// with its seed's board where the road is the seed's, a lost one not at all, and the result
// screen's panel filled in when the answers come.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/board_link.h"
#include "fixture.h"
#include "modes/leaderboard_panel.h"
#include "platform/ui.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

TEST(LeaderboardAddress, OnlyAPlainHttpAddressIsTaken) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1:8090", true},
        {"http://board.example:8090/", true},
        {"https://board.example", false},  // the desktop's client speaks http only
        {"http://", false},
        {"http://a b", false},
        {"http://a\r\nX-Token: 1", false},
        {"http://" + std::string(200, 'a'), false},
        {"127.0.0.1:8090", false},
    };
    for (const Case& c : cases) {
        std::string why;
        // The two checks belong together: an address is either returned with no complaint, or
        // refused with a reason.
        EXPECT_EQ(checkLeaderboardAddress(c.text, &why).has_value(), c.ok) << c.text;
        EXPECT_EQ(why.empty(), c.ok) << c.text;
    }
}

TEST(LeaderboardAddress, ThePreferenceFileGivesItsFirstLineOrSaysWhatIsWrong) {
    test::TempDir prefs;
    std::string why;
    // No result has two meanings, told apart by the reason: empty when there is no file, filled
    // when the file's address is bad. A caller that looks only at the result would miss the
    // second.
    EXPECT_FALSE(leaderboardFromPrefs(prefs.path(), &why));
    EXPECT_TRUE(why.empty()) << "no file: no leaderboard, and nothing wrong";
    // A Windows line ending and a second line: neither the carriage return nor the remark may end
    // up in the address.
    prefs.write("leaderboard-server.txt", "http://127.0.0.1:8090\r\n# the club's\n");
    EXPECT_EQ(leaderboardFromPrefs(prefs.path(), &why).value_or(""), "http://127.0.0.1:8090");
    prefs.write("leaderboard-server.txt", "board.example\n");
    EXPECT_FALSE(leaderboardFromPrefs(prefs.path(), &why));
    EXPECT_NE(why.find("leaderboard-server.txt: expected an http://"), std::string::npos) << why;
}

TEST(LeaderboardAddress, PlayRefusesABadOneBeforeAnyWindowOpens) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--leaderboard ftp://x", "--leaderboard ftp://x: expected an http://HOST:PORT address"},
        {"--ghost-run 3", "--ghost-run: needs a leaderboard"},
        {"--ghost-run 0 --leaderboard http://127.0.0.1:1", "--ghost-run"},
    };
    for (const Case& c : cases) {
        // The offscreen driver lets this run without a display, and --frames 2 ends the game soon
        // if a bad argument should be accepted after all.
        auto r = test::runCommand(std::string("SDL_VIDEODRIVER=offscreen ") + RV_BINARY + " play demo_countDown " +
                                  c.args + " --frames 2 --mute");
        EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

// Answers as a server would, and keeps what was asked.
struct CannedServer : board::Transport {
    // Guards urls, since the sender may ask from a thread of its own while the test reads the
    // list.
    std::mutex m;
    std::vector<std::string> urls;
    board::HttpAnswer answer(const std::string& url) {
        std::lock_guard lock(m);
        urls.push_back(url);
        // The posted run gets id 8 and rank 2, and the board below lists the same id at rank 2, so
        // the two answers agree on which row is the drive's own.
        if (url.find("/api/runs") != std::string::npos)
            return {200, R"({"id": 8, "verified": true, "time": 43.9, "rank": 2, "reason": null})", ""};
        return {200,
                R"({"entries": [{"rank": 1, "name": "Ana", "time": 41.5, "id": 3}, {"rank": 2, "name": "Bo", "time": 43.9, "id": 8}]})",
                ""};
    }
    board::HttpAnswer get(const std::string& url) override { return answer(url); }
    board::HttpAnswer post(const std::string& url, const std::map<std::string, std::string>&,
                           const std::string&) override {
        return answer(url);
    }
    std::vector<std::string> asked() {
        // The list is copied under the lock, so the caller can go through it while requests still
        // come in.
        std::lock_guard lock(m);
        return urls;
    }
};

TEST(LeaderboardLink, AWonCountdownShowsItsRankAndItsSeedsBestOnTheResultScreen) {
    auto owned = std::make_unique<CannedServer>();
    // The pointer is taken before ownership moves to the sender inside the link, and is good only
    // while the link lives.
    CannedServer* server = owned.get();
    board::SenderSettings s;
    // Requests go to the canned server, so this address is never contacted; it only shows up in
    // the recorded URLs.
    s.server = "http://127.0.0.1:1";
    LeaderboardLink link(std::make_unique<board::BackgroundSender>(s, std::move(owned)));

    test::World world(7);
    world.engine.loadSceneNow("demo_countDown");
    world.frames(1);
    link.frame(world.engine);
    // The lost drive goes first, so if it were sent, its request would add to the count checked at
    // the end.
    link.finished({"demo_countDown", 7, false, 40, {'l', 'o', 's', 't'}});
    link.finished({"demo_countDown", 7, true, 43.9, {'w', 'o', 'n'}});
    world.engine.loadSceneNow("LevelComplete");
    auto* panel = world.scene().findComponent<leaderboardPanel>();
    ASSERT_NE(panel, nullptr);
    auto* heading = panel->heading.get();
    ASSERT_NE(heading, nullptr);
    // Frames keep coming while the answers are on their way; bounded.
    for (int frame = 0; frame < 3000 && (heading->text.empty() || panel->rows[1]->text.empty()); ++frame) {
        world.frames(1);
        link.frame(world.engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(heading->text, "rank 2");
    EXPECT_EQ(panel->rows[0]->text, "1   Ana   41.50 s");
    EXPECT_EQ(panel->rows[1]->text, "2   Bo   43.90 s");
    EXPECT_EQ(panel->rows[1]->color, panel->ownColor) << "the drive's own row stands out";
    // The board has two entries, so the rows after them stay blank.
    EXPECT_EQ(panel->rows[2]->text, "");
    auto asked = server->asked();
    ASSERT_EQ(asked.size(), 2u) << "the lost drive is not sent";
    // The board is asked for after the run is posted, so the new drive can be on it. The seed is
    // part of the question because this scene's road depends on it.
    EXPECT_EQ(asked[1], "http://127.0.0.1:1/api/leaderboard?scene=demo_countDown&limit=5&seed=7");
}

}  // namespace
}  // namespace rv
