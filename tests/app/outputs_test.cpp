// Every command that writes a file writes it whole or says why not: a link planted where the old
// tools put their temporary file never has its target written, a device or a folder is refused,
// and a failed write exits non-zero naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/tool_soilgrid.h"
#include "run_command.h"
#include "temp_dir.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& args) {
    return std::string(RV_BINARY) + " run demo_countDown --quiet --assets " + RV_ASSETS_DIR + " " + args;
}

TEST(Outputs, TheSoilgridBuilderNeverWritesThroughALink) {
    test::TempDir dir;
    dir.write("areas.json", R"({"areas": [{"type": "GRASS", "points": [[0, 0], [10, 0], [10, 10], [0, 10]]}]})");
    dir.write("victim", "precious");
    fs::create_symlink(dir / "victim", dir / "map.bin.tmp");
    const std::string areas = (dir / "areas.json").string(), out = (dir / "map.bin").string();
    auto r = test::runTool(runSoilgridTool, {"build", areas, out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_GT(fs::file_size(out), 0u);

    // An output that is a link (or a device) is refused and left as it was.
    fs::create_symlink(dir / "victim", dir / "linked.bin");
    for (std::string target : {(dir / "linked.bin").string(), std::string("/dev/full")}) {
        r = test::runTool(runSoilgridTool, {"build", areas, target});
        EXPECT_EQ(r.code, 1) << target;
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(Outputs, ARunThatCannotWriteItsReplayOrMapExitsNonZeroNamingTheFile) {
    test::TempDir dir;
    fs::create_directory(dir / "taken");
    struct Case {
        std::string args, file;
        int code;
    } cases[] = {
        {"--frames 30 --record /dev/full", "/dev/full", 1},
        {"--frames 30 --record " + (dir / "no/such/folder/r.replay").string(), (dir / "no/such/folder/r.replay").string(), 2},
        {"--frames 30 --map /dev/full", "/dev/full", 1},
        {"--frames 30 --map " + (dir / "taken").string(), (dir / "taken").string(), 2},  // seen before the run
    };
    for (auto& c : cases) {
        auto r = test::runCommand(run(c.args));
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find("cannot write " + c.file), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\nmap: "), std::string::npos) << r.out;  // no claim of a map written
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

}  // namespace
}  // namespace rv
