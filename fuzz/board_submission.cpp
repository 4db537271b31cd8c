// Arbitrary bytes as a submission to the leaderboard server: its look at a replay must answer a
// run it will queue (scene, content and frames within the limits) or a reason, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/board_judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const rv::board::Judge judge = rv::makeJudge(RV_ASSETS_DIR);
    static const rv::board::Limits limits;
    std::string body(reinterpret_cast<const char*>(data), size);
    rv::board::Looked l = judge.look(body, limits);
    if (l.ok && (l.scene.empty() || l.content.empty() || l.frames < 1 || l.frames > limits.frames))
        __builtin_trap();
    if (!l.ok && l.reason.empty()) __builtin_trap();
    return 0;
}
