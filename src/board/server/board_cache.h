#pragma once
// The answers to leaderboard reads, kept in the server's memory with the scene's board counter
// (Store::boardVersion) they were read under: while the counter stands, the kept answer is the
// board, whoever wrote to the store (this server, its verifier processes, other machines on the
// same PostgreSQL); once it rises, the board is read again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rv::board {

class BoardCache {
public:
    // At most `most` answers are kept (a client could ask for any number of seeds).
    explicit BoardCache(size_t most = 4096) : most_(most) {}

    // The answer kept for `key` read under `version`, or null.
    std::shared_ptr<const std::string> find(const std::string& key, int64_t version) const;
    // Keeps `body`, read under `version` (after the counter was read), unless a newer one is kept.
    void keep(const std::string& key, int64_t version, std::string body);
    size_t size() const;

private:
    struct Kept {
        int64_t version = 0;
        std::shared_ptr<const std::string> body;
    };
    size_t most_;
    mutable std::mutex m_;
    std::unordered_map<std::string, Kept> kept_;
};

// The boards' counters as this server last read them from the store. A board read asks this, not
// the store: hundreds of threads reading the store at once queue on the database's own locks, and
// one that loses its core holds up all the others. The counters are read again by a thread of the
// server's own a few times a second (for runs verified that nobody has asked about yet), and
// before the server gives any verdict that ranks a run or renames a player: so no board this
// server answers after a verdict is older than that verdict.
class BoardVersions {
public:
    using Reading = std::vector<std::pair<std::string, int64_t>>;

    // The scene's counter at the last reading (0 before any).
    int64_t of(const std::string& scene) const;
    // Takes a reading of every scene's counter. Readings may come in from several threads and in
    // any order: a counter only rises, so the highest seen is the newest.
    void take(const Reading& reading);

private:
    mutable std::mutex m_;
    std::unordered_map<std::string, int64_t> versions_;
};

}  // namespace rv::board
