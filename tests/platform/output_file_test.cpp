// The one output routine: a file appears whole or not at all, the old one survives every failure,
// nothing is written through a link or into a device, and the caller learns the file and why.
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace rv {
namespace {

namespace fs = std::filesystem;

// Everything in the folder but the names given: a failed write must leave no temporary behind.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted and a test can compare the
    // whole list with a fixed one; a leftover temporary then shows up as an extra entry.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OutputFile, WritesTheWholeFileAndAReplacedFileKeepsItsPermissions) {
    test::TempDir dir;
    auto target = dir / "out.txt";
    ASSERT_TRUE(writeFileAtomically(target, "first\n"));
    EXPECT_EQ(dir.read("out.txt"), "first\n");
    ::chmod(target.c_str(), 0640);
    OutputFile out(target);
    out.write("sec");
    out.write(std::string_view("ond\n"));
    // Until the commit the old file is what a reader sees.
    EXPECT_EQ(dir.read("out.txt"), "first\n");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(dir.read("out.txt"), "second\n");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries. The mode 0640 was put on the
    // first file by chmod, so finding it here shows that it was carried over to the new contents.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, AFileDroppedWithoutCommitLeavesTheOldOneAndNoTemporary) {
    test::TempDir dir;
    dir.write("out.txt", "old");
    {
        // The inner block ends the object's life with no commit, so the checks below see what its
        // destructor left behind.
        OutputFile out(dir / "out.txt");
        out.write("half of the new");
    }
    EXPECT_EQ(dir.read("out.txt"), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, ATargetThatIsNotARegularFileIsRefusedAndNotTouched) {
    test::TempDir dir;
    dir.write("victim", "precious");
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_directory(dir / "folder");
    // Opening a FIFO for writing blocks while it has no reader, so a routine that opened its
    // target before looking at its kind would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path target;
        const char* says;
    } cases[] = {
        {dir / "link", "a link"},
        {dir / "folder", "a folder"},
        {dir / "fifo", "a FIFO"},
        {"/dev/full", "a device"},
        {"/dev/null", "a device"},
    };
    for (auto& c : cases) {
        OutputResult r = writeFileAtomically(c.target, "new bytes");
        ASSERT_FALSE(r) << c.target;
        EXPECT_EQ(r.file, c.target.string());
        EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
        EXPECT_NE(r.message().find(c.target.string()), std::string::npos);
    }
    // A write that followed the link would have changed this file and left the link itself looking
    // untouched, so both are checked.
    EXPECT_EQ(dir.read("victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fifo", "folder", "link", "victim"}));
}

TEST(OutputFile, AFolderThatIsMissingOrAFileIsReportedWithTheTarget) {
    test::TempDir dir;
    dir.write("plain", "x");
    // Two ways for the parent folder to be unusable: it does not exist, or a regular file stands
    // in its place.
    for (fs::path target : {dir / "no" / "such" / "out.txt", dir / "plain" / "out.txt"}) {
        OutputResult r = writeFileAtomically(target, "data");
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.file, target.string());
        EXPECT_NE(r.reason.find("cannot create"), std::string::npos) << r.reason;
    }
    EXPECT_EQ(dir.read("plain"), "x");
}

// A full disk, as the file-size limit makes one: the write fails part-way, and the old file and
// the folder are as they were.
TEST(OutputFile, AWriteThatFailsPartWayKeepsTheOldFileAndRemovesTheTemporary) {
    test::TempDir dir;
    dir.write("map.png", "the good old map");
    // The size limit holds for a whole process, so a child takes it on and the test runner can go
    // on writing its own files.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Ten blocks of 1000 bytes make 10000, well over the 4096 allowed. With SIGXFSZ ignored
        // the write past the limit returns an error; by default the signal would end the child.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        OutputFile out(dir / "map.png");
        std::string block(1000, 'x');
        for (int i = 0; i < 10; ++i) out.write(block);
        OutputResult r = out.commit();
        // The exit status carries the verdict to the parent. _exit runs no destructors, so the
        // temporary has to be gone by the end of the failed commit itself for the folder check
        // below to pass.
        _exit(!r && r.file == (dir / "map.png").string() && r.reason.find("write failed") != std::string::npos ? 0
                                                                                                              : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported with the file and why";
    EXPECT_EQ(dir.read("map.png"), "the good old map");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"map.png"});
}

TEST(OutputFile, StaleTemporariesOfDeadProcessesGoAndNothingElse) {
    test::TempDir dir;
    // A child that has exited and been waited for supplies a process id that no longer belongs to
    // a running process.
    pid_t gone = ::fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), mine = std::to_string(::getpid());
    const char* keep[] = {"prefs.txt", "prefs.txt.tmp", "prefs.txt.tmp-x-1", "other.txt.tmp-" /* not ours */};
    for (const char* k : keep) dir.write(k, "k");
    dir.write("other.txt.tmp-" + dead + "-1", "another file's");
    dir.write("prefs.txt.tmp-" + mine + "-3", "a save of this process, under way");
    dir.write("prefs.txt.tmp-" + dead + "-7", "left by a kill");
    dir.write("prefs.txt.tmp-" + dead + "-8", "left by a kill");
    fs::create_directory(dir / ("prefs.txt.tmp-" + dead + "-9"));
    // Two are counted, those ending in -7 and -8. The one ending in -9 is a folder, one belongs to
    // this living process and one to another target, so they stay.
    EXPECT_EQ(removeStaleTemporaries(dir / "prefs.txt"), 2);
    EXPECT_FALSE(fs::exists(dir / ("prefs.txt.tmp-" + dead + "-7")));
    EXPECT_TRUE(fs::exists(dir / ("prefs.txt.tmp-" + mine + "-3")));
    EXPECT_TRUE(fs::is_directory(dir / ("prefs.txt.tmp-" + dead + "-9")));
    EXPECT_TRUE(fs::exists(dir / ("other.txt.tmp-" + dead + "-1")));
    for (const char* k : keep) EXPECT_TRUE(fs::exists(dir / k)) << k;
}

TEST(OutputFile, PiecesHandedToTheSinkArriveInOrder) {
    test::TempDir dir;
    OutputFile out(dir / "pieces");
    std::string a = "abc", b = "defg";
    outputFileSink(&out, a.data(), int(a.size()));
    outputFileSink(&out, b.data(), int(b.size()));
    outputFileSink(&out, nullptr, 5);  // ignored, as a negative size would be
    ASSERT_TRUE(out.commit());
    // The null piece claimed five bytes, yet the result is the seven of the two real pieces, and
    // it did not make the commit fail either.
    EXPECT_EQ(dir.read("pieces"), "abcdefg");
    EXPECT_FALSE(out.commit()) << "a second commit must not claim a second write";
}

}  // namespace
}  // namespace rv
