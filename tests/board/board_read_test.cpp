// Reading boards from a real `rovantis serve` on loopback, which keeps each board's answer in
// memory: a verdict the server has given is on every board it answers afterwards, a run verified
// behind its back (another process on the same file) reaches the boards by itself, and every
// connection open at once is served, however many there are.
#include <arpa/inet.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/server/board_cache.h"
#include "board/server/store.h"
#include "board_fixture.h"
#include "pg_server.h"
#include "serve_process.h"

namespace rv::board {
namespace {

using Json = nlohmann::json;
using test::recordedRun;
using test::variant;

Json getJson(const test::ServeProcess& s, const std::string& path, int* status = nullptr) {
    httplib::Client c("127.0.0.1", s.port());
    auto r = c.Get(path);
    if (status) *status = r ? r->status : 0;
    return r ? Json::parse(r->body, nullptr, false) : Json();
}

Json postRun(const test::ServeProcess& s, const std::string& body, const httplib::Headers& h, int* status) {
    httplib::Client c("127.0.0.1", s.port());
    c.set_read_timeout(30, 0);
    auto r = c.Post("/api/runs", h, body, "text/plain");
    *status = r ? r->status : 0;
    return r ? Json::parse(r->body, nullptr, false) : Json();
}

bool onBoard(const Json& board, int64_t id, const std::string& name) {
    if (!board.is_object() || !board.contains("entries")) return false;
    for (auto& e : board["entries"])
        if (e["id"] == id) return e["name"] == name;
    return false;
}

class BoardReadBackends : public testing::TestWithParam<const char*> {};

TEST_P(BoardReadBackends, EveryVerdictGivenIsOnTheBoardsReadAfterIt) {
    test::TempDir dir;
    std::unique_ptr<test::PgServer> pg;
    std::string db = "sqlite:" + (dir / "lb.db").string();
    if (std::string(GetParam()) == "postgresql") {
        pg = std::make_unique<test::PgServer>();
        ASSERT_TRUE(pg->running()) << pg->error();
        db = pg->address();
    }
    test::ServeProcess s({"--db", db, "--workers", "2", "--per-minute", "100"});
    ASSERT_TRUE(s.up());
    const std::string run = recordedRun(1);
    const std::vector<std::string> boards{"/api/leaderboard?scene=demo_countDown&seed=1",
                                          "/api/leaderboard?scene=demo_countDown&limit=20"};
    // Both boards are kept before anything is on them.
    for (auto& b : boards) EXPECT_TRUE(getJson(s, b)["entries"].empty());
    Json firstPlayer;
    for (int n = 1; n <= 5; ++n) {
        int status = 0;
        const std::string name = "driver " + std::to_string(n);
        Json v = postRun(s, variant(run, n), {{"X-Name", name}}, &status);
        ASSERT_EQ(status, 200) << v.dump();
        if (n == 1) firstPlayer = v;
        for (auto& b : boards) {
            Json board = getJson(s, b);
            EXPECT_EQ(board["entries"].size(), size_t(n)) << b << " after " << n << " verdicts: " << board.dump();
            EXPECT_TRUE(onBoard(board, v["id"], name)) << b << ": run " << v["id"] << " missing: " << board.dump();
        }
    }
    // A new name, with a run that beats nothing: the name changes on the boards at once.
    int status = 0;
    Json renamed = postRun(s, variant(run, 99),
                           {{"X-Player", firstPlayer["player"]}, {"X-Token", firstPlayer["token"]}, {"X-Name", "Ana"}},
                           &status);
    ASSERT_EQ(status, 200) << renamed.dump();
    for (auto& b : boards)
        EXPECT_TRUE(onBoard(getJson(s, b), firstPlayer["id"], "Ana")) << b << ": " << getJson(s, b).dump();
}

INSTANTIATE_TEST_SUITE_P(Backends, BoardReadBackends, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(BoardRead, ARunVerifiedElsewhereReachesTheBoardsByItself) {
    test::TempDir dir;
    const std::string db = "sqlite:" + (dir / "lb.db").string();
    test::ServeProcess s({"--db", db, "--workers", "0"});
    ASSERT_TRUE(s.up());
    const std::string path = "/api/leaderboard?scene=demo_countDown&seed=3";
    ASSERT_TRUE(getJson(s, path)["entries"].empty());
    // Another process verifies a run on the same file; nobody asks this server about it.
    Store other(openDb(db));
    other.addPlayer({"p1", "Elsewhere", "h"}, 0);
    const int64_t id = other.addRun({"p1", "demo_countDown", "c", "r", "hash1", 3, 100, 0});
    ASSERT_TRUE(other.claim("tag", 0, 60));
    Result r;
    r.verified = r.ranked = true;
    r.time = 41.5;
    r.outcome = "WIN !";
    ASSERT_TRUE(other.finish(id, "tag", r, 1));
    Json board;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until && !onBoard(board, id, "Elsewhere");) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        board = getJson(s, path);
    }
    EXPECT_TRUE(onBoard(board, id, "Elsewhere")) << board.dump();
}

TEST(BoardRead, ABoardAnswerIsKeptOnlyUnderTheCounterItWasReadUnder) {
    BoardCache cache(2);
    cache.keep("a", 3, "three");
    EXPECT_EQ(*cache.find("a", 3), "three");
    EXPECT_EQ(cache.find("a", 4), nullptr) << "the counter rose: read again";
    // A slower read under an older counter does not replace a newer answer.
    cache.keep("a", 5, "five");
    cache.keep("a", 4, "four");
    EXPECT_EQ(*cache.find("a", 5), "five");
    // Bounded: a client asking for every seed there is cannot grow it without end.
    for (int i = 0; i < 10; ++i) cache.keep("seed" + std::to_string(i), 1, "x");
    EXPECT_LE(cache.size(), 2u);

    BoardVersions versions;
    EXPECT_EQ(versions.of("demo_countDown"), 0);
    versions.take({{"demo_countDown", 7}, {"track", 2}});
    versions.take({{"demo_countDown", 6}});  // a reading that began earlier, in late
    EXPECT_EQ(versions.of("demo_countDown"), 7);
    EXPECT_EQ(versions.of("track"), 2);
}

// A keep-alive connection holds a server thread for as long as it is open: more clients than the
// threads started with must all be answered, not wait for others to leave.
TEST(BoardRead, EveryConnectionOpenAtOnceIsServed) {
    test::TempDir dir;
    test::ServeProcess s({"--db", "sqlite:" + (dir / "lb.db").string(), "--workers", "0"});
    ASSERT_TRUE(s.up());
    constexpr int kClients = 320;
    std::vector<int> fds;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(s.port()));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    for (int i = 0; i < kClients; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "client " << i;
        fds.push_back(fd);
    }
    const std::string request =
        "GET /api/leaderboard?scene=demo_countDown HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
    // Twice on every connection: the second time each is still open and still served.
    for (int round = 0; round < 2; ++round) {
        for (int fd : fds) ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        int answered = 0;
        // All within the server's keep-alive time (10 s): a client left waiting for another to
        // leave would be answered only after that.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        for (int fd : fds) {
            std::string in;
            while (in.find("\r\n\r\n") == std::string::npos || in.find("\"entries\"") == std::string::npos) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                pollfd p{fd, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
                char buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, size_t(n));
            }
            if (in.rfind("HTTP/1.1 200", 0) == 0 && in.find("\"entries\"") != std::string::npos) ++answered;
        }
        EXPECT_EQ(answered, kClients) << "round " << round;
    }
    for (int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace rv::board
