// Arbitrary bytes as the preferences folder's leaderboard-server.txt: an address is taken only
// when it is an http:// one with nothing a request line could be split at, else a reason is given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/board_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    auto address = rv::leaderboardAddressInFile(text, &why);
    if (!address && why.empty()) __builtin_trap();
    if (address) {
        if (address->rfind("http://", 0) != 0 || address->size() > 200) __builtin_trap();
        for (unsigned char c : *address)
            if (c <= ' ' || c >= 127) __builtin_trap();
    }
    return 0;
}
