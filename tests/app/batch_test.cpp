// `rovantis batch` end to end: its lines are the single runs' summaries in seed order, failing
// workers are reported per seed, the summary counts what the lines hold, and bad arguments stop
// it before any worker starts.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::json;
using Result = rv::test::CommandResult;

// The arguments go to the shell unquoted, so a value with a space or a "!" needs its own quotes,
// as in --win 'TIME OVER'. The result's text holds stdout and stderr together, which is why tests
// can look for the summary in it.
Result run(const std::string& args) {
    return rv::test::runCommand(std::string(RV_BINARY) + " " + args);
}
// stdout alone: the lines, with the progress and summary on stderr left out.
Result stdoutOf(const std::string& args) {
    // The redirect sits inside the braces, so it applies to the program itself, and a redirection
    // of stderr placed after the group cannot bring the summary back.
    return rv::test::runCommand("{ " + std::string(RV_BINARY) + " " + args + " 2>/dev/null; }");
}

// Parses each non-empty line by itself. Json::parse throws on anything that is not JSON, so a
// stray progress message among the lines fails the calling test instead of being passed over.
std::vector<Json> jsonLines(const std::string& text) {
    std::vector<Json> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(Json::parse(l));
    return out;
}

// A file that cannot be opened reads as an empty string. The callers then get no lines from
// jsonLines, and their check of the line count is what reports it.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Everything of a summary but what the wall clock decides.
Json withoutWallClock(Json j) {
    // The summary came in by value, so the caller's copy keeps these fields. Erasing a key that is
    // not there does nothing.
    j.erase("wallSeconds");
    j.erase("framesPerWallSecond");
    return j;
}

// Each test gets a fresh directory that serves as an assets root with a single scene, "empty".
// Only runs given assets() see it; the tests of shipped scenes leave it out.
class Batch : public ::testing::Test {
  protected:
    // One bare object is enough for a scene that loads and runs quickly but never reaches an
    // outcome.
    void SetUp() override { dir.write("scenes/empty.json", R"({"objects": [{"name": "A"}]})"); }
    std::string assets() const { return "--assets " + dir.path().string(); }
    rv::test::TempDir dir;
};

}  // namespace

TEST(BatchRuns, LinesAreTheSingleRunsInSeedOrder) {
    rv::test::TempDir dir;
    const std::string out = (dir / "runs.jsonl").string();
    // Two workers for four seeds means runs can finish out of turn, so the order of the lines is
    // really put to the test.
    Result b = run(
        "batch demo_countDown --seeds 4..7 --jobs 2 --autopilot --seconds 3 --quiet --out " + out);
    ASSERT_EQ(b.code, 0) << b.out;
    std::vector<Json> lines = jsonLines(readFile(out));
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Both ends of the range count: 4..7 is four lines, and line i belongs to seed 4 + i.
        const int seed = 4 + int(i);
        SCOPED_TRACE(seed);
        EXPECT_EQ(lines[i]["seed"], seed);
        // The single run must have the same scene, autopilot and length as the batch, or the
        // summaries would differ for reasons other than the batch. --quiet matters too, as the
        // whole output is parsed as one JSON object.
        Result single = run("run demo_countDown --seed " + std::to_string(seed) +
                            " --autopilot --seconds 3 --json --quiet");
        ASSERT_EQ(single.code, 0) << single.out;
        EXPECT_EQ(withoutWallClock(lines[i]), withoutWallClock(Json::parse(single.out)));
    }
    // The seeds drive different roads: equal lines would mean the seed never reached the runs.
    EXPECT_NE(withoutWallClock(lines[0]), withoutWallClock(lines[1]));
    EXPECT_NE(b.out.find("seeds 4..7: 4 runs, 2 at a time"), std::string::npos) << b.out;
}

TEST_F(Batch, WithoutOutTheLinesAloneGoToStdout) {
    // Left without --quiet on purpose: progress is being written during this run, and any of it on
    // stdout would break the parsing below.
    Result r = stdoutOf("batch empty --seeds 0..2 --jobs 2 --seconds 0.5 " + assets());
    ASSERT_EQ(r.code, 0) << r.out;
    std::vector<Json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[size_t(i)]["seed"], i);
    // ...and the summary to stderr.
    Result both = run("batch empty --seeds 0..2 --jobs 2 --seconds 0.5 --quiet " + assets());
    // None of the three runs reaches an outcome, so all are counted here. It also shows that
    // --quiet does not silence the summary.
    EXPECT_NE(both.out.find("no outcome: 3"), std::string::npos) << both.out;
}

