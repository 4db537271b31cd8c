#pragma once
// `rovantis serve`: the leaderboard's HTTP API over one store, and the pool of verifier processes
// that replay every submitted run. `--verify-only` runs the verifier loop alone, for more machines
// on one PostgreSQL queue.
#include <atomic>
#include <string>
#include <vector>

#include "board/server/judge.h"

namespace rv::board {

struct ServeOptions {
    std::string listen = "127.0.0.1:8090";
    std::string db = "sqlite:leaderboard.db";
    int workers = 0;                   // verifier processes; 0: one per core this process may use
    bool verifyOnly = false;
    Limits limits;
    std::vector<std::string> workerCommand;  // argv of one verifier process (the program first)
    double waitSeconds = 10;                 // a submission waits this long for its verdict
    double leaseSeconds = 60;                // a claimed run goes back to the queue after this
    int threads = 1024;                      // most HTTP connections served at once
    bool quiet = false;
};

// "ADDR:PORT" ("[::1]:8090" for IPv6); false with a reason when it is not.
bool parseListen(const std::string& text, std::string* host, int* port, std::string* why);

// Runs until SIGINT or SIGTERM; returns the exit code.
int serve(const ServeOptions& o, const Judge& judge);
// One verifier: claims runs from the store at `db` and records their results until `stop`, or
// until the process whose id is `parent` (when not 0) is gone.
int verifyLoop(const std::string& db, const Judge& judge, const Limits& limits, double leaseSeconds,
               const std::atomic<bool>& stop, int parent, bool quiet);

// Hex SHA-256 of bytes (tokens and replays are stored and compared by it).
std::string sha256Hex(const std::string& bytes);
// 32 hex digits from the system's random source.
std::string randomHex();

}  // namespace rv::board
