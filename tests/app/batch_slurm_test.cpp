// scripts/batch-slurm against stand-ins for sbatch and squeue that run the array's tasks here,
// one after another: the chunking, the task script and the join in seed order, without a
// cluster. scripts/test-slurm checks the same against a real one-node Slurm (it needs root).
#include <gtest/gtest.h>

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

// The script is found from the assets directory, which lies beside scripts/ in the source tree.
const std::string kScript = std::string(RV_ASSETS_DIR) + "/../scripts/batch-slurm";

// Runs every array task in turn, as Slurm would on free nodes; skips the task $SKIP_TASK, as if
// its node had died. squeue answers that nothing is queued.
class FakeSlurm : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("bin/sbatch",
                  "#!/bin/sh\n"
                  "for a; do\n"
                  "  case $a in\n"
                  "    --array=*) last=${a#--array=0-} ;;\n"
                  "    --cpus-per-task=*) cpus=${a#*=} ;;\n"
                  "    --output=*) out=${a#*=} ;;\n"
                  "  esac\n"
                  "  script=$a\n"
                  "done\n"
                  "echo \"$@\" > \"$(dirname \"$0\")/sbatch.args\"\n"
                  "for t in $(seq 0 \"$last\"); do\n"
                  "  [ \"$t\" = \"${SKIP_TASK:-}\" ] && continue\n"
                  "  log=$(echo \"$out\" | sed \"s/%a/$t/\")\n"
                  "  SLURM_ARRAY_TASK_ID=$t SLURM_CPUS_PER_TASK=$cpus \"$script\" >\"$log\" 2>&1\n"
                  "done\n"
                  "echo 42\n");
        dir.write("bin/squeue", "#!/bin/sh\nexit 0\n");
        // A file without execute permission is passed over in the PATH search, and a real sbatch
        // further along could then be started.
        for (const char* f : {"bin/sbatch", "bin/squeue"})
            std::filesystem::permissions(dir / f, std::filesystem::perms::owner_all);
    }
    Result slurm(const std::string& args, const std::string& env = "") {
        return rv::test::runCommand(env + " PATH=" + (dir / "bin").string() + ":$PATH " + kScript +
                                    " " + args + " --rovantis " RV_BINARY " --dir " +
                                    (dir / "work").string());
    }
    // Reads one result per line and takes out the two fields that depend on the wall clock, so
    // that equal runs compare equal.
    std::vector<Json> lines(const std::filesystem::path& file) {
        std::vector<Json> out;
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);) {
            Json j = Json::parse(l);
            j.erase("wallSeconds");
            j.erase("framesPerWallSecond");
            out.push_back(j);
        }
        return out;
    }
    // GoogleTest builds a new fixture for every test, so each has its own directory and never sees
    // the sbatch.args of another.
    rv::test::TempDir dir;
};

}  // namespace

TEST_F(FakeSlurm, ChunksJoinInSeedOrderAndEqualALocalBatch) {
    // Shared by both commands below, so the two batches differ only in how they are spread out.
    const std::string run = " --autopilot --seconds 2";
    Result r = slurm("demo_countDown --seeds 3..7 --chunk 2 --cpus 2 --out " +
                     (dir / "slurm.jsonl").string() + run);
    ASSERT_EQ(r.code, 0) << r.out;
    // Five seeds in chunks of two: three tasks, the last one short.
    std::ifstream argsFile(dir / "bin/sbatch.args");
    // Seeds 3 and 4, 5 and 6, then 7 alone: tasks are numbered from 0, hence 0-2.
    std::string args((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("--array=0-2"), std::string::npos) << args;
    EXPECT_NE(args.find("--cpus-per-task=2"), std::string::npos) << args;
    EXPECT_NE(r.out.find("5 runs"), std::string::npos) << r.out;

    Result local = rv::test::runCommand(std::string(RV_BINARY) +
                                        " batch demo_countDown --seeds 3..7 --quiet --out " +
                                        (dir / "local.jsonl").string() + run);
    ASSERT_EQ(local.code, 0) << local.out;
    auto joined = lines(dir / "slurm.jsonl"), alone = lines(dir / "local.jsonl");
    ASSERT_EQ(joined.size(), 5u);
    EXPECT_EQ(joined, alone);
}

TEST_F(FakeSlurm, ATaskThatWroteNothingIsNamedAndTheRestIsKept) {
    // Chunks of two make the tasks 1..2, 3..4 and 5..6. Leaving out task 1 loses the middle one,
    // so the join has to carry on past a gap.
    Result r = slurm("demo_countDown --seeds 1..6 --chunk 2 --out " +
                         (dir / "slurm.jsonl").string() + " --seconds 1",
                     "SKIP_TASK=1");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("task 1 (seeds 3..4) wrote no results"), std::string::npos) << r.out;
    auto joined = lines(dir / "slurm.jsonl");
    // The lost seeds get no line at all; the four others close up and stay in seed order.
    ASSERT_EQ(joined.size(), 4u);
    for (size_t i = 0; i < joined.size(); ++i)
        EXPECT_EQ(joined[i]["seed"], (std::vector<int>{1, 2, 5, 6})[i]);
}

TEST_F(FakeSlurm, ArgumentsAreCheckedBeforeAnythingIsSubmitted) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--seeds 1..3", "which scene?"},
        {"demo_countDown --seeds 3..1", "A at most B"},
        {"demo_countDown --seeds 1..3 --chunk 0", "--chunk"},
        {"demo_countDown --seeds 1..3 --jobs 2", "--jobs: set by batch-slurm"},
        {"demo_countDown --seeds 1..3 --frames 0", "--frames"},
        {"nosuch --seeds 1..3", "no scene named \"nosuch\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = slurm(c.args);
        // Bad arguments exit with 2, apart from the 1 that stands for missing results.
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/sbatch.args"));
}
