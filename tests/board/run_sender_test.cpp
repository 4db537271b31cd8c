// The game's background sender: runs kept until a server takes them (and sent once), the rank and
// the best runs read back for the result screen, retries spaced out and bounded, and a frame
// thread that never waits for the network.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/run_sender.h"
#include "board_fixture.h"
#include "serve_process.h"

namespace rv::board {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a folder that does not exist yet count as 0 instead of throwing.
// The directory is only walked once it is known to be there, and `{}` is the end iterator.
size_t unsentFiles(const test::TempDir& prefs) {
    std::error_code ec;
    if (!fs::is_directory(prefs / "unsent", ec)) return 0;
    return size_t(std::distance(fs::directory_iterator(prefs / "unsent"), {}));
}

// Requests held until the test answers them, on a clock the test moves.
struct HeldTransport : AsyncTransport {
    // A request together with the callback that must be run to deliver its answer. Until then the
    // sender sees the request as still on its way.
    struct Held {
        Request r;
        Done done;
    };
    // Oldest first: send() appends at the back and answer() takes from the front, so requests are
    // answered in the order they were made.
    std::deque<Held> held;
    // Every request ever made, answered or not, whereas `held` has only the open ones. The retry
    // test reads its bound from this.
    int sent = 0;
    void send(const Request& r, Done done) override {
        ++sent;
        held.push_back({r, std::move(done)});
    }
    // Answers the oldest open request and returns it, so a test can check what was asked. The
    // entry is moved out and popped before the callback runs, so a callback that sends again finds
    // the queue already in order.
    Request answer(int status, const std::string& body, const std::string& reason = "") {
        EXPECT_FALSE(held.empty());
        Held h = std::move(held.front());
        held.pop_front();
        h.done({status, body, reason});
        return h.r;
    }
};

// Member order matters: the sender is built from the folder, the transport and the clock, so they
// are declared before it and outlive it. The clock lambda holds `this`, so a Rig has to stay where
// it was made.
struct Rig {
    test::TempDir prefs;
    HeldTransport t;
    double clock = 100;
    RunSender sender;
    explicit Rig(SenderSettings s = {})
        : sender(settings(std::move(s)), t, [this] { return clock; }) {}
    // Overrides only the server and the folder; a test's own retry or cap settings pass through.
    // It runs inside the constructor's initialiser list, which works because `prefs` is already
    // built by then.
    SenderSettings settings(SenderSettings s) {
        s.server = "http://127.0.0.1:1";
        s.prefsFolder = prefs.path();
        return s;
    }
};

// The seed 7 comes back in the address of the board request, as `&seed=7`.
DriveToSend drive(const std::string& replay = "replay 1\n") {
    return {"demo_countDown", 7, replay};
}

// The answer to a first run: besides the rank it carries a new player and token, which the sender
// must save and use from then on.
const char* kRanked = R"({"id": 12, "verified": true, "time": 44.5, "rank": 3, "reason": null, "player": "0123456789abcdef0123456789abcdef", "token": "fedcba9876543210fedcba9876543210"})";
const char* kBoard = R"({"entries": [{"rank": 1, "name": "Ana", "time": 40.1, "id": 4}, {"rank": 2, "name": "Bo", "time": 41, "id": 9}]})";

TEST(RunSender, ARankedRunLeavesNothingKeptAndBringsTheBoard) {
    Rig rig;
    rig.sender.add(drive());
    EXPECT_EQ(unsentFiles(rig.prefs), 1u) << "kept before it is sent";
    rig.sender.pump();
    // The second pump comes while the first request is still open and must not start another.
    rig.sender.pump();
    ASSERT_EQ(rig.t.held.size(), 1u) << "one request at a time";
    EXPECT_EQ(rig.sender.status().state, DriveStatus::Sending);
    Request r = rig.t.answer(200, kRanked);
    EXPECT_TRUE(r.post);
    EXPECT_EQ(r.url, "http://127.0.0.1:1/api/runs");
    EXPECT_EQ(r.body, "replay 1\n");
    EXPECT_EQ(rig.sender.status().state, DriveStatus::Ranked);
    EXPECT_EQ(rig.sender.status().line(), "rank 3");
    EXPECT_EQ(unsentFiles(rig.prefs), 0u);
    // The identity is written to disk as soon as the ranked answer is in, before the board is
    // asked for.
    EXPECT_NE(rig.prefs.read("leaderboard.txt").find("player=0123456789abcdef"), std::string::npos);

    // The board is a request of its own, made by the next pump after the rank is known. Status has
    // the rank before `boardKnown` turns true.
    rig.sender.pump();
    Request b = rig.t.answer(200, kBoard);
    EXPECT_EQ(b.url, "http://127.0.0.1:1/api/leaderboard?scene=demo_countDown&limit=5&seed=7");
    ASSERT_TRUE(rig.sender.status().boardKnown);
    ASSERT_EQ(rig.sender.status().top.size(), 2u);
    EXPECT_EQ(rig.sender.status().top[1].name, "Bo");

    // The next run goes out as the player the server made.
    rig.sender.add(drive("replay 2\n"));
    rig.sender.pump();
    ASSERT_EQ(rig.t.held.size(), 1u);
    EXPECT_EQ(rig.t.held.front().r.headers.at("X-Player"), "0123456789abcdef0123456789abcdef");
}

TEST(RunSender, WhatEachAnswerMeansForTheKeptRun) {
    // `kept` says whether the run stays on disk for another try, and `line` is a part of the
    // status text, not the whole. Status 0 stands for no HTTP answer. Along with 503 and 429 it
    // says nothing about the run itself, so the run is kept; the other answers settle its fate and
    // the file goes.
    struct Case {
        int status;
        const char* body;
        DriveStatus::State state;
        bool kept;
        const char* line;
    } cases[] = {
        {0, "", DriveStatus::Waiting, true, "leaderboard offline, will send later"},
        {503, R"({"reason": "the verification queue is full"})", DriveStatus::Waiting, true, "leaderboard offline"},
        {429, R"({"reason": "at most 10 submissions a minute"})", DriveStatus::Waiting, true, "leaderboard offline"},
        {422, R"({"id": 3, "verified": false, "reason": "verification took more than 5 s of CPU"})",
         DriveStatus::Refused, false, "not verified: verification took more"},
        {409, R"({"reason": "other content: the replay was made with content 1"})", DriveStatus::Refused, false,
         "not verified: other content"},
        {409, R"({"reason": "this replay was submitted before, as run 4"})", DriveStatus::Refused, false,
         "submitted before"},
        {200, R"({"id": 5, "verified": true, "rank": null, "reason": "the run ended with FAILED !: not on the leaderboard"})",
         DriveStatus::Unranked, false, "FAILED !"},
        {202, R"({"id": 6, "verified": null})", DriveStatus::Unranked, false, "still checking"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // A fresh folder and sender for each case, so a run kept by one is not counted in the
        // next.
        Rig rig;
        rig.sender.add(drive());
        rig.sender.pump();
        // Each case gets the same transport reason. Where the body has a reason of its own, as in
        // the 422 and 409 cases, that is the one the status line must show.
        rig.t.answer(c.status, c.body, "cannot reach 127.0.0.1:1 (Connection)");
        EXPECT_EQ(rig.sender.status().state, c.state);
        EXPECT_NE(rig.sender.status().line().find(c.line), std::string::npos) << rig.sender.status().line();
        EXPECT_EQ(unsentFiles(rig.prefs), c.kept ? 1u : 0u);
        // The queue in memory and the files on disk must agree.
        EXPECT_EQ(rig.sender.waiting(), c.kept ? 1u : 0u);
    }
}

TEST(RunSender, RetriesBackOffAndStopUntilTheNextDrive) {
    SenderSettings s;
    s.firstRetry = 2;
    s.maxRetry = 10;
    s.triesPerDrive = 5;
    Rig rig(s);
    rig.sender.add(drive());
    std::vector<double> waits;
    // Twenty rounds is only a stop for a sender that never gives up; the loop is meant to leave
    // early, at the fifth failure, when no next try is due.
    for (int i = 0; i < 20; ++i) {
        rig.sender.pump();
        if (rig.t.held.empty()) break;
        rig.t.answer(0, "", "cannot reach");
        auto due = rig.sender.nextDue();
        if (!due) break;
        // Measured from the moment of failure, since the clock stands still between the answer and
        // this line.
        waits.push_back(*due - rig.clock);
        rig.sender.pump();
        EXPECT_TRUE(rig.t.held.empty()) << "not before it is due";
        // Set to exactly the due time, so a try must go out at that instant and not only after it.
        rig.clock = *due;
    }
    EXPECT_EQ(rig.t.sent, 5) << "bounded by triesPerDrive";
    // The wait doubles from firstRetry: 2, 4, 8, and then 16 is cut to maxRetry, 10. Five tries
    // have only four waits between them.
    EXPECT_EQ(waits, (std::vector<double>{2, 4, 8, 10}));
    // Time alone does not restart the tries, however much of it passes.
    rig.clock += 1000;
    rig.sender.pump();
    EXPECT_TRUE(rig.t.held.empty()) << "given up until a new drive";
    EXPECT_EQ(rig.sender.status().state, DriveStatus::Waiting);

    // A new drive: the old one goes first, then the new one, each once.
    rig.sender.add(drive("replay 2\n"));
    // Adding a drive makes the old run due again at once, without moving the clock.
    rig.sender.pump();
    ASSERT_EQ(rig.t.held.size(), 1u);
    EXPECT_EQ(rig.t.answer(200, kRanked).body, "replay 1\n");
    // The second run goes out right after the first is ranked, with no board request in between.
    rig.sender.pump();
    EXPECT_EQ(rig.t.answer(200, kRanked).body, "replay 2\n");
    EXPECT_EQ(unsentFiles(rig.prefs), 0u);
}

TEST(RunSender, TheKeptRunsHaveACap) {
    SenderSettings s;
    s.maxKept = 2;
    Rig rig(s);
    // Nothing is pumped, so no run can leave and make room: the third finds both places taken, and
    // the status is that of this latest drive.
    for (int i = 0; i < 3; ++i) rig.sender.add(drive("replay " + std::to_string(i) + "\n"));
    EXPECT_EQ(unsentFiles(rig.prefs), 2u);
    EXPECT_EQ(rig.sender.status().state, DriveStatus::NotKept);
    EXPECT_NE(rig.sender.status().line().find("not kept"), std::string::npos);
}

TEST(RunSender, ADamagedIdentityFileIsNeverWrittenOver) {
    test::TempDir prefs;
    prefs.write("leaderboard.txt", "player=zz\n");
    HeldTransport t;
    SenderSettings s;
    s.server = "http://127.0.0.1:1";
    s.prefsFolder = prefs.path();
    RunSender sender(s, t, [] { return 0.0; });
    // The damage is found when the sender is built, before any drive or pump.
    auto problems = sender.takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("leaderboard.txt: damaged"), std::string::npos) << problems[0];
    sender.add(drive());
    sender.pump();
    // Without a readable identity the run still goes out, but as a new player's.
    EXPECT_EQ(t.held.front().r.headers.count("X-Player"), 0u);
    t.answer(200, kRanked);
    // The ranked answer brought a new player and token, yet the old text must survive, as it may
    // be the only trace of the player's identity.
    EXPECT_EQ(prefs.read("leaderboard.txt"), "player=zz\n");
}

TEST(RunSender, AFetchedReplayOrWhyNot) {
    Rig rig;
    rig.sender.fetchReplay(42);
    rig.sender.pump();
    EXPECT_EQ(rig.t.answer(200, "replay text").url, "http://127.0.0.1:1/api/runs/42/replay");
    // `done` means the request is over, well or badly; whether `replay` has a value tells which.
    EXPECT_TRUE(rig.sender.fetched().done);
    EXPECT_EQ(rig.sender.fetched().replay.value_or(""), "replay text");

    rig.sender.fetchReplay(43);
    rig.sender.pump();
    rig.t.answer(404, R"({"error": 404, "reason": "no run 43"})");
    EXPECT_TRUE(rig.sender.fetched().done);
    EXPECT_FALSE(rig.sender.fetched().replay);
    // Taken from the JSON body of the 404, so the player reads the server's own words.
    EXPECT_EQ(rig.sender.fetched().reason, "no run 43");
}

// Waits (bounded) until `ok` holds, polling as a frame loop would.
template <class F>
bool within(double seconds, F ok) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return ok();
}

