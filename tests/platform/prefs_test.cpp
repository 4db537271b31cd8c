// The preference store: values that survive a restart, a damaged file kept aside and reported
// (never overwritten), and interrupted writes that lose nothing already saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/engine.h"
#include "platform/services.h"
#include "temp_dir.h"

namespace rv {
namespace {

namespace fs = std::filesystem;
// The exact first line of a preference file, newline included. It is a plain char pointer, so one
// operand of + has to be made a std::string before text can be appended.
constexpr const char* kHeader = "# rovantis preferences\n";

// The inner scope destroys the first store before the second one opens the folder, so whatever the
// second sees came from disk. The file is compared byte for byte, which fixes the order of the
// keys too: AdCount comes before AdsRemoved because 'C' sorts before 's', although it was set
// later.
TEST(Prefs, ValuesSurviveARestart) {
    test::TempDir dir;
    {
        Prefs p(dir.path());
        p.setInt("AdsRemoved", 1);
        p.setInt("AdCount", -3);
        p.setInt("Gone", 5);
        p.deleteKey("Gone");
        EXPECT_TRUE(p.problems().empty());
    }
    Prefs again(dir.path());
    EXPECT_EQ(again.getInt("AdsRemoved"), 1);
    EXPECT_EQ(again.getInt("AdCount"), -3);
    EXPECT_FALSE(again.hasKey("Gone"));
    EXPECT_EQ(again.getInt("Gone", 42), 42);
    EXPECT_EQ(dir.read("prefs.txt"), std::string(kHeader) + "AdCount=-3\nAdsRemoved=1\n");
    EXPECT_FALSE(fs::exists(dir / "prefs.txt.tmp"));

    // A new store on the same folder is asked, not this one, so the deletion must have reached the
    // file.
    again.deleteAll();
    EXPECT_FALSE(Prefs(dir.path()).hasKey("AdsRemoved"));
}

TEST(Prefs, ADamagedFileIsKeptAsideReportedAndDefaultsUsed) {
    // An empty file counts as damaged because the header is missing. 99999999999 is a number but
    // does not fit in 32 bits. The last case passes its length, since a string built from the
    // literal alone would end at the leading zero byte and repeat the empty case.
    const std::string cases[] = {
        "not preferences at all",
        "",
        std::string(kHeader) + "AdsRemoved=1\nAdCou",  // cut off mid-line
        "AdsRemoved=1\n",                              // no header
        std::string(kHeader) + "AdCount=lots\n",
        std::string(kHeader) + "AdCount=99999999999\n",
        std::string(kHeader) + "=4\n",
        std::string("\x00\xff\xfe", 3),
    };
    for (const auto& damaged : cases) {
        // A new folder for each case, so the copy gets number 1 every time.
        test::TempDir dir;
        dir.write("prefs.txt", damaged);
        Prefs p(dir.path());
        ASSERT_EQ(p.problems().size(), 1u) << damaged;
        const std::string& report = p.problems()[0];
        EXPECT_NE(report.find((dir / "prefs.txt").string()), std::string::npos) << report;
        EXPECT_NE(report.find("prefs.txt.damaged-1"), std::string::npos) << report;
        // The case cut off mid-line holds a complete AdsRemoved=1 before the cut, so the 0 shows
        // that a damaged file is refused whole and not used up to the break.
        EXPECT_EQ(p.getInt("AdsRemoved", 0), 0);
        EXPECT_EQ(dir.read("prefs.txt.damaged-1"), damaged);

        // Saving starts a new file and leaves the damaged copy as it was.
        p.setInt("AdCount", 2);
        EXPECT_EQ(Prefs(dir.path()).getInt("AdCount"), 2);
        EXPECT_EQ(dir.read("prefs.txt.damaged-1"), damaged);
    }
}

TEST(Prefs, ASecondDamagedFileNeverReplacesTheFirst) {
    test::TempDir dir;
    dir.write("prefs.txt", "first damage");
    // Opening the store is what sets the file aside, so this must happen before the second write,
    // which would otherwise overwrite the first damage.
    Prefs a(dir.path());
    dir.write("prefs.txt", "second damage");
    Prefs b(dir.path());
    EXPECT_EQ(dir.read("prefs.txt.damaged-1"), "first damage");
    EXPECT_EQ(dir.read("prefs.txt.damaged-2"), "second damage");
}

// What a save leaves in the folder besides the files a test put there.
std::vector<std::string> tempFiles(const fs::path& dir) {
    // The prefix ends in a hyphen, so a plain prefs.txt.tmp planted by a test is not counted.
    // rfind with position 0 can match only at the start of the name.
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("prefs.txt.tmp-", 0) == 0) out.push_back(e.path().filename());
    return out;
}

TEST(Prefs, AStaleTempFileFromAnInterruptedWriteIsIgnored) {
    test::TempDir dir;
    dir.write("prefs.txt", std::string(kHeader) + "AdsRemoved=1\n");
    dir.write("prefs.txt.tmp", std::string(kHeader) + "AdsRem");  // the crash hit mid-write
    Prefs p(dir.path());
    EXPECT_TRUE(p.problems().empty());
    EXPECT_EQ(p.getInt("AdsRemoved"), 1);
    p.setInt("AdCount", 7);
    // Never read, never reused: a save writes a fresh file of its own.
    EXPECT_EQ(dir.read("prefs.txt.tmp"), std::string(kHeader) + "AdsRem");
    // The save finished, so its own temporary must be gone too, having left no second stale file
    // behind.
    EXPECT_TRUE(tempFiles(dir.path()).empty());
    Prefs again(dir.path());
    EXPECT_EQ(again.getInt("AdsRemoved"), 1);
    EXPECT_EQ(again.getInt("AdCount"), 7);
}

// Opening prefs.txt.tmp for writing would follow the link and empty the victim. The save must
// succeed without touching the link or its target, so the link is expected to be still there
// afterwards.
TEST(Prefs, ALinkWhereTheTempFileWentNeverHasItsTargetWritten) {
    test::TempDir dir;
    dir.write("victim", "precious");
    fs::create_symlink(dir / "victim", dir / "prefs.txt.tmp");
    Prefs p(dir.path());
    p.setInt("AdCount", 4);
    EXPECT_TRUE(p.problems().empty());
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "prefs.txt.tmp"));
    EXPECT_EQ(Prefs(dir.path()).getInt("AdCount"), 4);
    EXPECT_TRUE(tempFiles(dir.path()).empty());
}

