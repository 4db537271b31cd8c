// Arbitrary bytes into the replay reader: it must answer a replay it can play or an error, nothing
// else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/replay.h"

namespace {

void check(const std::string& text) {
    std::string err;
    if (auto r = rv::parseReplay(text, &err)) {
        // Whatever reads asks for a run that ends: bounded frames and frame length, and changes
        // only on frames it plays.
        if (r->frames < 1 || r->frames > rv::kReplayMaxFrames || !(r->dt >= rv::kReplayMinDt) ||
            !(r->dt <= rv::kReplayMaxDt))
            __builtin_trap();
        if (!r->changes.empty() && r->changes.back().first >= r->frames) __builtin_trap();
        // What we read must write back to something we read the same way.
        auto again = rv::parseReplay(rv::formatReplay(*r), &err);
        if (!again || again->changes.size() != r->changes.size()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    check(text);
    // The same bytes with the end line a recorder would give them, so the lines behind the
    // checksum are reached too (a fuzzer would hardly ever guess a 64-bit hash).
    if (!text.empty() && text.back() == '\n') {
        char end[32];
        std::snprintf(end, sizeof end, "end %016llx\n", (unsigned long long)rv::replayChecksum(text));
        check(text + end);
    }
    return 0;
}
