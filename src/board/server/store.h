#pragma once
// The leaderboard's storage: players, runs and the verification queue, in one schema that SQLite
// and PostgreSQL share, reached through the same statements on both. The queue is the runs table
// itself: a submission is stored as "queued" in the same transaction that accepts it, a verifier
// claims it for a while (a lease), and its result is written only by the claim that holds it, so
// a restart loses nothing accepted and no run is recorded twice.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/server/db.h"

namespace rv::board {

struct NewRun {
    std::string player, scene, content, replay, replayHash;
    int64_t seed = 0, frames = 0;
    double submitted = 0;  // seconds since the epoch
};

struct RunRecord {
    int64_t id = 0;
    std::string player, scene, state, outcome, reason;
    int64_t seed = 0, frames = 0;
    bool verified = false, ranked = false;
    double time = 0, distance = 0, topSpeed = 0;
};

struct Job {
    int64_t id = 0;
    std::string replay;
    int attempts = 0;
};

struct Result {
    bool verified = false, ranked = false;
    std::string outcome, reason;
    double time = 0, distance = 0, topSpeed = 0;
    int64_t frames = 0;
};

struct Entry {
    int rank = 0;
    std::string name;
    double time = 0;
    int64_t id = 0;
};

struct PlayerRecord {
    std::string id, name, tokenHash;
};

class Store {
public:
    explicit Store(std::unique_ptr<Db> db);
    Db& db() { return *db_; }
    // Creates the tables and indexes when missing.
    void migrate();

    std::optional<PlayerRecord> player(const std::string& id);
    // Both inside the caller's transaction.
    void addPlayer(const PlayerRecord& p, double now);
    void renamePlayer(const std::string& id, const std::string& name);
    // Locks the player's row until the transaction ends (PostgreSQL; SQLite's writer lock covers it).
    void lockPlayer(const std::string& id);
    int submissionsSince(const std::string& player, double since);
    int64_t queued();
    std::optional<int64_t> runWithReplay(const std::string& replayHash);
    int64_t addRun(const NewRun& r);

    // Takes the oldest queued run, or one whose lease ran out, for `leaseSeconds`.
    std::optional<Job> claim(const std::string& claimTag, double now, double leaseSeconds);
    // Writes a result, and a finish into the players' bests, in one transaction; false when the
    // claim is no longer this one's (the lease was taken over).
    bool finish(int64_t id, const std::string& claimTag, const Result& r, double now);

    std::optional<RunRecord> run(int64_t id);
    std::optional<std::string> replay(int64_t id);
    // Each player's best finish, best first; without a seed, the best over every seed.
    std::vector<Entry> leaderboard(const std::string& scene, std::optional<int64_t> seed, int limit);
    // The scene's board counter: it rises, in the transaction that makes the change, whenever
    // anything a board of that scene shows changes (0 for a scene no run is ranked on yet). A
    // board read after this call shows at least what was committed under the value returned.
    int64_t boardVersion(const std::string& scene);
    // Every scene's counter at once (a scene missing has 0).
    std::vector<std::pair<std::string, int64_t>> boardVersions();
    // 1 + how many other players have a better best run on the same scene and seed.
    int rank(const RunRecord& r);

private:
    std::string forUpdate() const;
    std::unique_ptr<Db> db_;
};

}  // namespace rv::board