TEST_F(Batch, FailingWorkersAreReportedSeedBySeed) {
    // A worker that crashes on seed 3, exits 3 on seed 5 and is the real runner otherwise.
    const auto worker = dir / "worker.sh";
    // The spaces around $* let the patterns match a whole argument, also at the end of the line,
    // so seed 3 is not confused with 30. The script kills its own shell to end by a signal rather
    // than by an exit code, and exec puts the runner in the shell's place so that its exit status
    // reaches the batch unchanged.
    dir.write("worker.sh",
              "#!/bin/sh\n"
              "case \" $* \" in\n"
              "  *\" --seed 3 \"*) kill -SEGV $$ ;;\n"
              "  *\" --seed 5 \"*) echo 'boom: no fuel' >&2; exit 3 ;;\n"
              "esac\n"
              "exec " RV_BINARY " \"$@\"\n");
    // The batch starts the script as a program, so it has to be executable.
    std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
    const std::string out = (dir / "runs.jsonl").string();
    Result r = run("batch empty --seeds 2..6 --jobs 2 --seconds 0.5 --quiet --worker " +
                   worker.string() + " --out " + out + " " + assets());
    // A failed seed gives exit 1 after all seeds have run; exit 2 is kept for arguments that stop
    // the batch before it starts.
    EXPECT_EQ(r.code, 1) << r.out;
    std::vector<Json> lines = jsonLines(readFile(out));
    ASSERT_EQ(lines.size(), 5u);
    // A failed seed keeps its place in the file, so seed 3 is lines[1] and seed 5 is lines[3]. Its
    // neighbours on either side are ordinary summaries.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["seed"], 2 + int(i));
    EXPECT_FALSE(lines[0].contains("failed"));
    EXPECT_EQ(lines[1]["signal"], 11);
    EXPECT_EQ(lines[3]["exitCode"], 3);
    EXPECT_NE(lines[3]["stderr"].get<std::string>().find("boom: no fuel"), std::string::npos);
    EXPECT_FALSE(lines[4].contains("failed"));
    EXPECT_NE(r.out.find("failed: 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seed 3: killed by signal 11"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("seed 5: exit 3"), std::string::npos) << r.out;
}

TEST_F(Batch, SummaryCountsWinsTimesDistancesAndRescues) {
    // Lines as runs write them; a run without the rescue counter had none.
    dir.write(
        "runs.jsonl",
        R"({"seed":1,"scene":"s","outcome":"WIN !","outcomeTime":40.5,"player":{"distance":1800,"topSpeedKmh":150},"counters":{"player.rescues":2},"framesPerWallSecond":1000,"frames":3000})"
        "\n"
        R"({"seed":2,"scene":"s","outcome":"TIME OVER","outcomeTime":60,"player":{"distance":900,"topSpeedKmh":120},"counters":{},"framesPerWallSecond":3000,"frames":3600})"
        "\n"
        R"({"seed":3,"scene":"s","outcome":"WIN !","outcomeTime":45.25,"player":{"distance":1700,"topSpeedKmh":160},"counters":{"player.rescues":1},"framesPerWallSecond":2000,"frames":2800})"
        "\n"
        R"({"seed":4,"scene":"s","outcome":null,"outcomeTime":null,"player":{"distance":10,"topSpeedKmh":5},"counters":{},"framesPerWallSecond":2500,"frames":60})"
        "\n"
        R"({"seed":5,"scene":"s","failed":"exit 1","exitCode":1,"stderr":""})"
        "\n");
    const std::string plot = (dir / "plot.png").string();
    Result r = run("batch --from " + (dir / "runs.jsonl").string() + " --plot " + plot);
    EXPECT_EQ(r.code, 1) << r.out;  // seed 5 failed
    // Triples are lowest / middle / highest, and with an even count the middle is the upper of the
    // two. Distances 10, 900, 1700, 1800 give 10 / 1700 / 1800, and win times 40.5 and 45.25 give
    // 45.25 in the middle. Seed 5 failed and is left out of the runs, hence 2 wins of 4. Rescues
    // are 2 + 1 = 3, from two runs.
    for (const char* line : {
             "wins (\"WIN !\"): 2 of 4 runs (50.0 %)",
             "\"WIN !\": 2, at 40.50 / 45.25 / 45.25 s",
             "\"TIME OVER\": 1, at 60.00 / 60.00 / 60.00 s",
             "no outcome: 1",
             "distance: 10 / 1700 / 1800 m",
             "top speed: 5.0 / 150.0 / 160.0 km/h",
             "rescues: 3 in 2 runs (at most 2 in one run)",
             "each run: 1000 / 2500 / 3000",
             "seed 5: exit 1",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    int w = 0, h = 0, n = 0;
    // stbi_info reads only the picture's header, which is enough to show that the file is an image
    // and how large it is.
    ASSERT_TRUE(stbi_info(plot.c_str(), &w, &h, &n)) << "no picture at " << plot;
    EXPECT_GT(w, 800);
    EXPECT_GT(h, 500);
    // Another outcome text counts as the win when asked.
    Result other = run("batch --from " + (dir / "runs.jsonl").string() + " --win 'TIME OVER'");
    EXPECT_NE(other.out.find("wins (\"TIME OVER\"): 1 of 4 runs"), std::string::npos) << other.out;
}

TEST_F(Batch, EachRunsSceneSaysWhatWinsItUnlessWinIsGiven) {
    // Lines that say whether they won (and what their scene counts) are counted by that; --win
    // still decides alone when given; older lines that say nothing count "WIN !".
    dir.write(
        "tracks.jsonl",
        R"({"seed":1,"scene":"VrekLevel1","outcome":"FINISH","outcomeTime":29,"winningOutcome":"FINISH","won":true})"
        "\n"
        R"({"seed":2,"scene":"VrekLevel1","outcome":"FINISH","outcomeTime":31,"winningOutcome":"FINISH","won":true})"
        "\n"
        R"({"seed":3,"scene":"VrekLevel1","outcome":null,"outcomeTime":null,"winningOutcome":"FINISH","won":false})"
        "\n"
        R"({"seed":4,"scene":"old","outcome":"WIN !","outcomeTime":44})"
        "\n");
    // Without --win, seeds 1 and 2 count by their "won" field and seed 4 by its "WIN !", which
    // makes 3 of 4. With --win only the outcome text is compared, so FINISH finds 2 and "WIN !"
    // finds 1.
    struct Case {
        std::string extra, expect;
    } cases[] = {
        {"", "wins (\"FINISH\"): 3 of 4 runs (75.0 %)"},
        {" --win FINISH", "wins (\"FINISH\"): 2 of 4 runs (50.0 %)"},
        {" --win 'WIN !'", "wins (\"WIN !\"): 1 of 4 runs (25.0 %)"},
    };
    for (const Case& c : cases) {
        Result r = run("batch --from " + (dir / "tracks.jsonl").string() + c.extra);
        // A run that ends without a win is not a failed run, so the exit code stays 0.
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.extra << "\n" << r.out;
    }
}

TEST_F(Batch, TracksAndTheCountdownCountTheirOwnWins) {
    // No --win: a track's "FINISH" and the countdown's "WIN !" are each its scene's win.
    struct Case {
        const char* scene;
        const char* expect;
    } cases[] = {{"VrekLevel1", "wins (\"FINISH\"): 2 of 2 runs"},
                 {"VrekLevel4", "wins (\"FINISH\"): 2 of 2 runs"},
                 {"demo_countDown", "wins (\"WIN !\"): 2 of 2 runs"}};
    for (const Case& c : cases) {
        // These are shipped scenes, so assets() is not passed. The 60 seconds must be long enough
        // for the autopilot to finish on both seeds, since every case expects 2 of 2.
        Result r = run(std::string("batch ") + c.scene + " --seeds 1..2 --jobs 2 --autopilot --quiet --seconds 60 --out " +
                       (dir / "lines.jsonl").string());
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.scene << "\n" << r.out;
    }
}

TEST_F(Batch, BadArgumentsExitTwoBeforeAnyRun) {
    dir.write("bad.jsonl", "{\"seed\": 1}\nnot json\n");
    struct Case {
        std::string args, mention;
    } cases[] = {
        {"batch empty", "--seeds: which seeds?"},
        {"batch --seeds 1..2", "which scene?"},
        {"batch empty --seeds 5..2", "A at most B"},
        {"batch empty --seeds 1..x", "--seeds: expected a whole number"},
        {"batch empty --seeds 1..2 --jobs 0", "--jobs"},
        {"batch empty --seeds 1..2 --seed 4", "--seed: not for a batch"},
        {"batch empty --seeds 1..2 --map m.png", "--map: not for a batch"},
        {"batch empty --seeds 1..2 --frames 0", "--frames"},
        {"batch empty --seeds 1..2 --frames 5 --seconds 2", "choose one"},
        {"batch nosuch --seeds 1..2", "no scene named \"nosuch\""},
        {"batch empty --seeds 1..2 --worker /nonexistent/worker", "--worker: cannot run"},
        {"batch empty --seeds 1..2 --bogus", "unknown option --bogus"},
        {"batch --from " + (dir / "bad.jsonl").string(), "bad.jsonl: line 2: not JSON"},
        {"batch --from /nonexistent.jsonl", "--from: cannot read"},
        {"batch --from x.jsonl --seeds 1..2", "--from: summarises lines"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The --from cases run exactly as written, while the others get an output file and the
        // fixture's assets, so that the tested argument is the only thing wrong with them.
        const bool from = c.args.find("--from") != std::string::npos;
        Result r =
            run(from ? c.args : c.args + " --out " + (dir / "out.jsonl").string() + " " + assets());
        EXPECT_EQ(r.code, 2) << r.out;
        // Exit 2 alone would not show which argument was refused, so the message has to name it.
        EXPECT_NE(r.out.find(c.mention), std::string::npos) << r.out;
    }
    // Every case without --from named this same file, so its absence shows that none of them got
    // as far as writing output.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.jsonl"));
    // --check stops there, having found nothing wrong.
    EXPECT_EQ(run("batch empty --seeds 1..2 --check --seconds 2 " + assets()).code, 0);
}

TEST_F(Batch, LinesFromAFileWithExtremeNumbersStillSummariseAndPlot) {
    // A hand-edited or damaged file: nothing here may hang the plot or overflow a count.
    dir.write(
        "odd.jsonl",
        R"({"seed":1,"outcome":"WIN !","outcomeTime":1e308,"player":{"distance":-1e308,"topSpeedKmh":1e308},"counters":{"player.rescues":1e300},"framesPerWallSecond":5,"frames":1e30})"
        "\n"
        R"({"seed":2,"outcome":"WIN !","outcomeTime":-1e308,"player":{"distance":1e308,"topSpeedKmh":7},"counters":{"player.rescues":"many"},"framesPerWallSecond":5,"frames":"x"})"
        "\n"
        R"({"seed":3,"outcome":"WIN !","outcomeTime":1e300,"player":{"distance":1e300,"topSpeedKmh":1e300},"framesPerWallSecond":1e300})"
        "\n");
    // The distances run from -1e308 to 1e308, a span too large for a double, so a plot range taken
    // by plain subtraction would be infinite. 1e300 rescues fit no integer type, and "many" and
    // "x" are text where numbers belong.
    const std::string plot = (dir / "odd.png").string();
    Result r = run("batch --from " + (dir / "odd.jsonl").string() + " --plot " + plot);
    EXPECT_EQ(r.code, 0) << r.out;
    // Only the outcome text decides a win, so the odd numbers take no run out of the count.
    EXPECT_NE(r.out.find("wins (\"WIN !\"): 3 of 3 runs"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(plot));
}

TEST(BatchRuns, ReplacingTheProgramDuringABatchFailsNoRun) {
    // As a rebuild does: the file the batch was started from goes away while it runs. Workers
    // are the running program itself, so every seed still runs, whenever the file went.
    rv::test::TempDir dir;
    const auto copy = dir / "rovantis";
    // A copy is run because the test deletes the program, and RV_BINARY is needed by the other
    // tests.
    std::filesystem::copy_file(RV_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const std::string out = (dir / "runs.jsonl").string();
    // The batch runs in the background while the shell removes its file after 0.3 s. With one job
    // the six seeds run one after another, so workers are still to be started after that. "wait
    // $!" comes last to make the batch's exit code the code of the whole group.
    Result r = rv::test::runCommand(
        "{ " + copy.string() + " batch demo_countDown --seeds 1..6 --jobs 1 --seconds 3 --quiet " +
        "--assets " RV_ASSETS_DIR " --out " + out + " & sleep 0.3; rm " + copy.string() +
        "; wait $!; }");
    EXPECT_EQ(r.code, 0) << r.out;
    std::vector<Json> lines = jsonLines(readFile(out));
    ASSERT_EQ(lines.size(), 6u);
    for (auto& l : lines) EXPECT_FALSE(l.contains("failed")) << l.dump();
}
