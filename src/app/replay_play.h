#pragma once
// Plays a replay headless and measures it as `rovantis run --replay` does: the first outcome and
// its time, the distance driven and the top speed. The leaderboard verifies runs with it and a
// ghost takes its poses from it, so both see exactly the recorded run.
#include <filesystem>
#include <functional>
#include <string>

#include "app/replay.h"

namespace rv {

class Engine;

struct ReplayMeasure {
    std::string outcome;      // first outcome text; empty when none
    double outcomeTime = 0;   // game seconds
    double distance = 0;      // metres: the game's own count when it keeps one, else measured
    double topSpeedKmh = 0;
    int64_t frames = 0;       // frames played
    bool stopped = false;     // `frame` asked to stop before the end
};

// Calls `frame(engine, n)` after each frame n (1-based); returning false stops the run (a CPU
// limit). Throws ContentError for a scene that does not load.
ReplayMeasure playReplay(const Replay& r, const std::filesystem::path& assets,
                         const std::function<bool(Engine&, int64_t)>& frame = {});

// A run of `scene` the autopilot drives, recorded as `rovantis run --autopilot --record` records
// it: until its first outcome, or `maxFrames`. The content hash is left for the caller to set.
Replay recordAutopilotRun(const std::filesystem::path& assets, const std::string& scene, uint64_t seed,
                          int64_t maxFrames);

}  // namespace rv
