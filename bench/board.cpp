// The leaderboard's costs: verifying one run (a countdown the autopilot won, played again headless
// as a verifier does, from a fresh session) and reading a leaderboard of many players from SQLite.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "app/board_judge.h"
#include "app/replay.h"
#include "app/replay_play.h"
#include "app/session.h"
#include "board/content_hash.h"
#include "board/server/board_cache.h"
#include "board/server/store.h"
#include "vehicles/autopilot.h"

namespace {

using namespace rv;

// A countdown driven by the autopilot until it ends, as `rovantis run --autopilot --record` does.
std::string autopilotRun(uint64_t seed) {
    Replay r = recordAutopilotRun(RV_ASSETS_DIR, "demo_countDown", seed, 60 * 60);
    r.content = *board::contentHash(RV_ASSETS_DIR, r.scene);
    return formatReplay(r);
}

void BM_VerifyCountdownRun(benchmark::State& state) {
    const std::string replay = autopilotRun(uint64_t(state.range(0)));
    const board::Judge judge = makeJudge(RV_ASSETS_DIR);
    board::Limits limits;
    int64_t frames = 0;
    for (auto _ : state) {
        board::Result r = judge.verify(replay, limits);
        if (!r.verified) state.SkipWithError(r.reason.c_str());
        frames = r.frames;
    }
    state.counters["frames"] = double(frames);
    state.counters["runs_per_cpu_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyCountdownRun)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ReadLeaderboardSqlite(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / ("rovantis-bench-" + std::to_string(::getpid()) + ".db");
    {
        board::Store s(board::openDb("sqlite:" + file.string()));
        s.migrate();
        s.db().script("PRAGMA synchronous=OFF");
        for (int p = 0; p < state.range(0); ++p) {
            const std::string id = "p" + std::to_string(p);
            s.addPlayer({id, id, "h"}, 0);
            for (int k = 0; k < 5; ++k) {
                s.addRun({id, "demo_countDown", "c", "r", id + "-" + std::to_string(k), 1 + k % 2, 10, 0});
                auto job = s.claim("bench", 0, 60);
                board::Result r;
                r.verified = r.ranked = true;
                r.time = 40.0 + double((p * 7 + k * 13) % 1000) / 100.0;
                s.finish(job->id, "bench", r, 1);
            }
        }
    }
    board::Store s(board::openDb("sqlite:" + file.string()));
    for (auto _ : state) benchmark::DoNotOptimize(s.leaderboard("demo_countDown", 1, 10).size());
    std::filesystem::remove(file);
    std::filesystem::remove(file.string() + "-wal");
    std::filesystem::remove(file.string() + "-shm");
}
BENCHMARK(BM_ReadLeaderboardSqlite)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A board read the server answers from memory: the scene's counter as last read, and the answer
// kept under it (a top ten of about 600 bytes), from many threads at once as the server's are.
void BM_BoardAnswerKept(benchmark::State& state) {
    static board::BoardCache cache;
    static board::BoardVersions versions;
    if (state.thread_index() == 0) {
        versions.take({{"demo_countDown", 3}, {"track_hills", 1}});
        for (int seed = 0; seed < 50; ++seed)
            cache.keep("demo_countDown/" + std::to_string(seed) + "/10", 3, std::string(600, 'x'));
    }
    const std::string key = "demo_countDown/" + std::to_string(state.thread_index() % 50) + "/10";
    size_t bytes = 0;
    for (auto _ : state) {
        auto kept = cache.find(key, versions.of("demo_countDown"));
        bytes += kept ? kept->size() : 0;
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_BoardAnswerKept)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
