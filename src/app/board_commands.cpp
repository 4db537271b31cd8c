/*
 * Two commands around the leaderboard: one turns its options into a running server whose verifiers
 * are further processes of this same executable, the other sends a replay file and reports the
 * verdict. Both walk their arguments with the same reader and throw on bad ones, so their return
 * values cover only help, success and later failures. The submitting side carries one player
 * identity through all its sends, so runs kept from earlier calls go out under the same player as
 * the new one.
 */
#include "app/board_commands.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/batch.h"
#include "app/board_judge.h"
#include "app/cli.h"
#include "board/client.h"
#include "board/identity.h"
#include "board/protocol.h"
#include "board/server/server.h"
#include "platform/services.h"

namespace rv {

namespace {

using cli::UsageError;

// The defaults shown here are display text: runServe takes no value from them, so a changed
// default or range has to be changed in both places. The ten minutes beside 36000 frames follow
// from the 60 frames a second the judge insists on: 36000 / 60 = 600 s.
const cli::Help kServeHelp{
    "serve",
    "[--listen ADDR:PORT] [--db sqlite:FILE | --db postgresql://...] [options]",
    "Runs the leaderboard server: an HTTP API that takes replays of runs, plays each one headless "
    "with this game's own content in a pool of verifier processes, and ranks the finishes it "
    "verified. With --verify-only it only verifies, taking runs from the database's queue: start "
    "any number of these beside one server on a shared PostgreSQL.",
    {},
    {},
    {{"--listen", "ADDR:PORT", "where to take requests ([::1]:PORT for IPv6; port 0 picks a free one)",
      "127.0.0.1:8090"},
     {"--db", "ADDRESS", "the store: sqlite:FILE (one file, WAL) or postgresql://USER@HOST/DB",
      "$ROVANTIS_DB, else sqlite:leaderboard.db"},
     {"--workers", "N", "verifier processes, 0 to 256", "one per core this process may use"},
     {"--verify-only", "", "no HTTP: verify queued runs until stopped"},
     {"--assets", "DIR", "the content runs are verified with",
      "$ROVANTIS_ASSETS, else the source tree rovantis was built from, else ./assets"},
     {"--max-replay-bytes", "N", "largest replay taken", "2097152"},
     {"--max-frames", "N", "longest replay taken, in frames", "36000 (ten minutes)"},
     {"--cpu-seconds", "S", "CPU time one verification may take", "5"},
     {"--per-minute", "N", "submissions a player may make a minute", "10"},
     {"--queue", "N", "runs waiting for verification before new ones are turned away", "10000"},
     {"--wait", "S", "how long a submission waits for its verdict before it is answered as queued", "10"},
     {"--quiet", "", "no log lines"}},
    "Every answer is JSON; an error is a 4xx or 5xx status with {\"error\", \"reason\"}. "
    "docs/leaderboard.md describes the API, the limits and running on many machines.\n"};

// The 30 shown for --timeout repeats the initial value in runSubmit; keep the two equal.
const cli::Help kSubmitHelp{
    "submit",
    "REPLAY --server URL [--name NAME] [--prefs DIR]",
    "Sends a replay (rovantis run --record) to a leaderboard server and prints its answer. The "
    "first submission makes you a player: the id and secret token the server hands out are kept "
    "in the preferences folder and sent with every later submission. A run the server could not "
    "be reached for (or could not take now) is kept in the preferences folder (unsent/) and goes "
    "out, oldest first, before the next one.",
    {{"REPLAY", "", "the replay file"}},
    {},
    {{"--server", "URL", "the leaderboard, http://HOST:PORT"},
     {"--name", "NAME", "the name shown on the leaderboard (1 to 20 letters, digits, spaces, - _ .)",
      "the one given before, else \"driver\" and four characters of your id"},
     {"--prefs", "DIR", "the preferences folder", "the user's data folder"},
     {"--timeout", "S", "how long to wait for the server", "30"}},
    "Exit codes: 0 verified, 1 refused or not verified (the reason is printed), 2 bad arguments.\n"};

}  // namespace

// Options are collected first, then defaults are filled in and the content folder is checked, and
// only then does board::serve take over and supply the exit code. The verifier processes come
// through here as well, with --verify-only set by the command built below.
int runServe(int argc, char** argv) {
    board::ServeOptions o;
    std::string assets;
    bool workersGiven = false, dbGiven = false;
    cli::ArgReader r(kServeHelp, argc, argv);
    if (r.helpAsked()) return cli::printHelp(kServeHelp);
    while (r.next()) {
        if (r.positional()) throw r.error("unexpected argument \"" + r.arg() + "\"");
        else if (r.is("--listen")) {
            std::string host, why;
            int port = 0;
            // Parsed here so that a bad address is refused with the option's name in the message.
            // Host and port are then dropped, and the text itself is what the options carry.
            if (!board::parseListen(r.value(), &host, &port, &why)) throw r.error("--listen " + r.value() + ": " + why);
            o.listen = r.value();
        } else if (r.is("--db")) o.db = r.value();
        else if (r.is("--workers")) {
            o.workers = int(r.integer(0, 256));
            workersGiven = true;
        } else if (r.is("--verify-only")) o.verifyOnly = true;
        else if (r.is("--assets")) assets = r.value();
        else if (r.is("--max-replay-bytes")) o.limits.replayBytes = size_t(r.integer(64, 256 << 20));
        else if (r.is("--max-frames")) o.limits.frames = r.integer(1, 10'000'000);
        else if (r.is("--cpu-seconds")) o.limits.cpuSeconds = r.number(0.01, 3600);
        else if (r.is("--per-minute")) o.limits.perMinute = int(r.integer(1, 100000));
        else if (r.is("--queue")) o.limits.queue = r.integer(1, 100'000'000);
        else if (r.is("--wait")) o.waitSeconds = r.number(0, 300);
        else if (r.is("--quiet")) o.quiet = true;
        else r.unhandled();
    }
    if (!dbGiven)
        if (const char* env = std::getenv("ROVANTIS_DB"); env && *env) o.db = env;
    // Zero is a valid worker count, so a flag and not the value tells whether the option was
    // given: `--workers 0` stays 0 instead of becoming the core count.
    if (!workersGiven) o.workers = coresAvailable();
    const auto assetsDir = cli::assetsFolder(assets);
    // A wrong folder is reported here, once and as a usage error, before the server or a verifier
    // starts.
    if (!std::filesystem::is_directory(assetsDir / "scenes"))
        throw UsageError("--assets: no scenes folder in " + assetsDir.string());
    // Each verifier is this program again, on the same store, content and limits.
    // The store's address goes to them in the environment, not on their command line, where
    // anyone on the machine could read a password in it.
    ::setenv("ROVANTIS_DB", o.db.c_str(), 1);
    // The limits travel as text and are parsed again by the loop above in the new process, so each
    // must pass the same range check there. std::to_string writes a double with six decimals: 5
    // becomes "5.000000", and the smallest limit, 0.01, becomes "0.010000" and is still accepted.
    o.workerCommand = {"/proc/self/exe", "serve", "--verify-only", "--quiet", "--assets",
                       assetsDir.string(), "--max-frames", std::to_string(o.limits.frames), "--cpu-seconds",
                       std::to_string(o.limits.cpuSeconds)};
    // Only store errors are turned into a message and exit code 1 here; other exceptions pass on
    // to the caller.
    try {
        return board::serve(o, makeJudge(assetsDir));
    } catch (const board::DbError& e) {
        std::fprintf(stderr, "rovantis serve: %s\n", e.what());
        return 1;
    }
}

// Sends the kept runs and then the given file, in that order. The result speaks for the given file
// alone: 0 when it was verified, 1 otherwise, whatever became of the kept ones. Bad arguments and
// an unreadable file are thrown before anything is sent.
int runSubmit(int argc, char** argv) {
    std::string file, server, name, prefs;
    double timeout = 30;
    cli::ArgReader r(kSubmitHelp, argc, argv);
    if (r.helpAsked()) return cli::printHelp(kSubmitHelp);
    while (r.next()) {
        if (r.positional()) {
            if (!file.empty()) throw r.error("unexpected argument \"" + r.arg() + "\"");
            file = r.arg();
        } else if (r.is("--server")) server = r.value();
        else if (r.is("--name")) {
            name = r.value();
            if (auto why = board::nameProblem(name); !why.empty()) throw r.error("--name \"" + name + "\": " + why);
        } else if (r.is("--prefs")) prefs = r.value();
        else if (r.is("--timeout")) timeout = r.number(0.1, 600);
        else r.unhandled();
    }
    if (file.empty()) throw r.error("no replay file given");
    if (server.empty()) throw r.error("no --server given");
    if (server.rfind("http://", 0) != 0) throw r.error("--server " + server + ": expected http://HOST:PORT");
    std::error_code ec;
    // Opening a directory can succeed on Linux and then read as empty, so the kind of file is
    // checked first. The error_code form keeps a failed lookup from throwing a filesystem
    // exception in place of the usage message.
    if (!std::filesystem::is_regular_file(file, ec)) throw UsageError("cannot read " + file + " (not a file)");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError("cannot read " + file);
    std::string replay((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::filesystem::path folder = prefs.empty() ? Prefs::defaultFolder() : std::filesystem::path(prefs);
    std::string why;
    auto loaded = board::loadIdentity(folder, &why);
    // No identity and no reason means there is none yet, and the run goes on with an empty one. A
    // reason means the stored identity could not be loaded; stopping here avoids submitting as a
    // new player and then saving over it.
    if (!loaded && !why.empty()) {
        std::fprintf(stderr, "rovantis submit: %s\n", why.c_str());
        return 1;
    }
    board::Identity id = loaded.value_or(board::Identity{});
    auto transport = board::makeHttpTransport(timeout);
    board::Client client(*transport, server);
    // One submission; a player the server makes is kept before anything else is sent.
    auto send = [&](const std::string& body) {
        // `id` is captured by reference, so an identity issued for the first run sent is used for
        // all the later ones. This holds even when saving it fails, which only prints a warning.
        board::SubmitAnswer a = client.submit(body, id, name);
        if (a.issued.known()) {
            id = a.issued;
            if (!board::saveIdentity(folder, a.issued, &why))
                std::fprintf(stderr, "rovantis submit: the server made you a player, but %s\n", why.c_str());
        }
        return a;
    };
    // No answer, or a server that could not take it now: worth sending again later.
    auto sendLater = [](const board::SubmitAnswer& a) { return a.status == 0 || a.status >= 500; };

    // Runs kept from earlier submissions go out first, oldest first.
    board::Outbox outbox(folder);
    // Each kept run is removed only after the server has answered it below 500, whether it was
    // verified or not. One that cannot be read is skipped and stays in the folder.
    for (const auto& kept : outbox.pending()) {
        auto body = board::Outbox::read(kept);
        if (!body) continue;
        board::SubmitAnswer a = send(*body);
        // The first failure ends the loop, so this run and the ones after it stay kept in their
        // order. The new replay is still tried below.
        if (sendLater(a)) break;
        std::fprintf(stderr, "rovantis submit: sent the kept run %s: %s\n", kept.filename().c_str(),
                     a.verified ? "verified" : a.reason.c_str());
        outbox.remove(kept);
    }

    board::SubmitAnswer a = send(replay);
    if (sendLater(a)) {
        // An empty path means the run could not be stored, with the cause in `why`. Status 0
        // stands for no answer at all, so the message then gives the reason without a status
        // number.
        std::filesystem::path kept = outbox.add(replay, &why);
        std::fprintf(stderr, "rovantis submit: %s%s\n", a.status ? ("the server answered " + std::to_string(a.status) + ": " + a.reason).c_str() : a.reason.c_str(),
                     kept.empty() ? ("; and the run could not be kept: " + why).c_str()
                                  : ("; the run is kept in " + kept.string() + " and goes out with the next submit").c_str());
        return 1;
    }
    // The answer as the server sent it, less the token we have just kept.
    auto j = nlohmann::ordered_json::parse(a.body, nullptr, false);
    // The parse was told not to throw: a body that is not JSON gives a discarded value, which
    // fails this test, and nothing goes to stdout.
    if (j.is_object()) {
        j.erase("token");
        std::printf("%s\n", j.dump().c_str());
    }
    // A run that was accepted but is still waiting for its verdict is not verified either, so it
    // also exits with 1.
    if (!a.verified || a.status >= 300) {
        std::fprintf(stderr, "rovantis submit: %s (%d)\n", a.reason.empty() ? "not verified" : a.reason.c_str(),
                     a.status);
        return 1;
    }
    // A verified run can lack a rank, for instance when its outcome is not a winning one; the
    // server's reason is then printed in its place.
    if (a.rank)
        std::fprintf(stderr, "rovantis submit: verified, %.2f s, rank %d\n", a.time.value_or(0), *a.rank);
    else
        std::fprintf(stderr, "rovantis submit: verified; %s\n", a.reason.c_str());
    return 0;
}

}  // namespace rv