// Counts by asking for ids 1 to 10 in turn, which is enough for the two runs the test makes.
int runsOn(const test::ServeProcess& s) {
    httplib::Client c("127.0.0.1", s.port());
    int n = 0;
    for (int id = 1; id <= 10; ++id)
        if (auto r = c.Get("/api/runs/" + std::to_string(id)); r && r->status == 200) ++n;
    return n;
}

TEST(BackgroundSender, ARunKeptWhileTheServerIsDownGoesOutOnceWhenItIsBack) {
    test::TempDir dir, prefs;
    const std::string db = "sqlite:" + (dir / "lb.db").string();
    const std::string replay = test::recordedRun(3);
    std::string url;
    {
        test::ServeProcess gone({"--db", db, "--workers", "0"});
        ASSERT_TRUE(gone.up());
        url = gone.url();
    }
    SenderSettings s;
    s.server = url;
    s.prefsFolder = prefs.path();
    {
        BackgroundSender down(s, 5);
        down.add({"demo_countDown", 3, replay});
        ASSERT_TRUE(within(30, [&] { return down.status().state == DriveStatus::Waiting; }))
            << down.status().line();
        EXPECT_EQ(down.status().line(), "leaderboard offline, will send later");
    }
    ASSERT_EQ(unsentFiles(prefs), 1u);

    // Back on the same port, with the same store: the next start sends it.
    test::ServeProcess back({"--db", db, "--workers", "1", "--listen", url.substr(7)});
    ASSERT_TRUE(back.up());
    // The first start sends the kept run; the second finds the folder already empty.
    for (int start = 0; start < 2; ++start) {
        BackgroundSender again(s, 30);
        ASSERT_TRUE(within(60, [&] { return unsentFiles(prefs) == 0; })) << "start " << start;
    }
    EXPECT_EQ(runsOn(back), 1) << "sent once, never twice";
    EXPECT_NE(prefs.read("leaderboard.txt").find("token="), std::string::npos);

    // A drive of this start: its rank, then its scene's board for its seed.
    BackgroundSender live(s, 30);
    // The same drive as a different text, because a replay already submitted is refused.
    live.add({"demo_countDown", 3, test::variant(replay, 9)});
    // Waits for the board and not just the rank, since the board is asked for later.
    ASSERT_TRUE(within(60, [&] { return live.status().boardKnown; })) << live.status().line();
    DriveStatus st = live.status();
    EXPECT_EQ(st.state, DriveStatus::Ranked) << st.line();
    EXPECT_EQ(st.rank.value_or(0), 1) << "one player, whose best it is";
    // Two runs are stored but the board has one entry, as both belong to the same player.
    ASSERT_EQ(st.top.size(), 1u);
    EXPECT_EQ(runsOn(back), 2);
}

