// The leaderboard's store on a real SQLite file and a real PostgreSQL server, with the same tests:
// the board's order, the queue's claims and leases, statements that cannot be steered by what
// they carry, and what is still there after the store is opened again.
#include "board/server/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "pg_server.h"
#include "temp_dir.h"

namespace rv::board {
namespace {

class StoreTest : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "sqlite") {
            address_ = "sqlite:" + (dir_ / "board.db").string();
        } else {
            pg_ = std::make_unique<test::PgServer>();
            ASSERT_TRUE(pg_->running()) << pg_->error();
            address_ = pg_->address();
        }
        store_ = open();
        store_->migrate();
    }
    std::unique_ptr<Store> open() { return std::make_unique<Store>(openDb(address_)); }

    // A player and one run of theirs, verified with `time` (ranked when `finish`).
    int64_t addFinished(const std::string& player, double time, bool finish = true, int64_t seed = 1,
                        const std::string& scene = "demo_countDown") {
        if (!store_->player(player)) store_->addPlayer({player, "name " + player, "hash"}, 0);
        int64_t id = store_->addRun({player, scene, "c0", "replay", "h" + std::to_string(++n_), seed, 100, 0});
        auto job = store_->claim("tag", 0, 60);
        EXPECT_TRUE(job && job->id == id);
        Result r;
        r.verified = true;
        r.ranked = finish;
        r.time = time;
        r.outcome = finish ? "WIN !" : "FAILED !";
        EXPECT_TRUE(store_->finish(id, "tag", r, 1));
        return id;
    }

    test::TempDir dir_;
    std::unique_ptr<test::PgServer> pg_;
    std::string address_;
    std::unique_ptr<Store> store_;
    int n_ = 0;
};

TEST_P(StoreTest, BoardListsEachPlayersBestFinishBestFirst) {
    addFinished("a", 50);
    int64_t aBest = addFinished("a", 40);
    int64_t b = addFinished("b", 45);
    addFinished("c", 30, false);  // no finish: not on the board
    int64_t tieEarlier = addFinished("d", 45);
    (void)tieEarlier;
    addFinished("e", 20, true, 2);  // another seed

    auto all = store_->leaderboard("demo_countDown", 1, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, aBest);
    EXPECT_EQ(all[0].rank, 1);
    EXPECT_EQ(all[0].name, "name a");
    EXPECT_DOUBLE_EQ(all[0].time, 40);
    // The same time: the earlier run ranks first.
    EXPECT_EQ(all[1].id, b);
    EXPECT_EQ(all[2].name, "name d");

    auto anySeed = store_->leaderboard("demo_countDown", std::nullopt, 10);
    ASSERT_EQ(anySeed.size(), 4u);
    EXPECT_EQ(anySeed[0].name, "name e");
    EXPECT_EQ(store_->leaderboard("demo_countDown", 1, 2).size(), 2u);
    EXPECT_TRUE(store_->leaderboard("VrekLevel1", std::nullopt, 10).empty());

    auto rec = store_->run(b);
    ASSERT_TRUE(rec);
    EXPECT_EQ(store_->rank(*rec), 2);
}

// A server keeps a board's answer while the scene's counter stands: it must rise with every change
// a board shows, on the scene it shows on, and a change no board shows may leave it.
TEST_P(StoreTest, BoardCounterRisesWithEveryChangeABoardShows) {
    auto counter = [&] { return store_->boardVersion("demo_countDown"); };
    EXPECT_EQ(counter(), 0);
    addFinished("a", 50);
    const int64_t first = counter();
    EXPECT_GT(first, 0) << "a first finish";
    addFinished("a", 40);
    const int64_t better = counter();
    EXPECT_GT(better, first) << "a better best";
    addFinished("a", 45);
    addFinished("a", 30, false);
    EXPECT_EQ(counter(), better) << "a slower finish and a run that did not finish change no board";
    addFinished("b", 40, true, 2);
    const int64_t otherSeed = counter();
    EXPECT_GT(otherSeed, better) << "a new player on another seed is on the all-seeds board";
    addFinished("c", 35, true, 1, "VrekLevel1");
    EXPECT_EQ(counter(), otherSeed) << "another scene's run";
    EXPECT_GT(store_->boardVersion("VrekLevel1"), 0);
    {
        Transaction tx(store_->db(), true);
        store_->renamePlayer("a", "Ana");
        tx.commit();
    }
    EXPECT_GT(counter(), otherSeed) << "a name on the board changed";
    EXPECT_EQ(store_->boardVersion("VrekLevel1"), 1) << "a is not on that board";
    // All counters at once, as the server reads them; read through another connection.
    auto all = open()->boardVersions();
    std::map<std::string, int64_t> byScene(all.begin(), all.end());
    EXPECT_EQ(byScene["demo_countDown"], counter());
    EXPECT_EQ(byScene["VrekLevel1"], 1);
}

