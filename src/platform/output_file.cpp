#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rv {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int e) { return std::strerror(e); }

const char* kindOf(mode_t m) {
    if (S_ISDIR(m)) return "a folder";
    if (S_ISLNK(m)) return "a link";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

fs::path folderOf(const fs::path& target) {
    fs::path p = target.parent_path();
    return p.empty() ? fs::path(".") : p;
}

std::string tempPrefix(const fs::path& target) { return target.filename().string() + ".tmp-"; }

}  // namespace

OutputFile::OutputFile(fs::path target, unsigned mode) : target_(std::move(target)) {
    if (target_.empty() || target_.filename().empty()) {
        fail(target_, "not a file name");
        return;
    }
    struct stat st;
    bool replacing = false;
    if (::lstat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fail(target_, std::string("is ") + kindOf(st.st_mode) + ", not a regular file: refused");
            return;
        }
        replacing = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        fail(target_, errnoText(errno));
        return;
    }
    // O_EXCL refuses any name already taken, a link included, and O_NOFOLLOW says so twice: the
    // temporary is always a file this call made.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = target_;
        temp_ += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode & 0777));
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        int e = errno;
        temp_.clear();
        fail(target_, "cannot create a file beside it: " + errnoText(e));
        return;
    }
    // A replaced file keeps its permissions.
    if (replacing) (void)::fchmod(fd_, st.st_mode & 07777);
}

OutputFile::~OutputFile() {
    if (!done_) abandon();
}

void OutputFile::fail(const fs::path& file, const std::string& reason) {
    if (!error_.ok) return;  // the first failure is the one worth telling
    error_.ok = false;
    error_.file = file.string();
    error_.reason = reason;
}

bool OutputFile::write(const void* data, size_t size) {
    if (failed() || done_) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t w = ::write(fd_, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(target_, "write failed: " + errnoText(errno));
            return false;
        }
        if (w == 0) {
            fail(target_, "write failed: nothing written");
            return false;
        }
        p += w;
        size -= size_t(w);
    }
    return true;
}

void OutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    done_ = true;
}

OutputResult OutputFile::commit() {
    if (done_ && error_.ok) {
        fail(target_, "already written or abandoned");
    }
    if (!failed() && ::fsync(fd_) != 0) fail(target_, "cannot sync: " + errnoText(errno));
    if (!failed()) {
        int fd = fd_;
        fd_ = -1;
        // A close can be the first to report a failed write (on network file systems).
        if (::close(fd) != 0) fail(target_, "cannot close: " + errnoText(errno));
    }
    if (!failed() && ::rename(temp_.c_str(), target_.c_str()) != 0)
        fail(target_, "cannot replace: " + errnoText(errno));
    if (failed()) {
        abandon();
        return error_;
    }
    temp_.clear();
    done_ = true;
    // Make the rename itself durable. The new file is in place whatever this says; a folder that
    // cannot be synced (some file systems refuse) loses only durability, not the file.
    int dfd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return error_;
}

OutputResult writeFileAtomically(const fs::path& target, std::string_view bytes, unsigned mode) {
    OutputFile out(target, mode);
    out.write(bytes);
    return out.commit();
}

int removeStaleTemporaries(const fs::path& target) {
    const std::string prefix = tempPrefix(target);
    std::error_code ec;
    fs::directory_iterator it(folderOf(target), ec), end;
    int removed = 0;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // "<pid>-<n>": only ours, and only when that process is gone.
        const char* digits = name.c_str() + prefix.size();
        char* dash = nullptr;
        errno = 0;
        long pid = std::strtol(digits, &dash, 10);
        if (errno || dash == digits || *dash != '-' || pid <= 0) continue;
        char* tail = nullptr;
        std::strtoul(dash + 1, &tail, 10);
        if (tail == dash + 1 || *tail) continue;
#if !defined(__EMSCRIPTEN__)
        // (In the browser one page is the only writer, and every page has the same pid.)
        if (pid == ::getpid()) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
#endif
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

void outputFileSink(void* context, void* data, int size) {
    if (context && data && size > 0) static_cast<OutputFile*>(context)->write(data, size_t(size));
}

}  // namespace rv