// A transport that holds every request until the test lets it go (or 30 s pass).
struct StuckTransport : Transport {
    // Guards `released`, which the test's thread sets and the sending thread waits on. `calls` is
    // atomic so it can be read without this lock.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};
    HttpAnswer wait() {
        ++calls;
        std::unique_lock lock(m);
        // The predicate covers a release that comes before the wait as well as spurious wake-ups.
        // The time limit keeps a failed test from hanging for good.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        return {0, "", "released"};
    }
    HttpAnswer get(const std::string&) override { return wait(); }
    HttpAnswer post(const std::string&, const std::map<std::string, std::string>&, const std::string&) override {
        return wait();
    }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

TEST(BackgroundSender, TheFrameThreadNeverWaitsForTheNetwork) {
    test::TempDir prefs;
    auto owned = std::make_unique<StuckTransport>();
    // Taken before ownership moves to the sender; valid only while the sender lives.
    StuckTransport* stuck = owned.get();
    SenderSettings s;
    s.server = "http://127.0.0.1:1";
    s.prefsFolder = prefs.path();
    BackgroundSender sender(s, std::move(owned));
    sender.add({"demo_countDown", 1, "replay 1\n"});
    // Makes sure the request is really hanging before the frames begin, or they would prove
    // nothing.
    ASSERT_TRUE(within(30, [&] { return stuck->calls.load() == 1; }));
    // A thousand frames while the request hangs: each hands over, polls and reads at once.
    for (int frame = 0; frame < 1000; ++frame) {
        if (frame % 100 == 0) sender.add({"demo_countDown", 1, "replay " + std::to_string(frame) + "\n"});
        if (frame % 250 == 0) sender.fetchReplay(frame);
        sender.poll();
        (void)sender.status();
        (void)sender.fetched();
    }
    {
        std::lock_guard lock(stuck->m);
        EXPECT_FALSE(stuck->released) << "the frames ran while the request was still hanging";
    }
    // Ten more drives and four fetches were handed over meanwhile, and none of them started a
    // second request.
    EXPECT_EQ(stuck->calls.load(), 1);
    EXPECT_EQ(sender.status().state, DriveStatus::Sending);
    // Lets the held request return now instead of sitting out the rest of its 30 seconds.
    stuck->release();
}

// The game in a browser asks from its page's origin: the server lets it, for the API's requests.
TEST(BackgroundSender, ABrowserPageMayAskTheServer) {
    test::TempDir dir;
    test::ServeProcess s({"--db", "sqlite:" + (dir / "lb.db").string(), "--workers", "0"});
    ASSERT_TRUE(s.up());
    httplib::Client c("127.0.0.1", s.port());
    // A browser sends this OPTIONS request by itself before a cross-origin POST with custom
    // headers, and sends the POST only if the answer allows them.
    httplib::Headers asking{{"Origin", "http://127.0.0.1:8080"},
                            {"Access-Control-Request-Method", "POST"},
                            {"Access-Control-Request-Headers", "x-player, x-token, x-name"}};
    auto pre = c.Options("/api/runs", asking);
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("X-Token"), std::string::npos);
    // A plain GET needs no such question first, but its answer must carry the origin header too,
    // or the browser keeps the body from the page.
    auto board = c.Get("/api/leaderboard?scene=demo_countDown", {{"Origin", "http://127.0.0.1:8080"}});
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    EXPECT_EQ(board->get_header_value("Access-Control-Allow-Origin"), "*");
}

}  // namespace
}  // namespace rv::board
