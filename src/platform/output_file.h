#pragma once
// The one way the game writes a file: preferences, maps, pictures, replays, baked scenes, ghosts.
//
// The bytes go to a fresh temporary file beside the target, created so that it can neither follow
// a link nor reuse a file someone left there; every write and the close are checked, the data is
// synced, the temporary is renamed over the target and the folder is synced. On any failure the
// old file stays as it was, the temporary is removed and the caller gets the file and the reason.
// A target that exists and is not a regular file (a folder, a device, a FIFO, a link) is refused,
// so nothing is ever written through a link or into a device.
//
// Values that belong together are written in one call: a reader sees the old file or the new one,
// never a mix, whatever moment the process is killed at.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace rv {

// How a write ended. `ok` false comes with the file and the reason ("/x/prefs.txt: No space left
// on device").
struct OutputResult {
    bool ok = true;
    std::string file;
    std::string reason;
    explicit operator bool() const { return ok; }
    std::string message() const { return file + ": " + reason; }
};

// A file being written. Nothing appears at the target until commit() succeeds; a file dropped
// without commit() leaves the target untouched and its temporary removed.
class OutputFile {
public:
    // `mode`: permissions of a new file (less the umask); a replaced file keeps its own.
    explicit OutputFile(std::filesystem::path target, unsigned mode = 0666);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False once anything failed; the first failure is kept for commit() to report.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Syncs, closes, renames over the target and syncs the folder.
    OutputResult commit();
    // Gives up: the temporary goes, the target stays as it was.
    void abandon();

    bool failed() const { return !error_.ok; }
    const std::filesystem::path& target() const { return target_; }

private:
    void fail(const std::filesystem::path& file, const std::string& reason);
    std::filesystem::path target_, temp_;
    int fd_ = -1;
    OutputResult error_;
    bool done_ = false;
};

// Writes `bytes` as the whole content of `target` (see above).
OutputResult writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0666);

// Temporaries are named "<target>.tmp-<pid>-<n>". Those of `target` left by a process that is
// no longer running (a save killed half-way) are removed; returns how many.
int removeStaleTemporaries(const std::filesystem::path& target);

// Adapter for writers that hand out their bytes in pieces (stb's write-to-function callbacks):
// `context` is an OutputFile*.
void outputFileSink(void* context, void* data, int size);

}  // namespace rv
