// The leaderboard commands in the headless runner under Node: the server and its HTTP client are
// the desktop's (cpp-httplib, SQLite, PostgreSQL), so `rovantis serve` and `rovantis submit` say
// so here instead of failing at link time. Replays are written and read as natively, so a run
// recorded here is submitted from a native build.
#if defined(RV_WEB_RUNNER)
#include <cstdio>
#include <memory>

#include "app/board_commands.h"
#include "board/client.h"
#include "board/server/server.h"

namespace rv::board {

namespace {

class NoTransport : public Transport {
public:
    HttpAnswer get(const std::string&) override { return none(); }
    HttpAnswer post(const std::string&, const std::map<std::string, std::string>&,
                    const std::string&) override {
        return none();
    }

private:
    static HttpAnswer none() {
        return {0, "", "no HTTP client in the WebAssembly runner: submit from the native build"};
    }
};

}  // namespace

std::unique_ptr<Transport> makeHttpTransport(double) { return std::make_unique<NoTransport>(); }

bool parseListen(const std::string&, std::string*, int*, std::string* why) {
    if (why) *why = "the leaderboard server runs in the native build only";
    return false;
}

int serve(const ServeOptions&, const Judge&) {
    std::fputs("rovantis serve: the leaderboard server runs in the native build only\n", stderr);
    return 1;
}

}  // namespace rv::board

namespace rv {

// The commands themselves (src/app/board_commands.cpp) are left out of every browser build.
int runServe(int, char**) {
    std::fputs("rovantis serve: the leaderboard server runs in the native build only\n", stderr);
    return 1;
}

int runSubmit(int, char**) {
    std::fputs("rovantis submit: submitting runs needs the native build's HTTP client\n", stderr);
    return 1;
}

}  // namespace rv
#endif
