// `rovantis submit` against a server of the test's own: the player the server makes is kept and
// used again, and a run that could not go out is kept in the preferences folder until it does.
#include <httplib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board_fixture.h"
#include "serve_process.h"

namespace rv::board {
namespace {

using test::runCommand;

std::string submit(const std::string& file, const std::string& url, const test::TempDir& prefs,
                   const std::string& more = "") {
    return std::string(RV_BINARY) + " submit " + file + " --server " + url + " --prefs " + prefs.path().string() +
           " --timeout 5 " + more;
}

TEST(Submit, KeepsThePlayerAndEveryRunUntilItGoesOut) {
    test::TempDir dir, prefs;
    dir.write("a.replay", test::recordedRun(1));
    dir.write("b.replay", test::variant(test::recordedRun(1), 5));
    const std::string db = "sqlite:" + (dir / "lb.db").string();
    std::string url;
    {
        // A server that was there and is gone: its port is closed now.
        test::ServeProcess gone({"--db", db, "--workers", "0"});
        ASSERT_TRUE(gone.up());
        url = gone.url();
    }
    auto down = runCommand(submit((dir / "a.replay").string(), url, prefs, "--name Ana"));
    EXPECT_EQ(down.code, 1) << down.out;
    EXPECT_NE(down.out.find("goes out with the next submit"), std::string::npos) << down.out;
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(prefs / "unsent"), {}), 1);

    test::ServeProcess s({"--db", db, "--workers", "1"});
    ASSERT_TRUE(s.up());
    auto up = runCommand(submit((dir / "b.replay").string(), s.url(), prefs, "--name Ana"));
    EXPECT_EQ(up.code, 0) << up.out;
    EXPECT_NE(up.out.find("sent the kept run"), std::string::npos) << up.out;
    EXPECT_EQ(up.out.find("\"token\""), std::string::npos) << "the token is kept, never printed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prefs / "unsent"), {}), 0);
    const std::string kept = prefs.read("leaderboard.txt");
    EXPECT_NE(kept.find("player="), std::string::npos);
    EXPECT_NE(kept.find("token="), std::string::npos);

    // Both runs are one player's: one entry on the board, the kept run first (run 1).
    httplib::Client c("127.0.0.1", s.port());
    auto board = c.Get("/api/leaderboard?scene=demo_countDown&seed=1");
    ASSERT_TRUE(board);
    auto j = nlohmann::json::parse(board->body);
    ASSERT_EQ(j["entries"].size(), 1u) << board->body;
    EXPECT_EQ(j["entries"][0]["name"], "Ana");
    EXPECT_EQ(j["entries"][0]["id"], 1);
    EXPECT_EQ(c.Get("/api/runs/2")->status, 200);
}

TEST(Submit, ArgumentsAreCheckedBeforeAnythingIsSent) {
    test::TempDir prefs;
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"x.replay --server http://127.0.0.1:1 --name '<b>'", "letters, digits"},
        {"x.replay --server https://example.test", "expected http://HOST:PORT"},
        {"x.replay", "no --server"},
        {"/nonexistent.replay --server http://127.0.0.1:1", "cannot read /nonexistent.replay"},
    };
    for (auto& c : cases) {
        auto r = runCommand(std::string(RV_BINARY) + " submit " + c.args + " --prefs " + prefs.path().string());
        EXPECT_EQ(r.code, 2) << c.args << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

}  // namespace
}  // namespace rv::board
