/*
 * Keeps a player's identity and unsent replays on disk. Both kinds of save go through
 * writeFileAtomic, so the final name holds either its old content or the complete new bytes. The
 * outbox keeps no list in memory: the folder is the queue and the file names carry its order, so a
 * later process picks up what an earlier one left.
 */
#include "board/identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "board/protocol.h"

namespace rv::board {

namespace fs = std::filesystem;

bool writeFileAtomic(const fs::path& file, const std::string& bytes, std::string* why, int mode) {
    std::error_code ec;
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    static std::atomic<unsigned> counter{0};
    fs::path tmp;
    int fd = -1;
    // The process id and a counter shared by the whole process keep two writers off the same
    // temporary file. O_EXCL refuses a name that is already there, and only that error is worth
    // another number.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = file;
        tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    auto failed = [&](const std::string& what) {
        if (why) *why = file.string() + ": " + what + ": " + std::strerror(errno);
        return false;
    };
    if (fd < 0) return failed("cannot write");
    size_t off = 0;
    // write may take fewer bytes than asked: if 4096 of 10000 go out, off becomes 4096 and the
    // next call starts there.
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            // close and unlink may change errno, which failed() turns into words, so the first
            // error is put back.
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = e;
            return failed("cannot write");
        }
        off += size_t(w);
    }
    // The bytes must be on disk before the rename, or a crash could leave the final name on a
    // partial file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return failed("cannot save");
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return failed("cannot save");
    }
    // The new name is an entry in the folder, so the folder is synced too; the file is already in
    // place, so a failure here is not reported.
    int dfd = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<Identity> loadIdentity(const fs::path& folder, std::string* why) {
    const fs::path file = folder / "leaderboard.txt";
    std::ifstream in(file);
    // `why` stays untouched here, which lets the caller tell this case from a damaged file.
    if (!in) return std::nullopt;
    Identity id;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("player=", 0) == 0) id.player = line.substr(7);
        else if (line.rfind("token=", 0) == 0) id.token = line.substr(6);
    }
    if (!wellFormedSecret(id.player) || !wellFormedSecret(id.token)) {
        if (why) *why = file.string() + ": damaged (expected player= and token= lines of 32 hex digits)";
        return std::nullopt;
    }
    return id;
}

bool saveIdentity(const fs::path& folder, const Identity& id, std::string* why) {
    return writeFileAtomic(folder / "leaderboard.txt", "player=" + id.player + "\ntoken=" + id.token + "\n", why, 0600);
}

fs::path Outbox::add(const std::string& replay, std::string* why) {
    // Named by the time it was kept, so the oldest go out first.
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    char name[64];
    // Padding to 20 digits makes name order time order; unpadded, 10 would sort before 9.
    std::snprintf(name, sizeof name, "run-%020lld-%d.replay", (long long)ns, int(::getpid()));
    fs::path file = folder_ / name;
    if (!writeFileAtomic(file, replay, why, 0644)) return {};
    return file;
}

std::vector<fs::path> Outbox::pending() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that does not exist yet sets ec and gives an empty list. Unfinished temporary files
    // are passed over, as their extension begins with .tmp-.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".replay" && it->is_regular_file(ec)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::string> Outbox::read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Outbox::remove(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace rv::board
