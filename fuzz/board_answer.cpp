// Arbitrary bytes as a leaderboard server's answers: the client reads a verdict, a board or a
// replay from them, or a reason, and never takes a malformed id or token as its identity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/client.h"
#include "board/protocol.h"

namespace {

struct Canned : rv::board::Transport {
    rv::board::HttpAnswer a;
    rv::board::HttpAnswer get(const std::string&) override { return a; }
    rv::board::HttpAnswer post(const std::string&, const std::map<std::string, std::string>&,
                               const std::string&) override {
        return a;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Canned t;
    // The first byte picks the status, the rest is the body.
    static const int statuses[] = {200, 202, 400, 401, 409, 413, 422, 429, 500, 503, 0};
    t.a.status = size ? statuses[data[0] % (sizeof statuses / sizeof *statuses)] : 200;
    if (size) t.a.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    rv::board::Client c(t, "http://127.0.0.1:1");
    auto s = c.submit("replay", {}, "");
    if (s.issued.known() && (!rv::board::wellFormedSecret(s.issued.player) || !rv::board::wellFormedSecret(s.issued.token)))
        __builtin_trap();
    auto b = c.leaderboard("demo_countDown", std::nullopt, 5);
    if (!b.ok && b.reason.empty()) __builtin_trap();
    std::string why;
    c.replay(1, &why);
    return 0;
}