TEST(Prefs, ADamagedFileTakesTheFirstFreeNumberAndNeverReplacesOne) {
    test::TempDir dir;
    // Numbers 1 to 999 and 1001 are taken, leaving a gap at 1000. Filling the gap shows that the
    // search takes the first free number and not the one after the highest, which would be 1002.
    for (int n = 1; n <= 999; ++n) dir.write("prefs.txt.damaged-" + std::to_string(n), "copy " + std::to_string(n));
    dir.write("prefs.txt.damaged-1001", "copy 1001");
    dir.write("prefs.txt", "newest damage");
    Prefs p(dir.path());
    ASSERT_EQ(p.problems().size(), 1u);
    EXPECT_NE(p.problems()[0].find("prefs.txt.damaged-1000"), std::string::npos) << p.problems()[0];
    EXPECT_EQ(dir.read("prefs.txt.damaged-1000"), "newest damage");
    for (int n : {1, 500, 999, 1001})
        EXPECT_EQ(dir.read("prefs.txt.damaged-" + std::to_string(n)), "copy " + std::to_string(n));
}

TEST(Prefs, WithEveryNumberTakenTheDamagedFileStaysAndIsNeverWritten) {
    test::TempDir dir;
    // No number up to the limit is free, so the damaged file cannot be set aside and prefs.txt
    // remains the sole copy of its contents. A save would destroy them, so setInt below changes
    // the value in memory and leaves the file alone.
    for (int n = 1; n <= Prefs::kMaxDamagedCopies; ++n) dir.write("prefs.txt.damaged-" + std::to_string(n), "old");
    dir.write("prefs.txt", "newest damage");
    Prefs p(dir.path());
    ASSERT_EQ(p.problems().size(), 1u);
    EXPECT_NE(p.problems()[0].find("numbers for damaged copies are taken"), std::string::npos) << p.problems()[0];
    p.setInt("AdCount", 1);
    EXPECT_EQ(p.getInt("AdCount"), 1);
    EXPECT_EQ(dir.read("prefs.txt"), "newest damage");
    EXPECT_EQ(dir.read("prefs.txt.damaged-" + std::to_string(Prefs::kMaxDamagedCopies)), "old");
}

TEST(Prefs, AnUnwritableFolderIsReportedAndValuesStayInMemory) {
    test::TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    // A regular file stands where the folder should be. Unlike permission bits, this stops a
    // process running as root as well, so the test gives the same result for any user.
    Prefs p(dir / "blocker");
    p.setInt("AdCount", 3);
    EXPECT_EQ(p.getInt("AdCount"), 3);
    ASSERT_FALSE(p.problems().empty());
    EXPECT_NE(p.problems().back().find("blocker"), std::string::npos);
    EXPECT_EQ(dir.read("blocker"), "a file where the folder should be");
}

