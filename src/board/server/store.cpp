/*
 * Keeps players, runs and best times in SQL that both databases accept. A run enters as queued
 * through addRun, is taken by claim under a tag and a lease, and is closed by finish, which also
 * updates the player's bests and raises the scene's counter in board_versions. Boards and ranks
 * compare against bests rather than searching runs. finish opens its own transaction; the other
 * methods open none, so calls that must hold together need one around them.
 */
#include "board/server/store.h"

namespace rv::board {

Store::Store(std::unique_ptr<Db> db) : db_(std::move(db)) {}

// SQLite has no row locks and rejects this clause, so it gets an empty string.
std::string Store::forUpdate() const { return db_->kind() == Db::Kind::Postgres ? " FOR UPDATE" : ""; }

// Each statement skips what already exists, so this can run at every start. For the same reason, a
// column changed here does not reach a table created earlier.
void Store::migrate() {
    // The one difference between the two: how a table numbers its rows.
    const std::string idColumn = db_->kind() == Db::Kind::Postgres ? "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"
                                                                   : "INTEGER PRIMARY KEY AUTOINCREMENT";
    // The defaults make a new run queued with no attempts. The UNIQUE replay_hash refuses a second
    // copy of a replay even when two submissions both looked for it before either was stored.
    db_->script(R"(
CREATE TABLE IF NOT EXISTS players (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  created DOUBLE PRECISION NOT NULL
);
CREATE TABLE IF NOT EXISTS runs (
  id )" + idColumn + R"(,
  player TEXT NOT NULL REFERENCES players(id),
  scene TEXT NOT NULL,
  seed BIGINT NOT NULL,
  content TEXT NOT NULL,
  replay TEXT NOT NULL,
  replay_hash TEXT NOT NULL UNIQUE,
  frames BIGINT NOT NULL,
  submitted DOUBLE PRECISION NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  attempts INTEGER NOT NULL DEFAULT 0,
  claim TEXT,
  lease_until DOUBLE PRECISION,
  verified INTEGER NOT NULL DEFAULT 0,
  ranked INTEGER NOT NULL DEFAULT 0,
  outcome TEXT,
  time DOUBLE PRECISION,
  distance DOUBLE PRECISION,
  top_speed DOUBLE PRECISION,
  reason TEXT,
  finished DOUBLE PRECISION
);
-- Each player's best finish per scene and seed, and across seeds (seed -1): kept as runs are
-- verified, so a board is read from an index in the order it is shown.
CREATE TABLE IF NOT EXISTS bests (
  scene TEXT NOT NULL,
  seed BIGINT NOT NULL,
  player TEXT NOT NULL REFERENCES players(id),
  time DOUBLE PRECISION NOT NULL,
  run BIGINT NOT NULL,
  PRIMARY KEY (scene, seed, player)
);
CREATE INDEX IF NOT EXISTS bests_board ON bests (scene, seed, time, run);
-- A counter per scene, raised in the same transaction as anything its boards show changes (a
-- better best, a player's new name), so a server may keep a board's answer for as long as the
-- counter it was read under stands.
CREATE TABLE IF NOT EXISTS board_versions (
  scene TEXT PRIMARY KEY,
  version BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS runs_queue ON runs (state, id);
CREATE INDEX IF NOT EXISTS runs_player ON runs (player, submitted);
)");
}

std::optional<PlayerRecord> Store::player(const std::string& id) {
    auto rows = db_->exec("SELECT id, name, token_hash FROM players WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return PlayerRecord{asText(rows[0][0]), asText(rows[0][1]), asText(rows[0][2])};
}

void Store::addPlayer(const PlayerRecord& p, double now) {
    db_->exec("INSERT INTO players (id, name, token_hash, created) VALUES ($1, $2, $3, $4)",
              {p.id, p.name, p.tokenHash, now});
}

// A player has a row in bests for a seed and another for seed -1, so DISTINCT is what raises each
// scene's counter once. Without it PostgreSQL would refuse to update the same conflicting row
// twice in one statement.
void Store::renamePlayer(const std::string& id, const std::string& name) {
    db_->exec("UPDATE players SET name = $2 WHERE id = $1", {id, name});
    // Every board the player is on shows the new name.
    db_->exec(
        "INSERT INTO board_versions (scene, version) SELECT DISTINCT scene, 1 FROM bests WHERE player = $1 "
        "ON CONFLICT (scene) DO UPDATE SET version = board_versions.version + 1",
        {id});
}

// The row lock lasts only as long as its transaction, so calling this outside one protects nothing
// afterwards.
void Store::lockPlayer(const std::string& id) {
    if (db_->kind() == Db::Kind::Postgres) db_->exec("SELECT id FROM players WHERE id = $1" + forUpdate(), {id});
}

// Counts runs in any state. The bound is exclusive: with since = 100, a run submitted at 100 is
// left out and one at 101 is counted.
int Store::submissionsSince(const std::string& player, double since) {
    auto rows = db_->exec("SELECT COUNT(*) FROM runs WHERE player = $1 AND submitted > $2", {player, since});
    return int(asInt(rows[0][0]));
}

// Running runs count too, so this is how many still have no result, not how many wait for a
// verifier.
int64_t Store::queued() {
    auto rows = db_->exec("SELECT COUNT(*) FROM runs WHERE state IN ('queued', 'running')");
    return asInt(rows[0][0]);
}

// The search ignores the player, so a replay stored under someone else is found as well.
std::optional<int64_t> Store::runWithReplay(const std::string& replayHash) {
    auto rows = db_->exec("SELECT id FROM runs WHERE replay_hash = $1", {replayHash});
    if (rows.empty()) return std::nullopt;
    return asInt(rows[0][0]);
}

int64_t Store::addRun(const NewRun& r) {
    auto rows = db_->exec(
        "INSERT INTO runs (player, scene, seed, content, replay, replay_hash, frames, submitted) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
        {r.player, r.scene, r.seed, r.content, r.replay, r.replayHash, r.frames, r.submitted});
    return asInt(rows.at(0).at(0));
}

// The tag must differ between claimants, since finish knows the holder by it alone. A claim at
// 1000 for 60 seconds sets lease_until to 1060; the run can be taken again once now is past 1060,
// not at it. Such a run keeps its id and so goes ahead of queued runs with higher ids.
std::optional<Job> Store::claim(const std::string& claimTag, double now, double leaseSeconds) {
    // SKIP LOCKED lets any number of verifiers claim at once from PostgreSQL without waiting on
    // each other's rows; SQLite has one writer at a time anyway.
    const std::string pick = db_->kind() == Db::Kind::Postgres ? " FOR UPDATE SKIP LOCKED" : "";
    // Choosing and marking the run in one statement keeps two verifiers from taking the same one.
    // RETURNING sees the raised count, so a first claim reports attempts = 1.
    auto rows = db_->exec(
        "UPDATE runs SET state = 'running', claim = $1, lease_until = $2, attempts = attempts + 1 "
        "WHERE id = (SELECT id FROM runs WHERE state = 'queued' OR (state = 'running' AND lease_until < $3) "
        "ORDER BY id LIMIT 1" + pick + ") RETURNING id, replay, attempts",
        {claimTag, now + leaseSeconds, now});
    if (rows.empty()) return std::nullopt;
    return Job{asInt(rows[0][0]), asText(rows[0][1]), int(asInt(rows[0][2]))};
}

bool Store::finish(int64_t id, const std::string& claimTag, const Result& r, double now) {
    Transaction tx(*db_, true);
    // The claim and state must still match, and the update clears the claim, so a repeated finish
    // finds no row. lease_until is not checked: a late result is accepted as long as nobody has
    // taken the run over.
    auto rows = db_->exec(
        "UPDATE runs SET state = 'done', claim = NULL, lease_until = NULL, verified = $3, ranked = $4, outcome = $5, "
        "time = $6, distance = $7, top_speed = $8, reason = $9, finished = $10, frames = $11 "
        "WHERE id = $1 AND claim = $2 AND state = 'running' RETURNING id",
        {id, claimTag, int64_t(r.verified), int64_t(r.ranked), r.outcome.empty() ? Value(nullptr) : Value(r.outcome),
         r.time, r.distance, r.topSpeed, r.reason.empty() ? Value(nullptr) : Value(r.reason), now, r.frames});
    if (rows.empty()) return false;
    if (r.verified && r.ranked) {
        // Result does not carry these, so they are read back from the run.
        auto run = db_->exec("SELECT scene, seed, player FROM runs WHERE id = $1", {id});
        bool better = false;
        // The run competes for its own seed's best and for the best over all seeds, kept as seed
        // -1. RETURNING yields a row only if one was inserted or improved. With bests of 41.0 on
        // the seed and 38.5 overall, a time of 40.2 replaces only the first, which is enough to
        // set better. On equal times the lower run id wins, whichever was verified first.
        for (int64_t seed : {asInt(run[0][1]), int64_t(-1)})
            better |= !db_->exec(
                           "INSERT INTO bests (scene, seed, player, time, run) VALUES ($1, $2, $3, $4, $5) "
                           "ON CONFLICT (scene, seed, player) DO UPDATE SET time = excluded.time, run = excluded.run "
                           "WHERE excluded.time < bests.time OR (excluded.time = bests.time AND excluded.run < bests.run) "
                           "RETURNING run",
                           {run[0][0], seed, run[0][2], r.time, id})
                           .empty();
        // Only a board that changed is read again; a run that beat nothing leaves its answer kept.
        if (better)
            db_->exec(
                "INSERT INTO board_versions (scene, version) VALUES ($1, 1) "
                "ON CONFLICT (scene) DO UPDATE SET version = board_versions.version + 1",
                {run[0][0]});
    }
    tx.commit();
    return true;
}

// The indexes below follow the order of the selected columns, so the two must change together.
std::optional<RunRecord> Store::run(int64_t id) {
    auto rows = db_->exec(
        "SELECT id, player, scene, seed, state, verified, ranked, outcome, time, distance, top_speed, reason, frames "
        "FROM runs WHERE id = $1",
        {id});
    if (rows.empty()) return std::nullopt;
    auto& w = rows[0];
    RunRecord r;
    r.id = asInt(w[0]);
    r.player = asText(w[1]);
    r.scene = asText(w[2]);
    r.seed = asInt(w[3]);
    r.state = asText(w[4]);
    r.verified = asInt(w[5]) != 0;
    r.ranked = asInt(w[6]) != 0;
    r.outcome = asText(w[7]);
    r.time = asDouble(w[8]);
    r.distance = asDouble(w[9]);
    r.topSpeed = asDouble(w[10]);
    r.reason = asText(w[11]);
    r.frames = asInt(w[12]);
    return r;
}

// A run not verified gives the same empty answer as an unknown id.
std::optional<std::string> Store::replay(int64_t id) {
    auto rows = db_->exec("SELECT replay FROM runs WHERE id = $1 AND verified = 1", {id});
    if (rows.empty()) return std::nullopt;
    return asText(rows[0][0]);
}

std::vector<Entry> Store::leaderboard(const std::string& scene, std::optional<int64_t> seed, int limit) {
    // Ties go to the earlier run.
    auto rows = db_->exec(
        "SELECT b.run, p.name, b.time FROM bests b JOIN players p ON p.id = b.player "
        "WHERE b.scene = $1 AND b.seed = $2 ORDER BY b.time, b.run LIMIT $3",
        {scene, seed ? *seed : int64_t(-1), int64_t(limit)});
    std::vector<Entry> out;
    // The rank is the position in the list, taken before the entry is added, so two equal times
    // get 1 and 2 rather than sharing a rank.
    for (auto& w : rows) out.push_back({int(out.size()) + 1, asText(w[1]), asDouble(w[2]), asInt(w[0])});
    return out;
}

// The first change stores 1, so it differs from the 0 given while there is no row.
int64_t Store::boardVersion(const std::string& scene) {
    auto rows = db_->exec("SELECT version FROM board_versions WHERE scene = $1", {scene});
    return rows.empty() ? 0 : asInt(rows[0][0]);
}

std::vector<std::pair<std::string, int64_t>> Store::boardVersions() {
    std::vector<std::pair<std::string, int64_t>> out;
    for (auto& w : db_->exec("SELECT scene, version FROM board_versions")) out.emplace_back(asText(w[0]), asInt(w[1]));
    return out;
}

// The player's own rows are left out, so a faster run of theirs does not push this one down. If
// others hold 38.0, 40.2 by run 5 and 41.0, then run 9 at 40.2 has two ahead of it and ranks 3.
int Store::rank(const RunRecord& r) {
    auto rows = db_->exec(
        "SELECT COUNT(*) FROM bests WHERE scene = $1 AND seed = $2 AND player <> $3 "
        "AND (time < $4 OR (time = $4 AND run < $5))",
        {r.scene, r.seed, r.player, r.time, r.id});
    return 1 + int(asInt(rows[0][0]));
}

}  // namespace rv::board
