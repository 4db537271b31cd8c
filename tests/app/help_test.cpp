// Help for every command and tool: on stdout with exit 0, each option with its meaning and
// default; unknown topics exit 2. Also the shared table-driven reader the commands parse with.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "platform/input.h"
#include "run_command.h"

namespace {

using rv::cli::ArgReader;
using rv::cli::Help;
using rv::cli::UsageError;
using Result = rv::test::CommandResult;

// stdout only: help must not go to stderr.
Result stdoutOf(const std::string& args) {
    return rv::test::runCommand("{ " + std::string(RV_BINARY) + " " + args + " 2>/dev/null; }");
}
Result bothOf(const std::string& args) {
    return rv::test::runCommand(std::string(RV_BINARY) + " " + args);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct HelpCase {
    const char* args;
    const char* line;  // a line of the help must contain this
};

TEST(Help, EveryCommandAndToolPrintsItsOwnOnStdout) {
    const HelpCase cases[] = {
        {"help", "  play [SCENE]"},
        {"--help", "  help COMMAND [TOOL]"},
        {"-h", "usage: rovantis COMMAND"},
        {"help help", "usage: rovantis COMMAND"},
        {"help scenes", "usage: rovantis scenes [--assets DIR]"},
        {"scenes --help", "  --assets DIR  the game's content folder (default: $ROVANTIS_ASSETS,"},
        {"help road", "  preview [options]  grow a road and report what was built"},
        {"road --help", "  tiles [--check]"},
        {"help road preview", "  --roadHardess N      curve sharpness, 0 to 100 (default: 25)"},
        {"road preview -h",
         "  --tiles N            how many tiles to build, 1 to 1000000 (default: 300)"},
        {"road preview --tiles 0 --help", "usage: rovantis road preview"},
        {"help road tiles", "  --check       write nothing"},
        {"road tiles --help", "usage: rovantis road tiles [--check] [--assets DIR]"},
        {"help soilgrid", "  query FILE X Z"},
        {"soilgrid -h", "  render FILE OUT.png"},
        {"help soilgrid info", "usage: rovantis soilgrid info FILE"},
        {"soilgrid info --help", "  FILE        the map (.bin)"},
        {"soilgrid query --help", "or its number (default: DIRT)"},
        {"help soilgrid build", "  --depth N   deepest level of the tree, 0 to 16 (default: 10)"},
        {"soilgrid render -h",
         "  --size PIXELS  the longer side of the map in the picture, 1 to 8192\n"
         "                 (default: 512)"},
        {"help run", "usage: rovantis run"},
        {"help batch", "  --seeds A..B"},
        {"batch --help", "  --autopilot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = stdoutOf(c.args);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        // Ours fit an 80-column terminal; run's text is its own.
        if (std::string(c.args).find("run") == std::string::npos) {
            for (const auto& l : lines(r.out)) EXPECT_LE(l.size(), 80u) << l;
        }
    }
}

TEST(Help, UnknownTopicsAndBadArgumentsExitTwoAndSayWhy) {
    const HelpCase cases[] = {
        {"help nope", "rovantis help: unknown command \"nope\""},
        {"help road nope", "unknown tool \"nope\""},
        {"help soilgrid nope", "unknown tool \"nope\""},
        {"help scenes extra", "scenes has no tool \"extra\""},
        {"help road preview extra", "road has no tool \"extra\""},
        {"road preview --nope",
         "unknown option --nope (rovantis help road preview lists the options)"},
        {"road tiles stray", "unexpected argument \"stray\""},
        {"soilgrid info", "expected FILE (rovantis help soilgrid info tells more)"},
        {"soilgrid render a.bin --size", "--size: needs a value (PIXELS)"},
        {"soilgrid", "which tool?"},
        {"", "usage: rovantis COMMAND"},  // on stderr: nothing was asked for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = bothOf(c.args);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// A help of every shape: arguments, commands, options with and without values and defaults.
const Help kSample{
    "sample",
    "FILE [options]",
    "Does a sample thing with a file, described in words enough to need a second "
    "line when it is wrapped at eighty columns.",
    {{"FILE", "", "the input"}},
    {},
    {{"--count", "N", "how many", "3"},
     {"--verbose", "", "say more"},
     {"--very-long-option", "WITH-A-LONG-VALUE", "short meaning", "none"},
     {"--wordy", "X",
      "a meaning long enough that the formatter must carry it on to further lines, "
      "each indented to the column the meanings start in",
      "the long default text"}},
    "Note one.\n  an example line kept as it is written, however long it may run on\n"};

TEST(HelpFormat, AlignsMeaningsWrapsLongOnesAndKeepsExamplesAsWritten) {
    std::string text = rv::cli::formatHelp(kSample);
    auto ls = lines(text);
    ASSERT_GE(ls.size(), 10u) << text;
    EXPECT_EQ(ls[0], "usage: rovantis sample FILE [options]");
    auto column = [&](const std::string& start) -> size_t {
        for (auto& l : ls)
            if (l.rfind(start, 0) == 0) return l.find_first_not_of(' ', start.size());
        return std::string::npos;
    };
    // One column for arguments and options alike, "-h, --help" last among the options.
    size_t c = column("  FILE");
    EXPECT_EQ(column("  --count N"), c);
    EXPECT_EQ(column("  --verbose"), c);
    EXPECT_EQ(column("  -h, --help"), c);
    EXPECT_NE(text.find("  --count N"), std::string::npos);
    EXPECT_NE(text.find("how many (default: 3)"), std::string::npos) << text;
    // Too long a name and value: the meaning starts the next line, in the column.
    auto at = std::find(ls.begin(), ls.end(), "  --very-long-option WITH-A-LONG-VALUE");
    ASSERT_TRUE(at != ls.end() && at + 1 != ls.end()) << text;
    EXPECT_EQ(at[1], std::string(c, ' ') + "short meaning (default: none)");
    // Wrapped meanings stay in the column, never part "(default:" from its value.
    bool wrapped = false;
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].rfind("  --wordy X", 0) != 0) continue;
        wrapped = i + 1 < ls.size() && ls[i + 1].find_first_not_of(' ') == c;
    }
    EXPECT_TRUE(wrapped) << text;
    for (auto& l : ls) {
        if (l.find("an example line") == std::string::npos) {
            EXPECT_LE(l.size(), 79u) << l;
        }
        EXPECT_FALSE(l.ends_with("(default:")) << l;
    }
    EXPECT_NE(text.find("\n  an example line kept as it is written, however long it may run on\n"),
              std::string::npos);
}

struct Parsed {
    bool help = false;
    std::vector<std::string> seen;  // "positional" or "--option=value"
};

Parsed read(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ArgReader r(kSample, int(argv.size()), argv.data());
    Parsed p{r.helpAsked(), {}};
    if (p.help) return p;  // as the commands do: print the help, read nothing
    while (r.next()) p.seen.push_back(r.positional() ? r.arg() : r.arg() + "=" + r.value());
    return p;
}

TEST(ArgReader, ReadsOptionsOfTheTableAndTheRestAsArguments) {
    Parsed p = read({"in.txt", "--count", "-5", "--verbose", "-3.5", "-.5", "--wordy", "--count"});
    EXPECT_FALSE(p.help);
    // Values are taken as written, even when they look like options; numbers are arguments.
    EXPECT_EQ(p.seen, (std::vector<std::string>{"in.txt", "--count=-5", "--verbose=", "-3.5", "-.5",
                                                "--wordy=--count"}));
    EXPECT_TRUE(read({"--count", "x", "-h"}).help);
    EXPECT_TRUE(read({"--help", "--bogus"}).help) << "help wins over a bad option";
    EXPECT_TRUE(read({}).seen.empty());
}

TEST(ArgReader, UnknownOptionsAndMissingValuesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus (rovantis help sample lists the options)"},
        {{"-x"}, "unknown option -x"},
        {{"--count"}, "--count: needs a value (N)"},
        {{"--count=3"}, "unknown option --count=3"},
    };
    for (const auto& c : cases) {
        try {
            read(c.args);
            ADD_FAILURE() << c.args[0] << ": no error";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    std::vector<std::string> args{"--count", "abc"};
    std::vector<char*> argv{args[0].data(), args[1].data()};
    ArgReader r(kSample, 2, argv.data());
    ASSERT_TRUE(r.next());
    EXPECT_THROW(r.integer(0, 10), UsageError);
}

// The key list in --key's help: every name in it is one keyFromName reads, and every key is there.
TEST(KeyNames, ListEveryKeyByNamesTheParserAccepts) {
    std::string text = rv::cli::keyNames();
    const auto& key = rv::cli::keyOption();
    EXPECT_EQ(key.name, "--key");
    EXPECT_NE(std::string(key.meaning).find("taps a key once"), std::string::npos);
    EXPECT_NE(std::string(key.meaning).find(text), std::string::npos);

    // "Escape (or Esc), ..., A to Z, Alpha0 to Alpha9 (or 0 to 9), ...; in any case"
    std::string list = text.substr(0, text.find(';'));
    std::vector<std::string> names;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty() && item[0] == ' ') item.erase(0, 1);
        std::istringstream words(item);
        for (std::string w; words >> w;) {
            if (w == "to" || w == "(or") continue;
            if (w.back() == ')') w.pop_back();
            names.push_back(w);
        }
    }
    std::vector<bool> listed(size_t(rv::Key::Count), false);
    for (auto& n : names) {
        rv::Key k = rv::keyFromName(n);
        EXPECT_NE(k, rv::Key::None) << n;
        listed[size_t(k)] = true;
    }
    // Ranges name their ends; the keys between them are the same kind.
    for (int i = int(rv::Key::A); i <= int(rv::Key::Z); ++i)
        listed[size_t(i)] = listed[size_t(rv::Key::A)];
    for (int i = int(rv::Key::Alpha0); i <= int(rv::Key::Alpha9); ++i)
        listed[size_t(i)] = listed[size_t(rv::Key::Alpha0)];
    for (int i = 1; i < int(rv::Key::Count); ++i)
        EXPECT_TRUE(listed[size_t(i)]) << rv::keyName(rv::Key(i));
}

}  // namespace
