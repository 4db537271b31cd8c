// `rovantis serve` over real HTTP on loopback with a real SQLite file (and PostgreSQL for the
// queue's restart): every run is verified by replaying it, bad submissions are refused with a
// reason and leave nothing, and a server killed outright loses no run it acknowledged.
#include <httplib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "board/server/store.h"
#include "board_fixture.h"
#include "pg_server.h"
#include "serve_process.h"

namespace rv::board {
namespace {

using Json = nlohmann::json;
using test::recordedRun;
using test::variant;

struct Reply {
    int status = 0;
    Json body;
    std::string text;
};

Reply post(const test::ServeProcess& s, const std::string& body, const httplib::Headers& h = {}) {
    httplib::Client c("127.0.0.1", s.port());
    c.set_read_timeout(30, 0);
    auto r = c.Post("/api/runs", h, body, "text/plain");
    if (!r) return {};
    return {r->status, Json::parse(r->body, nullptr, false), r->body};
}

Reply get(const test::ServeProcess& s, const std::string& path) {
    httplib::Client c("127.0.0.1", s.port());
    auto r = c.Get(path);
    if (!r) return {};
    return {r->status, Json::parse(r->body, nullptr, false), r->body};
}

httplib::Headers as(const Json& issued, const std::string& name = "") {
    httplib::Headers h{{"X-Player", issued["player"]}, {"X-Token", issued["token"]}};
    if (!name.empty()) h.emplace("X-Name", name);
    return h;
}

double runnerTime(const std::string& replay) {
    static int n = 0;
    const std::string name = "check" + std::to_string(n++) + ".replay";
    test::replayDir().write(name, replay);
    auto r = test::runCommand(std::string(RV_BINARY) + " run --quiet --json --replay " +
                              (test::replayDir() / name).string() + " 2>/dev/null");
    return Json::parse(r.out, nullptr, false).value("outcomeTime", -1.0);
}

TEST(Serve, RunsAreVerifiedByReplayingThemAndRanked) {
    test::TempDir dir;
    test::ServeProcess s({"--db", "sqlite:" + (dir / "lb.db").string(), "--workers", "2"});
    ASSERT_TRUE(s.up());
    const std::string run1 = recordedRun(1), run2 = recordedRun(2);

    Reply first = post(s, run1, {{"X-Name", "Ana"}});
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(first.body["verified"], true);
    // The time is what the server's own replay gives, to the frame: the runner's own figure.
    EXPECT_EQ(first.body["time"].get<double>(), runnerTime(run1));
    EXPECT_EQ(first.body["rank"], 1);
    EXPECT_TRUE(first.body["reason"].is_null());
    ASSERT_TRUE(first.body["player"].is_string() && first.body["token"].is_string());

    // Same player, another seed; a second player on seed 1.
    Reply second = post(s, run2, as(first.body));
    ASSERT_EQ(second.status, 200) << second.text;
    EXPECT_FALSE(second.body.contains("token")) << "a token is handed out once";
    Reply other = post(s, variant(run1, 7), {{"X-Name", "Bo"}});
    ASSERT_EQ(other.status, 200) << other.text;
    EXPECT_EQ(other.body["rank"], 2) << "the same time, later: behind";

    Reply board = get(s, "/api/leaderboard?scene=demo_countDown&seed=1");
    ASSERT_EQ(board.status, 200);
    ASSERT_EQ(board.body["entries"].size(), 2u);
    EXPECT_EQ(board.body["entries"][0]["name"], "Ana");
    EXPECT_EQ(board.body["entries"][0]["id"], first.body["id"]);
    EXPECT_EQ(board.body["entries"][1]["name"], "Bo");
    // Across seeds a player appears once, with their best.
    Reply any = get(s, "/api/leaderboard?scene=demo_countDown&limit=5");
    ASSERT_EQ(any.body["entries"].size(), 2u);

    Reply ghost = get(s, "/api/runs/" + std::to_string(first.body["id"].get<int64_t>()) + "/replay");
    EXPECT_EQ(ghost.status, 200);
    EXPECT_EQ(ghost.text, run1);

    // An altered run is verified for what it is, not for what it was: no throttle, no finish.
    std::string idle = run1;
    for (size_t at; (at = idle.find("UpArrow")) != std::string::npos;) idle.replace(at, 7, "Space");
    Reply altered = post(s, test::resealed(idle), as(first.body));
    ASSERT_EQ(altered.status, 200) << altered.text;
    EXPECT_EQ(altered.body["verified"], true);
    EXPECT_TRUE(altered.body["rank"].is_null());
    EXPECT_NE(altered.body.value("reason", "").find("not on the leaderboard"), std::string::npos) << altered.text;
}

TEST(Serve, BadSubmissionsGetAReasonAndLeaveNothing) {
    test::TempDir dir;
    test::ServeProcess s({"--db", "sqlite:" + (dir / "lb.db").string(), "--workers", "1", "--max-replay-bytes",
                          "200000", "--max-frames", "4000", "--per-minute", "3"});
    ASSERT_TRUE(s.up());
    const std::string run = recordedRun(1);
    std::string noContent = run, otherContent = run, tooLong = run;
    noContent.erase(noContent.find("content "), noContent.find('\n', noContent.find("content ")) + 1 - noContent.find("content "));
    otherContent.replace(otherContent.find("content ") + 8, 16, "0123456789abcdef");
    tooLong.replace(tooLong.find("frames ") + 7, tooLong.find('\n', tooLong.find("frames ")) - tooLong.find("frames ") - 7, "9000");
    const httplib::Headers stranger{{"X-Player", std::string(32, 'a')}, {"X-Token", std::string(32, 'b')}};

    struct Case {
        const char* what;
        std::string body;
        httplib::Headers headers;
        int status;
        const char* reason;
    } cases[] = {
        {"empty", "", {}, 400, "empty"},
        {"truncated", run.substr(0, run.size() / 2 - 3), {}, 400, "cannot be read"},
        {"not text", run + std::string("\x01\xff", 2), {}, 400, "not text"},
        {"oversized", run + std::string(200000, '\n'), {}, 413, "bytes"},
        {"longer than taken", test::resealed(tooLong), {}, 400, "at most 4000"},
        {"other content", test::resealed(otherContent), {}, 409, "other content"},
        {"no content named", test::resealed(noContent), {}, 409, "other content"},
        {"altered", otherContent, {}, 400, "checksum"},
        {"unknown player", run, stranger, 401, "unknown player or wrong token"},
        {"token without player", run, {{"X-Token", std::string(32, 'b')}}, 400, "both"},
        {"name too long", run, {{"X-Name", std::string(21, 'x')}}, 400, "1 to 20"},
        {"name with markup", run, {{"X-Name", "<b>me</b>"}}, 400, "letters, digits"},
        {"name beyond ASCII", run, {{"X-Name", "caf\xc3\xa9"}}, 400, "letters, digits"},
    };
    for (auto& c : cases) {
        Reply r = post(s, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text;
        ASSERT_TRUE(r.body.is_object()) << c.what << ": " << r.text;
        EXPECT_NE(r.body.value("reason", "").find(c.reason), std::string::npos) << c.what << ": " << r.text;
        EXPECT_FALSE(r.body.contains("player")) << c.what << ": no player made for a refused submission";
    }
    EXPECT_EQ(get(s, "/api/runs/1").status, 404) << "nothing stored";

    Reply ok = post(s, run);
    ASSERT_EQ(ok.status, 200) << ok.text;
    EXPECT_EQ(ok.body["id"], 1);
    Reply wrongToken = post(s, variant(run, 1), {{"X-Player", ok.body["player"]}, {"X-Token", std::string(32, 'c')}});
    EXPECT_EQ(wrongToken.status, 401) << wrongToken.text;
    Reply repeated = post(s, run, as(ok.body));
    EXPECT_EQ(repeated.status, 409);
    EXPECT_NE(repeated.body.value("reason", "").find("submitted before, as run 1"), std::string::npos);
    // A flood: three a minute are taken, the fourth is turned away.
    EXPECT_EQ(post(s, variant(run, 2), as(ok.body)).status, 200);
    EXPECT_EQ(post(s, variant(run, 3), as(ok.body)).status, 200);
    Reply flood = post(s, variant(run, 4), as(ok.body));
    EXPECT_EQ(flood.status, 429);
    EXPECT_NE(flood.body.value("reason", "").find("a minute"), std::string::npos);
    EXPECT_EQ(get(s, "/api/runs/4").status, 404);

    struct Read {
        std::string path;
        int status;
        const char* reason;
    } reads[] = {
        {"/api/leaderboard", 400, "scene"},
        {"/api/leaderboard?scene=a%27b", 400, "scene"},
        {"/api/leaderboard?scene=demo_countDown&seed=-1", 400, "seed"},
        {"/api/leaderboard?scene=demo_countDown&limit=1000", 400, "limit"},
        {"/api/runs/abc/replay", 400, "run id"},
        {"/api/runs/99/replay", 404, "no verified run"},
        {"/elsewhere", 404, "no such resource"},
    };
    for (auto& r : reads) {
        Reply g = get(s, r.path);
        EXPECT_EQ(g.status, r.status) << r.path << ": " << g.text;
        EXPECT_NE(g.body.value("reason", "").find(r.reason), std::string::npos) << r.path << ": " << g.text;
    }
}

class Restart : public testing::TestWithParam<const char*> {};

TEST_P(Restart, AServerKilledOutrightLosesNoAcknowledgedRunAndVerifiesNoneTwice) {
    test::TempDir dir;
    std::unique_ptr<test::PgServer> pg;
    std::string db = "sqlite:" + (dir / "lb.db").string();
    if (std::string(GetParam()) == "postgresql") {
        pg = std::make_unique<test::PgServer>();
        ASSERT_TRUE(pg->running()) << pg->error();
        db = pg->address();
    }
    const std::vector<std::string> args{"--db", db, "--workers", "2", "--wait", "0", "--per-minute", "1000"};
    const std::string run = recordedRun(1);
    std::vector<int64_t> acknowledged;
    {
        auto s = std::make_unique<test::ServeProcess>(args);
        ASSERT_TRUE(s->up());
        Reply first = post(*s, run);
        ASSERT_TRUE(first.status == 200 || first.status == 202) << first.text;
        acknowledged.push_back(first.body["id"]);
        const auto who = as(first.body);
        std::atomic<bool> killed{false};
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            s->kill9();
            killed = true;
        });
        for (int i = 1; i < 400 && !killed; ++i) {
            Reply r = post(*s, variant(run, i), who);
            if (r.status == 200 || r.status == 202) acknowledged.push_back(r.body["id"]);
        }
        killer.join();
    }
    ASSERT_GT(acknowledged.size(), 3u);
    test::ServeProcess again(args);
    ASSERT_TRUE(again.up());
    // Every acknowledged run is there and gets verified, within a bounded wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int64_t id : acknowledged) {
        Reply r;
        do {
            r = get(again, "/api/runs/" + std::to_string(id));
            if (r.status == 200 && r.body["state"] == "done") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        ASSERT_EQ(r.status, 200) << "run " << id << ": " << r.text;
        EXPECT_EQ(r.body["state"], "done") << "run " << id;
        EXPECT_EQ(r.body["verified"], true) << "run " << id << ": " << r.text;
    }
    again.stop();
    Store store(openDb(db));
    std::set<std::string> hashes;
    auto rows = store.db().exec("SELECT replay_hash, state, attempts FROM runs");
    for (auto& row : rows) {
        EXPECT_TRUE(hashes.insert(asText(row[0])).second) << "a run stored twice";
        EXPECT_EQ(asText(row[1]), "done");
        EXPECT_LE(asInt(row[2]), 2) << "claimed again only when its verifier died with the server";
    }
    // At most the one in flight when the server died was stored without its answer reaching us.
    EXPECT_GE(rows.size(), acknowledged.size());
    EXPECT_LE(rows.size(), acknowledged.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, Restart, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace rv::board
