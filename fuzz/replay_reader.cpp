// Arbitrary bytes into the replay reader: it must answer a replay or an error, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string err;
    if (auto r = rv::parseReplay(text, &err)) {
        // What we read must write back to something we read the same way.
        auto again = rv::parseReplay(rv::formatReplay(*r), &err);
        if (!again || again->changes.size() != r->changes.size()) __builtin_trap();
    }
    return 0;
}