TEST_P(StoreTest, QueueHandsEachRunToOneClaimAndTakesResultsOnlyFromIt) {
    store_->addPlayer({"p", "p", "h"}, 0);
    int64_t first = store_->addRun({"p", "s", "c", "r1", "h1", 1, 10, 0});
    int64_t second = store_->addRun({"p", "s", "c", "r2", "h2", 1, 10, 0});
    auto a = store_->claim("A", 100, 60);
    auto b = store_->claim("B", 100, 60);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id, first);
    EXPECT_EQ(a->replay, "r1");
    EXPECT_EQ(b->id, second);
    EXPECT_FALSE(store_->claim("C", 100, 60));  // nothing left while the leases hold

    Result r;
    r.verified = true;
    EXPECT_FALSE(store_->finish(first, "B", r, 101)) << "only the claim that holds a run writes its result";
    // A lease that ran out (its verifier died) goes to the next verifier; the old claim is void.
    auto again = store_->claim("C", 161, 60);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first);
    EXPECT_EQ(again->attempts, 2);
    EXPECT_FALSE(store_->finish(first, "A", r, 162));
    EXPECT_TRUE(store_->finish(first, "C", r, 162));
    EXPECT_FALSE(store_->finish(first, "C", r, 163)) << "a result is written once";
    EXPECT_TRUE(store_->finish(second, "B", r, 163));
    EXPECT_FALSE(store_->claim("D", 10000, 60)) << "finished runs are never claimed again";
    EXPECT_EQ(store_->queued(), 0);
}

TEST_P(StoreTest, VerifiersClaimingAtOnceNeverShareARun) {
    store_->addPlayer({"p", "p", "h"}, 0);
    const int runs = 120;
    for (int i = 0; i < runs; ++i) store_->addRun({"p", "s", "c", "r", "h" + std::to_string(i), 1, 10, 0});
    std::vector<std::vector<int64_t>> got(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            auto s = open();
            const std::string tag = "w" + std::to_string(t);
            for (int guard = 0; guard < runs * 2; ++guard) {
                auto job = s->claim(tag, 0, 600);
                if (!job) break;
                Result r;
                r.verified = true;
                EXPECT_TRUE(s->finish(job->id, tag, r, 1));
                got[t].push_back(job->id);
            }
        });
    for (auto& t : threads) t.join();
    std::set<int64_t> all;
    size_t total = 0;
    for (auto& g : got) {
        total += g.size();
        all.insert(g.begin(), g.end());
    }
    EXPECT_EQ(total, size_t(runs));
    EXPECT_EQ(all.size(), size_t(runs));
}

TEST_P(StoreTest, ValuesAreBoundNeverSpliced) {
    const std::string sly = "x'); DROP TABLE runs; --";
    store_->addPlayer({sly, sly, sly}, 0);
    auto p = store_->player(sly);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, sly);
    int64_t id = store_->addRun({sly, sly, "c", "replay with 'quotes' and \\ backslashes", "h", 1, 10, 0});
    EXPECT_TRUE(store_->leaderboard(sly, std::nullopt, 10).empty());
    auto rec = store_->run(id);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->scene, sly);
    EXPECT_EQ(store_->queued(), 1);
}

TEST_P(StoreTest, WhatWasCommittedIsThereWhenOpenedAgain) {
    int64_t id = addFinished("a", 42.5);
    {
        // A transaction that never commits leaves nothing.
        auto s = open();
        Transaction tx(s->db(), true);
        s->addPlayer({"ghost", "ghost", "h"}, 0);
    }
    store_.reset();
    store_ = open();
    store_->migrate();  // again: a no-op on a store that has its tables
    auto rec = store_->run(id);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->verified);
    EXPECT_DOUBLE_EQ(rec->time, 42.5);
    EXPECT_FALSE(store_->player("ghost"));
    EXPECT_EQ(store_->replay(id), std::optional<std::string>("replay"));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

TEST(DbAddress, PasswordsAreNeverShown) {
    EXPECT_EQ(shownAddress("postgresql://bob:hunter2@db.example/lb"), "postgresql://bob:***@db.example/lb");
    EXPECT_EQ(shownAddress("postgresql:///lb?host=/run&password=hunter2&user=x"),
              "postgresql:///lb?host=/run&password=***&user=x");
    EXPECT_EQ(shownAddress("sqlite:board.db"), "sqlite:board.db");
    try {
        openDb("mysql://x");
        FAIL();
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("expected sqlite:FILE or postgresql://"), std::string::npos);
    }
}

}  // namespace
}  // namespace rv::board
