#pragma once
// Replays for the leaderboard's tests: recorded once per test binary by the runner itself, and
// variants of one run that are distinct files but drive the same (the pointer is moved, which the
// countdown never reads).
#include <cstdio>
#include <map>
#include <string>

#include "app/replay.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv::test {

inline const TempDir& replayDir() {
    static TempDir dir;
    return dir;
}

// A countdown run by the autopilot on `seed`: its replay's text.
inline std::string recordedRun(int seed, const std::string& extra = "") {
    static std::map<std::string, std::string> kept;
    const std::string key = std::to_string(seed) + extra;
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    const std::string file = (replayDir() / ("seed" + std::to_string(seed) + ".replay")).string();
    auto r = runCommand(std::string(RV_BINARY) + " run demo_countDown --autopilot --quiet --seed " +
                        std::to_string(seed) + " " + extra + " --record " + file);
    EXPECT_EQ(r.code, 0) << r.out;
    return kept[key] = replayDir().read("seed" + std::to_string(seed) + ".replay");
}

// A replay edited by hand given the end line a recorder would write for its new text (the old
// end line, if any, dropped), so a test's edit is judged for what it changed, not for the seal.
inline std::string resealed(std::string replay) {
    if (replay.size() >= 2) {
        const size_t last = replay.rfind('\n', replay.size() - 2);
        const size_t start = last == std::string::npos ? 0 : last + 1;
        if (replay.compare(start, 4, "end ") == 0) replay.erase(start);
    }
    char end[32];
    std::snprintf(end, sizeof end, "end %016llx\n", (unsigned long long)replayChecksum(replay));
    return replay + end;
}

inline std::string variant(const std::string& replay, int n) {
    std::string out = replay;
    auto line = out.find("\nf 0 ");
    auto at = line == std::string::npos ? line : out.find("pointer=", line);
    if (at != std::string::npos) out.replace(at, 10, "pointer=" + std::to_string(n) + ",");
    return resealed(out);
}

}  // namespace rv::test
