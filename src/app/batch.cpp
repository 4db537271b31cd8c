// Batch runs: one headless run per seed, each in a worker process of its own (this binary running
// `rovantis run ... --json`), so runs share nothing, a crash costs one seed, and every core works.
// Lines come out in seed order whatever order the workers finish in, so two batches of the same
// seeds can be compared line by line, and chunks of a range can be joined by concatenation.
#include "app/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/canvas.h"
#include "app/cli.h"
#include "app/run_options.h"
#include "platform/content.h"
#include "platform/output_file.h"
#include "platform/resources.h"

// Parses the batch command line, then either plays the seeds in worker processes or reads lines
// written earlier. Both paths turn each JSON line into a RunStats and end in the same summary text
// and optional plot. The live path runs on one thread: it tops up the workers, polls their pipes,
// reaps a worker once both its pipes have closed, and passes its line to one closure that counts
// it and writes it in turn. A seed's own failure becomes a line and exit code 1, while bad
// arguments and errors of the batch itself are thrown to the caller.
extern char** environ;

namespace rv {

namespace {

using cli::UsageError;
using Json = nlohmann::ordered_json;

// The batch's own options; every option of `rovantis run` is accepted too and passed on.
const std::vector<cli::Option> kBatchOptions{
    {"--seeds", "A..B", "the seeds to run, A to B inclusive (or one seed N)"},
    {"--jobs", "N", "how many runs at once, 1 to 1024", "one per core this process may use"},
    {"--out", "FILE.jsonl", "write the JSON lines to FILE (the summary then goes to stdout)",
     "lines on stdout, the summary on stderr"},
    {"--plot", "FILE.png",
     "draw histograms of outcome time, distance, top speed and frames per wall second"},
    {"--win", "TEXT", "the outcome text that counts as a win",
     "the winning outcome the scene declares (\"WIN !\" for lines that do not say)"},
    {"--from", "FILE.jsonl", "run nothing: summarise (and plot) lines an earlier batch wrote"},
    {"--worker", "PROGRAM",
     "the program started for each seed, with `run SCENE --seed N --json --quiet ...`",
     "this rovantis"},
    {"--check", "", "run nothing: check the arguments and the scene, then exit"},
    {"--quiet", "", "no progress line"}};

// Options of `rovantis run` a batch sets itself, or that make no sense for many seeds at once.
const char* const kNotPassed[] = {"--seed", "--json", "--quiet", "--replay", "--record", "--map"};

// Built once, on first use, and shared by the printed help and the argument reader. parseBatch
// also looks in its option list to learn whether a run option takes a value, so an option missing
// here could not be passed on to the workers.
const cli::Help& batchHelp() {
    static const cli::Help help = [] {
        cli::Help h{
            "batch",
            "SCENE --seeds A..B [options] [run options]\n"
            "       rovantis batch --from FILE.jsonl [--plot FILE.png]",
            "Runs a scene headless once per seed, each run in a worker process of its own (as "
            "rovantis run SCENE --seed N --json would), several at once. Writes one JSON line per "
            "seed "
            "in seed order: the run's --json summary, or for a run that failed {\"seed\", "
            "\"scene\", "
            "\"failed\", \"exitCode\" or \"signal\", \"stderr\"}. Then prints a summary: wins, "
            "outcome "
            "times, distances, top speeds, rescues (counter player.rescues) and frames per wall "
            "second.",
            {{"SCENE", "", "the scene to play (rovantis scenes lists them)"}},
            {},
            kBatchOptions,
            "Every option of rovantis run but --seed, --json, --quiet, --replay, --record and "
            "--map "
            "is passed on to each run (rovantis help run lists them).\n"
            "Exit codes: 0 every seed ran, 1 a run failed (each failure is in the summary and its "
            "line), 2 bad arguments or content.\n"
            "  rovantis batch demo_countDown --seeds 1..1000 --autopilot \\\n"
            "      --out runs.jsonl --plot runs.png\n"
            "  rovantis batch demo_countDown --seeds 1..50 --jobs 4 --autopilot \\\n"
            "      --set RoadGenerator:roadGenerate.roadHardess=55\n"};
        // Adds the run options that are neither the batch's own nor refused. Without the name
        // check, an option known to both commands would be listed twice.
        for (const cli::Option& o : runHelp().options) {
            bool own = false;
            for (const cli::Option& b : kBatchOptions) own = own || b.name == o.name;
            for (const char* n : kNotPassed) own = own || o.name == n;
            if (!own) h.options.push_back(o);
        }
        // Named here so the reader refuses them with a reason rather than as unknown.
        for (const cli::Option& o : runHelp().options)
            for (const char* n : kNotPassed)
                if (o.name == n && o.name != "--quiet")
                    h.options.push_back({o.name, o.value, "not for a batch"});
        return h;
    }();
    return help;
}

struct BatchOptions {
    std::string scene;
    // Both ends are inclusive, so a single seed has first equal to last and the count is last -
    // first + 1.
    uint64_t first = 0, last = 0;
    bool seedsGiven = false;
    // 0 means not given. parseBatch then puts in the number of usable cores, and lowers either
    // figure to the number of seeds.
    int jobs = 0;
    std::string out, plot, from, worker;
    std::string program;  // what is executed: the worker, or this very binary
    std::string win;  // empty: each run's scene says what wins it
    bool quiet = false, check = false;
    std::vector<std::string> passed;  // run options, as given
};

// Returns options that are ready to use or throws. For a live batch the scene, the seeds, the run
// options and the worker program have been checked by then; whether the scene exists is left to
// runAll. A request for help prints it and ends the process here.
BatchOptions parseBatch(int argc, char** argv) {
    const cli::Help& help = batchHelp();
    BatchOptions o;
    cli::ArgReader r(help, argc, argv);
    if (r.helpAsked()) {
        cli::printHelp(help);
        std::exit(0);
    }
    while (r.next()) {
        const std::string& a = r.arg();
        if (r.positional()) {
            if (!o.scene.empty()) throw r.error("unexpected argument \"" + a + "\"");
            o.scene = a;
        } else if (r.is("--seeds")) {
            const std::string& v = r.value();
            auto dots = v.find("..");
            // Without ".." the position is npos and substr takes the whole text, so "7" gives
            // first and last 7, while "1..100" gives 1 and 100. Values stop at INT64_MAX, which
            // leaves room in uint64_t for the steps past the last seed.
            o.first = uint64_t(cli::toInt(a, v.substr(0, dots), 0, INT64_MAX));
            o.last = dots == std::string::npos
                         ? o.first
                         : uint64_t(cli::toInt(a, v.substr(dots + 2), 0, INT64_MAX));
            // This has to come before the size check: the subtraction there is unsigned and would
            // wrap to a huge number if A were above B.
            if (o.last < o.first)
                throw UsageError(a + ": expected A..B with A at most B, got \"" + v + "\"");
            // The difference is one less than the count, so 0..99999999 is accepted as exactly
            // 100000000 seeds and 0..100000000 is refused.
            if (o.last - o.first >= 100000000)
                throw UsageError(a + ": at most 100000000 seeds at once");
            o.seedsGiven = true;
        } else if (r.is("--jobs")) {
            o.jobs = int(r.integer(1, 1024));
        } else if (r.is("--out")) {
            o.out = r.value();
        } else if (r.is("--plot")) {
            o.plot = r.value();
        } else if (r.is("--win")) {
            o.win = r.value();
        } else if (r.is("--from")) {
            o.from = r.value();
        } else if (r.is("--worker")) {
            o.worker = r.value();
        } else if (r.is("--quiet")) {
            o.quiet = true;
        } else if (r.is("--check")) {
            o.check = true;
        } else {
            for (const char* n : kNotPassed)
                if (a == n)
                    throw UsageError(
                        a +
                        ": not for a batch (it sets the seed and the JSON summary of each run "
                        "itself, and one replay or map would stand for every seed)");
            // Name and value are stored as separate entries, the form a worker's argument list
            // needs. The value is read here because otherwise the next turn of the loop would take
            // it for an argument of its own.
            o.passed.push_back(a);
            for (const cli::Option& opt : help.options)
                if (opt.name == a && !opt.value.empty()) o.passed.push_back(r.value());
        }
    }
    if (!o.from.empty()) {
        if (o.seedsGiven || !o.scene.empty() || !o.passed.empty() || !o.out.empty() ||
            !o.worker.empty() || o.check)
            throw UsageError(
                "--from: summarises lines already written; it takes only --plot, --win and "
                "--quiet");
        // Leaves before the checks below, since a summary of old lines needs no scene, seeds, core
        // count or worker program.
        return o;
    }
    if (o.scene.empty()) throw UsageError("which scene? (rovantis scenes lists them)");
    if (!o.seedsGiven) throw UsageError("--seeds: which seeds? (A..B, say 1..100)");
    // Check the run options here, once, rather than in every worker.
    std::vector<std::string> check{o.scene};
    check.insert(check.end(), o.passed.begin(), o.passed.end());
    // These pointers refer to the characters inside the strings of the vector above, so that
    // vector must stay unchanged until the parse is over.
    std::vector<char*> cargv;
    for (auto& s : check) cargv.push_back(s.data());
    // Called only for the errors it throws; the parsed result is dropped, as each worker parses
    // the same options again for itself.
    parseRunOptions(int(cargv.size()), cargv.data());
    if (o.jobs == 0) o.jobs = coresAvailable();
    uint64_t count = o.last - o.first + 1;
    // More slots than seeds would stay empty, and the summary's heading prints this number: 8
    // cores and 3 seeds give 3 at a time.
    if (uint64_t(o.jobs) > count) o.jobs = int(count);
    if (o.worker.empty()) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            throw std::runtime_error(std::string("cannot find this program: ") +
                                     std::strerror(errno));
        // readlink writes no terminating zero, so the length it returned must be passed on. In
        // this branch the path serves only as the worker's argv[0] and in error messages; what
        // gets executed is set separately below.
        o.worker.assign(self, size_t(n));
        // The running image itself, not the file at its path: a rebuild during a long batch
        // replaces that file (and for a moment leaves none), and every run must be the same
        // program anyway.
        o.program = "/proc/self/exe";
    } else if (access(o.worker.c_str(), X_OK) != 0) {
        throw UsageError("--worker: cannot run \"" + o.worker + "\": " + std::strerror(errno));
    } else {
        o.program = o.worker;
    }
    return o;
}

// What the summary and the plot need from one line.
struct RunStats {
    uint64_t seed = 0;
    std::string failure;  // empty for a run that played
    std::optional<std::string> outcome;
    bool won = false;
    std::string declared;  // the winning outcome the run's scene declares, when the line says
    // Seconds, metres, km/h and frames per wall second; rescues is a count kept as a double
    // because number() returns one. All stay 0 for a failed run and are left out of the
    // statistics.
    double outcomeTime = 0, distance = 0, topSpeed = 0, fps = 0, rescues = 0;
    int64_t frames = 0;
};

// Follows the keys down through nested objects and returns the fallback when a step is missing, is
// not an object, or ends in something other than a number. Each key is taken whole: {"counters",
// "player.rescues"} is two steps, the second key having a dot in its name.
double number(const Json& j, std::initializer_list<const char*> path, double fallback = 0) {
    const Json* at = &j;
    for (const char* k : path) {
        // The check must precede the lookup below, because operator[] on a const JSON object
        // requires the key to exist.
        if (!at->is_object() || !at->contains(k)) return fallback;
        at = &(*at)[k];
    }
    return at->is_number() ? at->get<double>() : fallback;
}

// Lines written before scenes declared their winning outcome say nothing of it; the countdown's
// "WIN !" was the only win then.
constexpr const char* kOldWin = "WIN !";

// Reads fresh worker output and lines from a file alike, so each field is checked for presence and
// type before use. A missing number becomes 0 and a missing outcome stays unset, neither being an
// error.
RunStats statsOf(const Json& line, const std::string& win) {
    RunStats s;
    s.seed = line.contains("seed") && line["seed"].is_number_unsigned()
                 ? line["seed"].get<uint64_t>()
                 : 0;
    // The mere presence of "failed" decides, whatever its type, and the text is never left unset
    // by a non-string value, since an empty failure means a run that played. Nothing else in such
    // a line is read.
    if (line.contains("failed")) {
        s.failure = line["failed"].is_string() ? line["failed"].get<std::string>() : "failed";
        return s;
    }
    if (line.contains("outcome") && line["outcome"].is_string())
        s.outcome = line["outcome"].get<std::string>();
    if (line.contains("winningOutcome") && line["winningOutcome"].is_string())
        s.declared = line["winningOutcome"].get<std::string>();
    // The order of precedence is the text given with --win, then the line's own "won", then the
    // old winning text. With --win given, a run whose outcome equals that text counts as won even
    // if its line says "won": false.
    if (!win.empty())
        s.won = s.outcome && *s.outcome == win;
    else if (line.contains("won") && line["won"].is_boolean())
        s.won = line["won"].get<bool>();
    else
        s.won = s.outcome && *s.outcome == kOldWin;
    s.outcomeTime = number(line, {"outcomeTime"});
    s.distance = number(line, {"player", "distance"});
    s.topSpeed = number(line, {"player", "topSpeedKmh"});
    s.fps = number(line, {"framesPerWallSecond"});
    s.rescues = number(line, {"counters", "player.rescues"});
    // Lines may come from a file (--from): a count out of range must not overflow the conversion.
    s.frames = int64_t(std::clamp(number(line, {"frames"}), 0.0, 1e15));
    return s;
}

// One worker process and what it has said so far.
struct Worker {
    pid_t pid = -1;
    uint64_t seed = 0;
    // The read ends of the worker's stdout and stderr, owned by this process. Each becomes -1 when
    // it is closed at end of file, and a worker with both at -1 is ready to be reaped.
    int out = -1, err = -1;
    std::string outText, errText;
};

// Gives text such as "killed by signal 11 (Segmentation fault)", or just the number when the
// system has no name for it.
std::string describeSignal(int sig) {
    const char* name = strsignal(sig);
    return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
}

// The tail of a worker's stderr, enough to say why it failed.
std::string tail(const std::string& s, size_t n = 2000) {
    return s.size() <= n ? s : "..." + s.substr(s.size() - n);
}

// Builds the line that stands in for a run's summary. The status is the raw value from waitpid, or
// -1 for a program that never started, in which case neither "exitCode" nor "signal" is written. A
// worker that ended normally but printed no valid summary gets "exitCode" 0.
Json failureLine(const BatchOptions& o, uint64_t seed, const std::string& why, int status,
                 const std::string& err) {
    Json j;
    j["seed"] = seed;
    j["scene"] = o.scene;
    j["failed"] = why;
    if (status >= 0 && WIFEXITED(status)) j["exitCode"] = WEXITSTATUS(status);
    if (status >= 0 && WIFSIGNALED(status)) j["signal"] = WTERMSIG(status);
    j["stderr"] = tail(err);
    return j;
}

// Starts a worker for `seed`; false (with the reason) when the program cannot be started.
bool spawn(const BatchOptions& o, uint64_t seed, Worker& w, std::string* why) {
    // The first entry becomes argv[0] and is only a name; o.program decides what is run. The
    // pointers collected below refer into these strings, so the vector must be complete before
    // they are taken.
    std::vector<std::string> args{o.worker, "run",    o.scene, "--seed", std::to_string(seed),
                                  "--json", "--quiet"};
    args.insert(args.end(), o.passed.begin(), o.passed.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int outp[2], errp[2];
    if (pipe2(outp, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(errp, O_CLOEXEC) != 0) {
        *why = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(outp[0]), close(outp[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Gives the worker an empty stdin, so that it can neither wait for input nor consume what was
    // meant for the batch.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The pipes are close-on-exec, but the copies made by dup2 are not. The worker therefore keeps
    // just its descriptors 1 and 2, and none of the read ends that belong to this batch.
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    pid_t pid = -1;
    // A program being replaced is busy for a moment: try again a few times before giving up.
    int rc = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rc = posix_spawn(&pid, o.program.c_str(), &fa, nullptr, argv.data(), environ);
        // Only errors that a program file under replacement can cause are tried again; success or
        // another error leaves at once. Five tries with 0.2 s after each hold the batch up for
        // about one second at most.
        if (rc != ETXTBSY && rc != EACCES && rc != ENOENT) break;
        usleep(200000);
    }
    posix_spawn_file_actions_destroy(&fa);
    // The parent must give up its copies of the write ends. While one stayed open here, reading
    // would never reach end of file and runAll would wait for this worker forever.
    close(outp[1]);
    close(errp[1]);
    // posix_spawn returns the error number instead of setting errno, hence rc in the message. The
    // write ends are closed already, so only the read ends remain to be released.
    if (rc != 0) {
        close(outp[0]), close(errp[0]);
        *why = "cannot start " + o.worker + ": " + std::strerror(rc);
        return false;
    }
    // From here the worker record owns both read ends, and the caller has to close them and wait
    // for the process.
    w = Worker{pid, seed, outp[0], errp[0], {}, {}};
    return true;
}

// What the summary calls a win: the text given with --win, else the one the runs' scenes declare
// (the most common, should a file mix scenes).
std::string winLabel(const std::vector<RunStats>& runs, const std::string& win) {
    // This only names the win in the summary and the plot; the wins themselves were decided line
    // by line in statsOf.
    if (!win.empty()) return win;
    std::map<std::string, int> n;
    for (const RunStats& r : runs)
        if (r.failure.empty()) ++n[r.declared.empty() ? std::string(kOldWin) : r.declared];
    std::string best = kOldWin;
    int most = 0;
    // The map is walked in text order and only a strictly larger count replaces the choice, so a
    // tie goes to the text that sorts first. If no run played, the old winning text remains.
    for (auto& [text, k] : n)
        if (k > most) best = text, most = k;
    return best;
}

template <class T>
T medianOf(std::vector<T> v) {
    // Works on its own copy, so the caller's order is kept. For an even count it takes the upper
    // of the two middle values rather than their mean: 1, 2, 3, 4 gives 3.
    if (v.empty()) return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string minMedMax(const std::vector<double>& v, const char* unit, int decimals) {
    // The minimum and maximum below are dereferenced, which an empty list would not allow.
    if (v.empty()) return "none";
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.*f / %.*f / %.*f%s", decimals,
                  *std::min_element(v.begin(), v.end()), decimals, medianOf(v), decimals,
                  *std::max_element(v.begin(), v.end()), unit);
    return buf;
}

// The summary of a batch as text.
std::string summaryText(const std::vector<RunStats>& runs, const std::string& win,
                        const std::string& heading) {
    std::string s = heading;
    std::vector<double> distance, top, fps;
    std::map<std::string, std::vector<double>> timesByOutcome;  // "" for none
    std::vector<std::string> order;                             // outcomes as first seen
    int played = 0, wins = 0, rescued = 0;
    double mostRescues = 0;
    double rescues = 0;
    std::vector<const RunStats*> failed;
    for (const RunStats& r : runs) {
        if (!r.failure.empty()) {
            failed.push_back(&r);
            continue;
        }
        ++played;
        std::string key = r.outcome ? *r.outcome : "";
        // Must come before the next line, whose operator[] creates the entry and would make every
        // outcome look already seen.
        if (!timesByOutcome.count(key)) order.push_back(key);
        timesByOutcome[key].push_back(r.outcomeTime);
        if (r.won) ++wins;
        distance.push_back(r.distance);
        top.push_back(r.topSpeed);
        fps.push_back(r.fps);
        rescues += r.rescues;
        if (r.rescues > 0) ++rescued;
        mostRescues = std::max(mostRescues, r.rescues);
    }
    char buf[256];
    // The share is of the runs that played, not of all seeds: 3 wins with 8 played and 2 failed is
    // 37.5 %. The test for zero avoids a division by zero when every run failed.
    std::snprintf(buf, sizeof buf, "wins (\"%s\"): %d of %d runs (%.1f %%)\n", win.c_str(), wins,
                  played, played ? 100.0 * wins / played : 0.0);
    s += buf;
    std::sort(order.begin(), order.end(), [&](auto& a, auto& b) {
        return timesByOutcome[a].size() > timesByOutcome[b].size();
    });
    for (const std::string& k : order) {
        const auto& t = timesByOutcome[k];
        if (k.empty())
            std::snprintf(buf, sizeof buf, "  no outcome: %zu\n", t.size());
        else
            std::snprintf(buf, sizeof buf, "  \"%s\": %zu, at %s\n", k.c_str(), t.size(),
                          minMedMax(t, " s (min / median / max)", 2).c_str());
        s += buf;
    }
    s += "distance: " + minMedMax(distance, " m (min / median / max)", 0) + "\n";
    s += "top speed: " + minMedMax(top, " km/h (min / median / max)", 1) + "\n";
    std::snprintf(buf, sizeof buf, "rescues: %.0f in %d runs (at most %.0f in one run)\n", rescues,
                  rescued, mostRescues);
    s += buf;
    s += "frames per wall second, each run: " + minMedMax(fps, " (min / median / max)", 0) + "\n";
    std::snprintf(buf, sizeof buf, "failed: %zu\n", failed.size());
    s += buf;
    // The first few say why; every one of them is in its line.
    const size_t shown = failed.size() > 25 ? 20 : failed.size();
    for (size_t i = 0; i < shown; ++i)
        s += "  seed " + std::to_string(failed[i]->seed) + ": " + failed[i]->failure + "\n";
    if (shown < failed.size())
        s += "  ... and " + std::to_string(failed.size() - shown) +
             " more (each line with \"failed\" says why)\n";
    return s;
}

// --- the histograms -----------------------------------------------------------------------

std::string fmt(double v, int decimals) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

struct Series {
    std::string label;
    Color color;
};

// One histogram: values stacked by outcome (series index per value).
void histogram(Canvas& cv, Rect box, const std::string& title, const std::vector<double>& values,
               const std::vector<int>& series, const std::vector<Series>& legend) {
    // The margins hold the count labels on the left, the title above and the value labels below.
    // Canvas y grows downwards, so bottom is the larger number and bars are drawn by subtracting
    // from it.
    const float left = box.x + 58, right = box.x + box.width - 12, top = box.y + 44,
                bottom = box.y + box.height - 34;
    cv.rect({box.x, box.y}, {box.x + box.width, box.y + box.height}, Color{0.13f, 0.14f, 0.16f, 1});
    cv.text({box.x + 10, box.y + 8}, title, Color{1, 1, 1, 1}, 2);
    if (values.empty()) {
        cv.text({left, (top + bottom) / 2}, "no runs", Color{0.7f, 0.7f, 0.7f, 1}, 2);
        return;
    }
    double lo = *std::min_element(values.begin(), values.end()),
           hi = *std::max_element(values.begin(), values.end());
    // Lines from a file can hold numbers whose difference overflows, such as -1e308 and 1e308. An
    // infinite range would give no usable step or bin number, so the box says so instead.
    if (!std::isfinite(hi - lo)) {
        cv.text({left, (top + bottom) / 2}, "values out of range", Color{0.7f, 0.7f, 0.7f, 1}, 2);
        return;
    }
    // All alike: a range around them still gives the bar a place on a scale.
    const double step = niceStep(std::max(hi - lo, std::max(1e-6, std::fabs(hi) * 1e-3)), 5);
    // Widens the range outwards to whole steps so that the axis starts and ends on a round value.
    // With values 13 to 87 and a step of 20, lo becomes 0 and hi 100.
    lo = std::floor(lo / step) * step;
    hi = std::max(lo + step, std::ceil(hi / step) * step);
    // A maximum exactly on the upper edge would otherwise be squeezed into the last bin with
    // smaller values. With a maximum of 80 and a step of 20, hi moves from 80 to 100.
    if (hi <= *std::max_element(values.begin(), values.end())) hi += step;
    // Checked again because the rounding itself can overflow for very large values, or be too
    // small to separate hi from lo.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
        cv.text({left, (top + bottom) / 2}, "values out of range", Color{0.7f, 0.7f, 0.7f, 1}, 2);
        return;
    }
    const int bins = 30;
    std::vector<std::vector<int>> count(bins, std::vector<int>(legend.size(), 0));
    for (size_t i = 0; i < values.size(); ++i) {
        // Scales the value to a bin and drops the fraction: on a range of 0 to 100, 13 gives 3.9
        // and so bin 3. Clamping happens before the conversion, so the index stays within 0 to 29.
        int b = int(std::clamp((values[i] - lo) / (hi - lo) * bins, 0.0, double(bins - 1)));
        count[size_t(b)][size_t(series[i])]++;
    }
    int most = 1;
    for (auto& c : count) {
        int n = 0;
        for (int k : c) n += k;
        most = std::max(most, n);
    }
    // The count axis: round steps of whole runs, up to the first step at or above the fullest bin.
    const CountAxis runs = countAxis(most, 5);
    const Color axis{0.75f, 0.75f, 0.78f, 1}, grid{1, 1, 1, 0.08f};
    for (long long n = 0; n <= runs.top; n += runs.step) {
        const float y = bottom - float(double(n) / double(runs.top)) * (bottom - top);
        if (n > 0) cv.line({left, y}, {right, y}, grid);
        const std::string t = std::to_string(n);
        cv.text({left - 8 - float(Canvas::textWidth(t, 1)), y - 3}, t, axis, 1);
        cv.line({left - 4, y}, {left, y}, axis);
    }
    cv.text({left - 8 - float(Canvas::textWidth("RUNS", 1)), top - 16}, "RUNS", axis, 1);
    const float bw = (right - left) / bins;
    for (int b = 0; b < bins; ++b) {
        float y = bottom;
        // Stacks the series in legend order from the axis up, which puts the win at the bottom; y
        // carries the top of the stack so far.
        for (size_t k = 0; k < legend.size(); ++k) {
            float h = float(count[size_t(b)][k]) / float(runs.top) * (bottom - top);
            // A series without runs in this bin is skipped before the minimum height below could
            // draw a bar for it.
            if (h <= 0) continue;
            h = std::max(h, 3.0f);  // a single outlier run must still show
            cv.rect({left + bw * float(b) + 1, y - h}, {left + bw * float(b + 1) - 1, y},
                    legend[k].color);
            y -= h;
        }
    }
    cv.line({left, bottom}, {right, bottom}, axis);
    cv.line({left, top}, {left, bottom}, axis);
    const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
    // Each tick is computed from k rather than by repeated adding, so rounding errors do not build
    // up. The extra hundredth of a step keeps the last tick when rounding puts it just past hi,
    // and k bounds the loop.
    for (int k = 0; k <= 40 && lo + step * k <= hi + step * 0.01; ++k) {
        const double v = lo + step * k;
        float x = left + float((v - lo) / (hi - lo)) * (right - left);
        cv.line({x, bottom}, {x, bottom + 4}, axis);
        std::string t = fmt(v, decimals);
        cv.text({x - float(Canvas::textWidth(t, 1)) / 2, bottom + 8}, t, axis, 1);
    }
}

bool writePlot(const std::vector<RunStats>& runs, const std::string& win,
               const std::string& heading, const std::string& file, std::string* err) {
    // Series: the win, then other outcomes by frequency, then none.
    std::map<std::string, int> freq;
    for (auto& r : runs)
        if (r.failure.empty()) freq[r.outcome ? *r.outcome : std::string()]++;
    std::vector<std::string> names;
    for (auto& [k, n] : freq)
        if (k != win && !k.empty()) names.push_back(k);
    std::sort(names.begin(), names.end(), [&](auto& a, auto& b) { return freq[a] > freq[b]; });
    const Color others[] = {
        {0.95f, 0.45f, 0.2f, 1}, {0.85f, 0.3f, 0.75f, 1}, {0.95f, 0.85f, 0.25f, 1}};
    // The order of this list is the series number used by seriesOf and by the histograms: the win
    // first, other outcomes by falling frequency, and no outcome last.
    std::vector<Series> legend{{win, {0.3f, 0.8f, 0.4f, 1}}};
    // The three most frequent other outcomes have a colour each; from the fourth on they share
    // one.
    for (size_t i = 0; i < names.size(); ++i)
        legend.push_back({names[i], i < 3 ? others[i] : Color{0.6f, 0.45f, 0.35f, 1}});
    legend.push_back({"no outcome", {0.55f, 0.55f, 0.6f, 1}});
    auto seriesOf = [&](const RunStats& r) {
        if (!r.outcome) return int(legend.size() - 1);
        // Stops before the last entry, the one for runs without an outcome, which is the answer
        // when no label matches.
        for (size_t i = 0; i + 1 < legend.size(); ++i)
            if (legend[i].label == *r.outcome) return int(i);
        return int(legend.size() - 1);
    };
    std::vector<double> time, dist, top, fps;
    std::vector<int> timeSeries, series;
    int failed = 0;
    for (auto& r : runs) {
        if (!r.failure.empty()) {
            ++failed;
            continue;
        }
        // A run without an outcome has no outcome time, so this histogram gets its own pair of
        // lists. With 10 runs played and 7 outcomes, time and timeSeries hold 7 entries while dist
        // and series hold 10; the two lists of a pair must always grow together.
        if (r.outcome) time.push_back(r.outcomeTime), timeSeries.push_back(seriesOf(r));
        dist.push_back(r.distance), top.push_back(r.topSpeed), fps.push_back(r.fps);
        series.push_back(seriesOf(r));
    }
    const float pw = 600, ph = 320, gap = 12, head = 64;
    // Two boxes by two with a gap around each and the heading on top: 2 * 600 + 3 * 12 = 1236
    // pixels wide and 64 + 2 * 320 + 3 * 12 = 740 high.
    Canvas cv(int(2 * pw + 3 * gap), int(head + 2 * ph + 3 * gap), Color{0.07f, 0.08f, 0.09f, 1});
    cv.text({gap, 10}, heading, Color{1, 1, 1, 1}, 2);
    float lx = gap;
    for (auto& s : legend) {
        // Leaves series that never occurred out of the legend. It uses find because freq[] would
        // add the missing outcome with a count of 0.
        if (freq.find(s.label == "no outcome" ? std::string() : s.label) == freq.end()) continue;
        cv.rect({lx, 38}, {lx + 14, 52}, s.color);
        std::string t =
            s.label + " " + std::to_string(freq[s.label == "no outcome" ? std::string() : s.label]);
        cv.text({lx + 20, 38}, t, Color{0.9f, 0.9f, 0.9f, 1}, 2);
        lx += 20 + float(Canvas::textWidth(t, 2)) + 24;
    }
    if (failed) cv.text({lx, 38}, "failed " + std::to_string(failed), Color{1, 0.3f, 0.3f, 1}, 2);
    histogram(cv, {gap, head + gap, pw, ph}, "outcome time (s)", time, timeSeries, legend);
    histogram(cv, {2 * gap + pw, head + gap, pw, ph}, "distance (m)", dist, series, legend);
    histogram(cv, {gap, head + 2 * gap + ph, pw, ph}, "top speed (km/h)", top, series, legend);
    histogram(cv, {2 * gap + pw, head + 2 * gap + ph, pw, ph}, "frames per wall second", fps,
              series, legend);
    return cv.savePng(file, err);
}

// --- running ------------------------------------------------------------------------------

class Progress {
  public:
    Progress(bool quiet, uint64_t total) : on_(!quiet), tty_(isatty(2)), total_(total) {}
    // Called on each turn of the main loop and limits its own output. On a terminal it rewrites
    // one line at most every 200 ms; elsewhere it prints whole lines. force is for the last call,
    // which has to show the final counts.
    void show(uint64_t done, int running, int wins, int failed, bool force = false) {
        if (!on_) return;
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - start_).count();
        if (tty_) {
            if (!force && now - last_ < std::chrono::milliseconds(200)) return;
        } else {
            // A plain line at every tenth of the way, so a log shows it moving without flooding.
            uint64_t tenth = done * 10 / std::max<uint64_t>(1, total_);
            // With 50 seeds, 5 done gives tenth 1 and prints, while 6 to 9 still give 1 and stay
            // silent. The forced call is dropped if the same count was printed already.
            if ((!force && tenth <= lastTenth_) || (force && done == lastDone_)) return;
            lastTenth_ = tenth;
            lastDone_ = done;
        }
        last_ = now;
        // Assumes the rest goes at the average pace so far: 25 of 100 seeds in 10 s leaves 10 / 25
        // * 75 = 30 s. Before the first seed is done there is no pace, and it shows 0.
        double eta = done ? elapsed / double(done) * double(total_ - done) : 0;
        std::fprintf(
            stderr,
            "%s  batch %llu/%llu seeds  %d running  %d wins  %d failed  %.0f s  eta %.0f s %s",
            tty_ ? "\r" : "", (unsigned long long)done, (unsigned long long)total_, running, wins,
            failed, elapsed, eta, tty_ ? "" : "\n");
        std::fflush(stderr);
    }
    void clear() {
        if (on_ && tty_) std::fprintf(stderr, "\r%100s\r", "");
    }

  private:
    bool on_, tty_;
    // lastDone_ starts at a value no batch reaches, so that the forced call still prints when
    // nothing was printed before.
    uint64_t total_, lastTenth_ = 0, lastDone_ = UINT64_MAX;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

// Runs the whole batch and returns its exit code. A seed that fails does not stop the others;
// trouble with the batch's own polling, output or plot is thrown.
int runAll(const BatchOptions& o) {
    // The content is checked once here: a scene that is not there would fail every worker alike.
    {
        // Uses the folder given with --assets among the passed options, as the workers will, so
        // the check looks at the same content. Writing i + 1 < size keeps the loop from running
        // when there are no options.
        Resources res(cli::assetsFolder([&] {
            for (size_t i = 0; i + 1 < o.passed.size(); ++i)
                if (o.passed[i] == "--assets") return o.passed[i + 1];
            return std::string();
        }()));
        Content content(res);
        auto names = content.sceneNames();
        if (std::find(names.begin(), names.end(), o.scene) == names.end())
            throw UsageError("no scene named \"" + o.scene + "\" (rovantis scenes lists them)");
    }
    // Leaves before the output file is opened, so a check touches no earlier results.
    if (o.check) return 0;
    // A file given with --out is written through the output routine: it appears whole when the
    // batch ends, and a batch that fails leaves the file before it as it was.
    std::optional<OutputFile> outFile;
    if (!o.out.empty()) {
        outFile.emplace(o.out);
        if (outFile->failed()) throw std::runtime_error("cannot write " + outFile->commit().message());
    }
    const uint64_t total = o.last - o.first + 1;
    uint64_t nextSeed = o.first, nextToWrite = 0, done = 0;
    std::map<uint64_t, Json> waiting;  // finished lines not yet written, by seed - first
    std::vector<RunStats> stats;
    // Reserves room for at most 1048576 entries, so that a very long range does not claim all its
    // memory before the first run; the vector grows beyond that as needed.
    stats.reserve(size_t(std::min<uint64_t>(total, 1u << 20)));
    std::vector<Worker> workers;
    int wins = 0, failed = 0;
    int64_t frames = 0;
    bool writeFailed = false;
    std::string cannotStart;  // why the program could not be started, once it could not
    Progress progress(o.quiet, total);
    auto start = std::chrono::steady_clock::now();

    // Every seed passes through here exactly once, whether it played, failed or never started, and
    // this is what brings done up to total. Lines arrive in the order runs end.
    auto finish = [&](uint64_t seed, Json line) {
        RunStats s = statsOf(line, o.win);
        s.seed = seed;
        if (!s.failure.empty())
            ++failed;
        else if (s.won)
            ++wins;
        frames += s.frames;
        stats.push_back(s);
        ++done;
        waiting.emplace(seed - o.first, std::move(line));
        // Writes as many lines as now follow without a gap. If the range starts at 5 and seed 7
        // ends first, its line waits under key 2 until those of seeds 5 and 6, keys 0 and 1, are
        // out.
        while (!waiting.empty() && waiting.begin()->first == nextToWrite) {
            std::string text = waiting.begin()->second.dump() + "\n";
            if (outFile ? !outFile->write(text)
                        : std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
                writeFailed = true;
            waiting.erase(waiting.begin());
            ++nextToWrite;
        }
        if (!outFile) std::fflush(stdout);
    };

    while (done < total) {
        while (int(workers.size()) < o.jobs && nextSeed <= o.last) {
            Worker w;
            std::string why;
            uint64_t seed = nextSeed++;
            if (!cannotStart.empty())
                finish(seed, failureLine(o, seed, "not started: " + cannotStart, -1, ""));
            else if (spawn(o, seed, w, &why))
                workers.push_back(std::move(w));
            else {
                // It will not start for the next seed either: say so for each without waiting.
                cannotStart = why;
                finish(seed, failureLine(o, seed, why, -1, ""));
            }
        }
        progress.show(done, int(workers.size()), wins, failed);
        // Reached with no worker running when the program could not be started and the remaining
        // seeds were written off above. Polling an empty list would just wait out the 200 ms.
        if (workers.empty()) continue;
        std::vector<pollfd> fds;
        for (auto& w : workers) {
            if (w.out >= 0) fds.push_back({w.out, POLLIN, 0});
            if (w.err >= 0) fds.push_back({w.err, POLLIN, 0});
        }
        // The time limit lets the progress line move on while the workers are silent. After an
        // interruption by a signal revents is still 0 for each entry, so the loop below does
        // nothing and the next turn polls again.
        if (poll(fds.data(), nfds_t(fds.size()), 200) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        char buf[65536];
        for (auto& f : fds) {
            if (!(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            for (auto& w : workers) {
                int* fd = w.out == f.fd ? &w.out : w.err == f.fd ? &w.err : nullptr;
                if (!fd) continue;
                // One read per ready descriptor cannot block, as poll reported data or an end;
                // what exceeds the buffer comes on the next turn. Reading both pipes as they fill
                // matters, because a worker stops in its write once a pipe is full.
                ssize_t n = read(*fd, buf, sizeof buf);
                if (n > 0) {
                    (fd == &w.out ? w.outText : w.errText).append(buf, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    close(*fd);
                    *fd = -1;
                }
            }
        }
        for (size_t i = 0; i < workers.size();) {
            Worker& w = workers[i];
            // The process is waited for only after both pipes have ended, so its output is
            // complete by then and the wait is normally short.
            if (w.out >= 0 || w.err >= 0) {
                ++i;
                continue;
            }
            int status = 0;
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            Json line;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                try {
                    line = Json::parse(w.outText);
                } catch (const std::exception& e) {
                    line = failureLine(o, w.seed,
                                       std::string("its output is not a JSON summary: ") + e.what(),
                                       status, w.errText);
                }
                if (!line.contains("failed") && !line.is_object())
                    line = failureLine(o, w.seed, "its output is not a JSON summary", status,
                                       w.errText);
            } else {
                std::string why = WIFSIGNALED(status)
                                      ? describeSignal(WTERMSIG(status))
                                      : "exit " + std::to_string(WEXITSTATUS(status));
                line = failureLine(o, w.seed, why, status, w.errText);
            }
            // The seed this batch asked for overrides the one in the worker's output, so the
            // written line agrees with its place in the order.
            if (!line.contains("failed")) line["seed"] = w.seed;
            finish(w.seed, std::move(line));
            // The index is not advanced, because the next worker has moved into this position.
            workers.erase(workers.begin() + long(i));
        }
    }
    progress.show(done, 0, wins, failed, true);
    progress.clear();
    if (outFile) {
        // The lines are committed before the plot is drawn, so a plot that cannot be written does
        // not cost the results of the runs.
        if (OutputResult r = outFile->commit(); !r) throw std::runtime_error("cannot write " + r.message());
    } else if (writeFailed) {
        throw std::runtime_error("cannot write stdout");
    }

    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The entries were added as runs ended; sorting makes the list of failures follow the seeds,
    // whatever the timing.
    std::sort(stats.begin(), stats.end(), [](auto& a, auto& b) { return a.seed < b.seed; });
    char head[512];
    std::snprintf(head, sizeof head,
                  "batch %s, seeds %llu..%llu: %llu runs, %d at a time, %.1f s\n", o.scene.c_str(),
                  (unsigned long long)o.first, (unsigned long long)o.last,
                  (unsigned long long)total, o.jobs, wall);
    const std::string win = winLabel(stats, o.win);
    std::string text = summaryText(stats, win, head);
    char tp[160];
    // All workers' frames over the time of the whole batch, so it reflects running several at
    // once, unlike the figure per run: 1200000 frames in 60 s is 20000.
    std::snprintf(tp, sizeof tp, "frames per wall second, whole batch: %.0f (%lld frames)\n",
                  wall > 0 ? double(frames) / wall : 0.0, (long long)frames);
    text += tp;
    if (!o.plot.empty()) {
        std::string err;
        std::string title = "batch " + o.scene + " seeds " + std::to_string(o.first) + ".." +
                            std::to_string(o.last);
        if (!writePlot(stats, win, title, o.plot, &err)) throw std::runtime_error(err);
        text += "plot: " + o.plot + "\n";
    }
    // With the lines on stdout the summary keeps out of their way.
    std::fputs(text.c_str(), o.out.empty() ? stderr : stdout);
    return failed ? 1 : 0;
}

// Gives the same summary and exit code rule as a live batch, but from lines on disk. A malformed
// line stops it with its line number, since skipping one would quietly change the statistics.
int summariseFile(const BatchOptions& o) {
    std::ifstream in(o.from, std::ios::binary);
    if (!in) throw UsageError("--from: cannot read " + o.from);
    std::vector<RunStats> stats;
    std::string line, scene;
    int n = 0;
    uint64_t lo = UINT64_MAX, hi = 0;
    while (std::getline(in, line)) {
        ++n;
        // Blank lines are passed over but already counted in n, so the number in an error message
        // matches the file.
        if (line.empty()) continue;
        Json j;
        try {
            j = Json::parse(line);
        } catch (const std::exception& e) {
            throw UsageError(o.from + ": line " + std::to_string(n) + ": not JSON (" + e.what() +
                             ")");
        }
        if (!j.is_object() || !j.contains("seed") || !j["seed"].is_number_unsigned())
            throw UsageError(o.from + ": line " + std::to_string(n) +
                             ": seed: expected a whole number 0 or more");
        if (scene.empty() && j.contains("scene") && j["scene"].is_string())
            scene = j["scene"].get<std::string>();
        stats.push_back(statsOf(j, o.win));
        // The heading shows the lowest and highest seed found. The seeds need not be in order or
        // without gaps, and the number of runs comes from the lines, not from this range.
        lo = std::min(lo, stats.back().seed), hi = std::max(hi, stats.back().seed);
    }
    if (stats.empty()) throw UsageError(o.from + ": no lines");
    std::string head = "batch " + scene + ", seeds " + std::to_string(lo) + ".." +
                       std::to_string(hi) + ": " + std::to_string(stats.size()) + " runs (from " +
                       o.from + ")\n";
    const std::string win = winLabel(stats, o.win);
    std::string text = summaryText(stats, win, head);
    if (!o.plot.empty()) {
        std::string err;
        if (!writePlot(
                stats, win,
                "batch " + scene + " seeds " + std::to_string(lo) + ".." + std::to_string(hi),
                o.plot, &err))
            throw std::runtime_error(err);
        text += "plot: " + o.plot + "\n";
    }
    std::fputs(text.c_str(), stdout);
    int failed = 0;
    for (auto& s : stats) failed += !s.failure.empty();
    return failed ? 1 : 0;
}

}  // namespace

int runBatch(int argc, char** argv) {
    BatchOptions o = parseBatch(argc, argv);
    return o.from.empty() ? runAll(o) : summariseFile(o);
}

// Prefers the set of processors this process may use over the number in the machine: pinned to 4
// of 64, it gives 4. If that cannot be read it falls back to the hardware count, which may be
// reported as 0, hence the minimum of 1.
int coresAvailable() {
#if !defined(__EMSCRIPTEN__)  // no affinity under Node
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace rv
