// What the command line says back when something is mistyped: the nearest command, tool, option,
// scene or object path ("did you mean"), the objects that carry the asked component, numbers as a
// person writes them, and what a check checked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_command.h"

namespace {

using Result = rv::test::CommandResult;

Result rovantis(const std::string& args) { return rv::test::runCommand(std::string(RV_BINARY) + " " + args); }

TEST(CommandLineMessages, NameWhatWasMeant) {
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"rnu demo_countDown", "unknown command \"rnu\"; did you mean \"run\"?"},
        {"help strwer", "unknown command \"strwer\"; did you mean \"strewer\"?"},
        {"soilgrid rendr x.bin y.png", "unknown tool \"rendr\"; did you mean \"render\"?"},
        {"strewer plnt VrekLevel1", "unknown tool \"plnt\"; did you mean \"plant\"?"},
        {"road previw", "unknown tool \"previw\"; did you mean \"preview\"?"},
        {"road preview --roadHardness 40", "unknown option --roadHardness; did you mean --roadHardess?"},
        {"run demo_countDown --autopilt", "unknown option --autopilt; did you mean --autopilot?"},
        {"run demo_countDwn --frames 1", "no scene named \"demo_countDwn\"; did you mean \"demo_countDown\"?"},
        {"run carmenu --frames 1", "did you mean \"CarMenu\"?"},
        // A path near an object's, or else the objects that carry the component.
        {"run demo_countDown --frames 1 --set RoadGenerater:roadGenerate.traffic=1",
         "no active object \"RoadGenerater\" in scene demo_countDown; did you mean \"RoadGenerator\"?"},
        {"run VrekLevel1 --frames 1 --call Track/Line:StrewerLine.Plant@0",
         "no active object \"Track/Line\" in scene VrekLevel1; objects with a StrewerLine: Track"},
        {"strewer line VrekLevel1 Track/Line", "objects with a StrewerLine: Track"},
        {"inspect VrekLevel1 --select Canvas/Minimp --png out.png", "did you mean \"Canvas/Minimap\"?"},
    };
    for (const Case& c : cases) {
        Result r = rovantis(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(CommandLineMessages, NumbersAndPointersAsAPersonWritesThem) {
    Result r = rovantis("run demo_countDown --seconds 0");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("expected a number from 0.001 to 10000000, got \"0\""), std::string::npos) << r.out;
    r = rovantis("run demo_countDown --click 5@1");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("--click: expected X,Y@SECONDS, got \"5@1\""), std::string::npos) << r.out;
    // No printf digits anywhere in a range.
    for (const char* args : {"run demo_countDown --seconds 0", "run demo_countDown --net-timeout 99",
                             "run demo_countDown --timescale 200@1"}) {
        r = rovantis(args);
        EXPECT_EQ(r.out.find(".000000"), std::string::npos) << args << "\n" << r.out;
    }
}

TEST(CommandLineMessages, TileCheckSaysWhatItChecked) {
    Result r = rovantis("road tiles --check");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("tile templates in"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("match the tile table"), std::string::npos) << r.out;
}

// The top-level help names every tool each command's own help lists.
TEST(CommandLineMessages, TopLevelHelpNamesEveryTool) {
    const std::string top = rovantis("help").out;
    // (levels has one tool, which its help names as an argument.)
    for (const char* command : {"road", "soilgrid", "strewer"}) {
        std::istringstream in(rovantis(std::string("help ") + command).out);
        bool inCommands = false;
        int tools = 0;
        for (std::string l; std::getline(in, l);) {
            if (l == "commands:") {
                inCommands = true;
                continue;
            }
            if (l.empty() || l.back() == ':') inCommands = false;
            if (!inCommands || l.rfind("  ", 0) != 0 || l.size() < 3 || l[2] == ' ') continue;
            const std::string tool = l.substr(2, l.find(' ', 2) - 2);
            ++tools;
            // On the command's own line of the top-level help.
            const size_t at = top.find(std::string("\n  ") + command + " ");
            ASSERT_NE(at, std::string::npos) << command;
            size_t next = at + 1;  // the row runs on over its wrapped lines
            do next = top.find("\n", next + 1);
            while (next != std::string::npos && top.compare(next, 4, "\n   ") == 0);
            const std::string row = top.substr(at, next == std::string::npos ? std::string::npos : next - at);
            EXPECT_NE(row.find(tool), std::string::npos) << command << " " << tool << " is not in: " << row;
        }
        EXPECT_GT(tools, 0) << command;
    }
}

}  // namespace
