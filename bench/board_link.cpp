// What the leaderboard costs the frame thread: LeaderboardLink::frame, once a displayed frame,
// during a drive (nothing to show) and on the result screen with its rank and best five filled
// in (a copy of the answer, the panel's texts compared). The network is on another thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/board_link.h"
#include "app/session.h"
#include "platform/engine.h"

namespace {

using namespace rv;

// Answers at once, as a server on the same machine would.
struct Answering : board::Transport {
    board::HttpAnswer get(const std::string&) override {
        return {200,
                R"({"entries": [{"rank": 1, "name": "Ana", "time": 41.5, "id": 3}, {"rank": 2, "name": "Bo", "time": 43.9, "id": 8},
                {"rank": 3, "name": "Cy", "time": 44.1, "id": 9}, {"rank": 4, "name": "Di", "time": 45, "id": 10},
                {"rank": 5, "name": "Ed", "time": 46.2, "id": 11}]})",
                ""};
    }
    board::HttpAnswer post(const std::string&, const std::map<std::string, std::string>&,
                           const std::string&) override {
        return {200, R"({"id": 8, "verified": true, "time": 43.9, "rank": 2, "reason": null})", ""};
    }
};

void linkFrames(benchmark::State& state, const char* scene, bool drive) {
    board::SenderSettings s;
    s.server = "http://127.0.0.1:1";
    LeaderboardLink link(std::make_unique<board::BackgroundSender>(s, std::make_unique<Answering>()));
    const SessionOptions so = SessionOptions::headless(RV_ASSETS_DIR, 1);
    auto e = openSession(so);
    e->loadSceneNow(scene);
    e->frame(1 / 60.0f);
    if (drive) {
        link.finished({"demo_countDown", 1, true, 43.9, {'r'}});
        // The answers are in before the timing starts.
        for (int i = 0; i < 500 && !link.status().boardKnown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!link.status().boardKnown) state.SkipWithError("no answer");
    }
    for (auto _ : state) link.frame(*e);
}

void BM_LeaderboardLinkDuringADrive(benchmark::State& state) {
    linkFrames(state, "demo_countDown", false);
}
void BM_LeaderboardLinkOnTheResultScreen(benchmark::State& state) {
    linkFrames(state, "LevelComplete", true);
}
BENCHMARK(BM_LeaderboardLinkDuringADrive);
BENCHMARK(BM_LeaderboardLinkOnTheResultScreen);

}  // namespace
