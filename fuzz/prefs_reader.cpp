// Arbitrary bytes into the preference file reader: it answers values or an error with a line
// number, what it reads writes back to the same values, and the sound settings read from it are
// in range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto values = rv::Prefs::parse(text, &error);
    if (!values) {
        if (error.rfind("line ", 0) != 0) __builtin_trap();
        return 0;
    }
    std::string again;
    auto back = rv::Prefs::parse(rv::Prefs::format(*values), &again);
    if (!back || *back != *values) __builtin_trap();
    // Whatever the file holds, the sound settings read from it stay within their ranges.
    rv::Prefs prefs;
    prefs.setInts({values->begin(), values->end()});
    const rv::SoundSettings s = rv::SoundSettings::load(prefs);
    for (float v : {s.master, s.engine, s.effects})
        if (!(v >= 0 && v <= 1)) __builtin_trap();
    return 0;
}