TEST(Prefs, InMemoryStoreAndKeysThatWouldBreakTheFile) {
    Prefs p;
    EXPECT_TRUE(p.file().empty());
    p.setInt("AdsRemoved", 1);
    EXPECT_EQ(p.getInt("AdsRemoved"), 1);
    // Each key would come back as something else: an empty one gives "=5", which parse refuses, a
    // leading '#' turns the line into a note, and a line break splits it into two lines.
    for (const char* bad : {"", "a=b", "#comment", "two\nlines", "cr\r"}) {
        p.setInt(bad, 5);
        EXPECT_FALSE(p.hasKey(bad)) << bad;
    }
}

TEST(PrefsParse, ReadsTheLineFormAndSaysWhereItBreaks) {
    struct Case {
        std::string text;
        bool ok;
        std::string error;  // for the failures
    };
    const Case cases[] = {
        {kHeader, true, ""},
        {std::string(kHeader) + "\n# a note\nAdCount=-2147483648\nAdsRemoved=+1\n", true, ""},
        {std::string(kHeader) + "AdCount=1\nAdCount=2\n", true, ""},
        {std::string(kHeader) + "AdCount=1\nAdCount 2\n", false, "line 3: expected key=value"},
        {std::string(kHeader) + "AdCount=2147483648\n", false,
         "line 2: expected a 32-bit integer after '='"},
        {std::string(kHeader) + "AdCount=\n", false, "line 2: expected a 32-bit integer after '='"},
        {std::string(kHeader) + "AdCount=1\r\n", false,
         "line 2: expected a 32-bit integer after '='"},
        {std::string(kHeader) + "AdCount=1", false,
         "line 2: the file ends in the middle of a line (an interrupted write?)"},
        {"", false, "line 1: missing the \"# rovantis preferences\" header"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto parsed = Prefs::parse(c.text, &error);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
    // A null error pointer is allowed when the caller does not want the message. The repeated X
    // shows that the later line wins.
    auto values = Prefs::parse(
        std::string(kHeader) + "AdCount=-2147483648\nAdsRemoved=+1\nX=1\nX=2\n", nullptr);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("AdCount"), INT_MIN);
    EXPECT_EQ(values->at("AdsRemoved"), 1);
    EXPECT_EQ(values->at("X"), 2);
    // What format writes, parse reads back.
    EXPECT_EQ(Prefs::parse(Prefs::format(*values), nullptr), values);
}

TEST(Prefs, TheEngineLogsADamagedFileAtStartUp) {
    test::TempDir dir;
    dir.write("prefs.txt", "garbage");
    // The damage is found while the engine builds its services, before any caller could ask the
    // store for its problems, so the log has to carry the report.
    Engine e(EngineConfig{"assets", dir.path(), 1});
    bool logged = false;
    for (auto& line : e.log().lines()) logged = logged || line.find("damaged") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(e.services().prefs().getInt("AdsRemoved", 0), 0);
}

// What stands at the preference file's name may be anything; only a regular file of a sane size is
// read, nothing else is waited on, moved or written, and the game plays on defaults.
TEST(Prefs, ASpecialFileAtTheNameIsLeftAloneAndNamed) {
    // make puts something at the preference file's path, and says is the phrase the report must
    // use for it. An ASSERT inside make leaves just that lambda; the loop below goes on.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* says;
    } cases[] = {
        {"FIFO (would block the start)", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a FIFO"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "a link"},
        {"link to a good file",
         [](const fs::path& p) {
             // The stream is a temporary, so the file is flushed and closed at the end of this
             // statement, before the link to it is made. Its content is valid and holds
             // AdsRemoved=1, so the 0 expected below shows that links are not followed even to a
             // good file.
             std::ofstream(p.parent_path() / "real") << kHeader << "AdsRemoved=1\n";
             fs::create_symlink(p.parent_path() / "real", p);
         },
         "a link"},
    };
    for (auto& c : cases) {
        test::TempDir dir;
        const fs::path file = dir / "prefs.txt";
        c.make(file);
        Prefs p(dir.path());
        ASSERT_EQ(p.problems().size(), 1u) << c.what;
        EXPECT_NE(p.problems()[0].find(file.string()), std::string::npos) << p.problems()[0];
        EXPECT_NE(p.problems()[0].find(c.says), std::string::npos) << p.problems()[0];
        EXPECT_EQ(p.getInt("AdsRemoved", 0), 0) << c.what;
        p.setInt("AdCount", 2);  // in memory; the special file is never written
        EXPECT_EQ(p.getInt("AdCount"), 2);
        // symlink_status looks at the link itself. Plain status would follow it and call the link
        // to the good file a regular file, failing that case.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file))) << c.what;
    }
}

TEST(Prefs, AnOversizedFileIsSetAsideUnreadAndDefaultsUsed) {
    test::TempDir dir;
    std::string big = std::string(kHeader) + "AdsRemoved=1\n";
    // Apart from its size the file is valid: the padding is one long '#' note, and the total is 37
    // bytes over the limit. Parsed, it would give AdsRemoved 1, so the 0 below comes from the size
    // check alone.
    big += std::string(size_t(Prefs::kMaxFileBytes), '#') + "\n";
    dir.write("prefs.txt", big);
    Prefs p(dir.path());
    ASSERT_EQ(p.problems().size(), 1u);
    EXPECT_NE(p.problems()[0].find("larger than"), std::string::npos) << p.problems()[0];
    EXPECT_EQ(p.getInt("AdsRemoved", 0), 0);
    // The equal size shows that the file was set aside whole, not cut at the limit.
    EXPECT_EQ(fs::file_size(dir / "prefs.txt.damaged-1"), big.size());
    p.setInt("AdCount", 1);
    EXPECT_EQ(Prefs(dir.path()).getInt("AdCount"), 1);
}

TEST(Prefs, TemporariesOfAKilledSaveAreRemovedAtStart) {
    test::TempDir dir;
    // This yields a process id that belonged to a real process and is now free. The child uses
    // _exit so that it runs none of the test program's exit handlers, and the parent has to wait
    // for it, since an unreaped child still holds its id and would look alive.
    pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    dir.write("prefs.txt", std::string(kHeader) + "AdsRemoved=1\n");
    const std::string left = "prefs.txt.tmp-" + std::to_string(gone) + "-1";
    dir.write(left, std::string(kHeader) + "AdsRem");
    Prefs p(dir.path());
    // Clearing up after a killed save is not reported as a problem, because prefs.txt itself was
    // intact.
    EXPECT_TRUE(p.problems().empty());
    EXPECT_FALSE(fs::exists(dir / left));
    EXPECT_EQ(p.getInt("AdsRemoved"), 1);
}

// A save that fails says so (the file and why) and the values stay in memory for the game to go on.
TEST(Prefs, AFailedSaveIsReportedToTheCallerAndTheEngineLog) {
    test::TempDir dir;
    dir.write("blocker", "a file where the folder should be");
    Engine e(EngineConfig{"assets", dir / "blocker", 1});
    e.log().echo = false;
    Prefs& p = e.services().prefs();
    EXPECT_FALSE(p.setInt("AdsRemoved", 1));
    EXPECT_FALSE(p.setInts({{"a", 1}, {"b", 2}}));
    EXPECT_EQ(p.getInt("AdsRemoved"), 1);
    // One error for each failed save: the group of two keys counts once, and starting the engine
    // on the blocked folder adds no error of its own.
    ASSERT_EQ(e.log().errors().size(), 2u);
    for (auto& err : e.log().errors()) {
        EXPECT_NE(err.find((dir / "blocker" / "prefs.txt").string()), std::string::npos) << err;
        EXPECT_NE(err.find("cannot save"), std::string::npos) << err;
    }
}

TEST(Prefs, AGroupOfValuesIsSetInOneWriteOrNotAtAll) {
    test::TempDir dir;
    Prefs p(dir.path());
    EXPECT_TRUE(p.setInts({{"run.time", 43867}, {"run.best", 43867}, {"run.newBest", 1}}));
    EXPECT_EQ(dir.read("prefs.txt"), std::string(kHeader) + "run.best=43867\nrun.newBest=1\nrun.time=43867\n");
    // One key that would break the file refuses the whole group.
    EXPECT_FALSE(p.setInts({{"run.time", 1}, {"bad=key", 2}}));
    // run.time=1 was a valid entry in the refused group, yet it reached neither the file nor
    // memory. This differs from a failed save, which also returns false but keeps the new values
    // in memory.
    EXPECT_EQ(Prefs(dir.path()).getInt("run.time"), 43867);
    EXPECT_EQ(p.getInt("run.time"), 43867);
}

}  // namespace
}  // namespace rv
