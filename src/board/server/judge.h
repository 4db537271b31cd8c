#pragma once
// What the server asks of the game: a look at a replay before it is queued, and its verification
// by playing it. The game's side (app/) provides both, so the server knows no game type.
#include <functional>
#include <string>

#include "board/server/store.h"

namespace rv::board {

struct Looked {
    bool ok = false;
    std::string reason;  // why not, for the client
    std::string scene, content;
    int64_t seed = 0, frames = 0;
};

struct Limits {
    size_t replayBytes = 2 << 20;  // bytes a submitted replay may have
    int64_t frames = 36'000;       // 1 to this many frames: ten minutes at 60 a second
    double cpuSeconds = 5;         // CPU a verification may use before it is given up
    int perMinute = 10;            // submissions a player may make a minute
    int64_t queue = 10'000;        // runs waiting for verification before submissions wait
};

struct Judge {
    // Parses and checks a replay against our content (never plays it).
    std::function<Looked(const std::string& replay, const Limits&)> look;
    // Plays a replay headless and says what it did.
    std::function<Result(const std::string& replay, const Limits&)> verify;
};

}  // namespace rv::board
