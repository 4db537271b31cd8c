#include "platform/services.h"
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/output_file.h"
#include "platform/resources.h"

extern char** environ;

namespace rv {

namespace fs = std::filesystem;

// ---- preferences --------------------------------------------------------------------------

// Renames without replacing anything at `to`: 0, or the errno (EEXIST when `to` is taken).
static int renameNoReplace(const fs::path& from, const fs::path& to) {
#if defined(__EMSCRIPTEN__)
    // The browser's file system has neither the flag nor hard links, and one page is the only
    // writer of its storage: a name found free stays free until the rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
#endif
}

fs::path Prefs::defaultFolder() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return fs::path(x) / "rovantis";
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share" / "rovantis";
    return fs::path(".rovantis");
}

Prefs::Prefs(fs::path folder) {
    if (!folder.empty()) {
        file_ = folder / "prefs.txt";
        // A save killed half-way leaves its temporary behind; the file itself is whole.
        removeStaleTemporaries(file_);
        load();
    }
}

std::optional<std::map<std::string, int>> Prefs::parse(const std::string& text, std::string* error) {
    std::map<std::string, int> out;
    size_t lineNo = 0, pos = 0;
    auto fail = [&](const std::string& why) -> std::optional<std::map<std::string, int>> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    if (text.rfind("# rovantis preferences\n", 0) != 0) {
        lineNo = 1;
        return fail("missing the \"# rovantis preferences\" header");
    }
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            ++lineNo;
            return fail("the file ends in the middle of a line (an interrupted write?)");
        }
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.rfind('=');
        if (eq == std::string::npos || eq == 0) return fail("expected key=value");
        std::string key = line.substr(0, eq), val = line.substr(eq + 1);
        if (val.empty() || val.size() > 11) return fail("expected a 32-bit integer after '='");
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(val.c_str(), &end, 10);
        if (errno || !end || *end || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return fail("expected a 32-bit integer after '='");
        out[key] = int(v);
    }
    return out;
}

std::string Prefs::format(const std::map<std::string, int>& values) {
    std::string s = "# rovantis preferences\n";
    for (auto& [k, v] : values) s += k + "=" + std::to_string(v) + "\n";
    return s;
}

void Prefs::load() {
    struct stat st;
    if (::lstat(file_.c_str(), &st) != 0) {
        // Nothing there (or no folder yet, or a file where the folder should be): nothing stored
        // to lose, and a save will say what stops it.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return;
        problems_.push_back(file_.string() + ": cannot be read (" + std::strerror(e) +
                            "); playing on defaults kept in memory only");
        file_.clear();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        // Not ours to move or replace: a folder, a FIFO (which would block the start), a device,
        // a link to who knows what.
        const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISLNK(st.st_mode)  ? "a link"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                                                  : "a special file";
        problems_.push_back(file_.string() + ": is " + kind +
                            ", not a regular file; left alone, playing on defaults kept in memory only");
        file_.clear();
        return;
    }
    if (st.st_size > kMaxFileBytes) {
        setAside("larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return;
    }
    // O_NONBLOCK: should the name have become a FIFO since, the open does not wait for a writer.
    int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    bool readable = fd >= 0;
    if (readable && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) readable = false;
    char buf[16384];
    while (readable) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readable = false;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if ((long long)text.size() > kMaxFileBytes) break;
    }
    if (fd >= 0) ::close(fd);
    if ((long long)text.size() > kMaxFileBytes) {
        setAside("larger than " + std::to_string(kMaxFileBytes) + " bytes");
        return;
    }
    std::string error = "cannot be read";
    std::optional<std::map<std::string, int>> parsed;
    if (readable) parsed = parse(text, &error);
    if (parsed) {
        values_ = std::move(*parsed);
        return;
    }
    setAside(error);
}

void Prefs::setAside(const std::string& error) {
    // Keep the damaged file for the player (or us) to look at; start from defaults. The first
    // free number is taken by a rename that refuses to replace, so no earlier copy is ever lost.
    fs::path aside;
    int err = 0;
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        aside = file_;
        aside += ".damaged-" + std::to_string(n);
        err = renameNoReplace(file_, aside);
        if (err != EEXIST) break;
    }
    if (err == 0) {
        problems_.push_back(file_.string() + ": damaged (" + error + "); kept as " + aside.string());
        return;
    }
    problems_.push_back(file_.string() + ": damaged (" + error + "); left where it is and not written to (" +
                        (err == EEXIST ? "all " + std::to_string(kMaxDamagedCopies) +
                                             " numbers for damaged copies are taken: remove some of " +
                                             file_.string() + ".damaged-*"
                                       : "cannot move it aside: " + std::string(std::strerror(err))) +
                        ")");
    file_.clear();  // never overwrite a file we could not move aside
}

bool Prefs::save() {
    if (file_.empty()) return true;
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    OutputResult r = writeFileAtomically(file_, format(values_), 0600);
    if (r) return true;
    std::string m = r.message() + " (the preferences are kept in memory only)";
    problems_.push_back(m);
    if (onSaveFailed) onSaveFailed(m);
    return false;
}

int Prefs::getInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

bool Prefs::acceptableKey(const std::string& key) {
    // Keys that would break the file's line form are refused.
    return !key.empty() && key.find_first_of("=\n\r") == std::string::npos && key[0] != '#';
}

bool Prefs::setInt(const std::string& key, int value) {
    if (!acceptableKey(key)) return false;
    values_[key] = value;
    return save();
}

bool Prefs::setInts(const std::vector<std::pair<std::string, int>>& values) {
    for (auto& [k, v] : values)
        if (!acceptableKey(k)) return false;
    for (auto& [k, v] : values) values_[k] = v;
    return save();
}

bool Prefs::hasKey(const std::string& key) const { return values_.count(key) != 0; }

void Prefs::deleteKey(const std::string& key) {
    if (values_.erase(key)) save();
}

void Prefs::deleteAll() {
    values_.clear();
    save();
}

// ---- sound, urls, lines, log --------------------------------------------------------------

void Sound::playOneShot(const AudioRef& clip, float volume, double gameTime) {
    if (!clip) return;
    played_.push_back({clip->name, volume, gameTime});
}

void RecordedSound::playOneShot(const AudioRef& clip, float volume, double gameTime) {
    Sound::playOneShot(clip, volume, gameTime);
    if (!clip || clip->samples.empty()) return;
    mixer_.start({newVoiceId(), VoiceKind::clip, 1, volume, 0, 0}, clip);
}

void RecordedSound::setSettings(const SoundSettings& s) {
    Sound::setSettings(s);
    mixer_.setSettings(s);
}

void RecordedSound::advance(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    owed_ += seconds * double(mixer_.sampleRate());
    const int frames = int(std::min(owed_, 1e7));
    if (frames <= 0) return;
    owed_ -= double(frames);
    block_.resize(size_t(frames) * 2);
    mixer_.render(block_.data(), frames);
    for (int i = 0; i < frames; ++i)
        mono_.push_back(0.5f * (block_[size_t(i) * 2] + block_[size_t(i) * 2 + 1]));
}

bool UrlOpener::acceptable(const std::string& url) {
    auto starts = [&](const char* p) {
        size_t n = std::strlen(p);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower((unsigned char)url[i]) != p[i]) return false;
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    for (unsigned char ch : url)
        if (ch < 0x21 || ch == 0x7f) return false;  // no spaces or control characters
    return true;
}

bool UrlOpener::open(const std::string& url) {
    if (!acceptable(url)) return false;
    opened_.push_back(url);
    if (!launch) return true;
#if defined(__EMSCRIPTEN__)
    // In the browser the page opens it in a new tab.
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    return true;
#else
    // Spawned directly, never through a shell, so the address cannot become a command.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    children_.push_back(pid);
    // The opener hands over and exits; collect those that have, so none linger as zombies.
    std::erase_if(children_, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; });
    return true;
#endif
}

void DebugLines::add(Vec3 from, Vec3 to, Color color, float duration, double now) {
    lines_.push_back({from, to, color, now + std::max(0.0, double(duration))});
    ++total_;
}

void DebugLines::expire(double now) {
    std::erase_if(lines_, [now](const Line& l) { return l.until <= now; });
}

void DebugLines::name(Color color, std::string text) {
    for (auto& [c, t] : names_)
        if (c == color) {
            t = std::move(text);
            return;
        }
    names_.emplace_back(color, std::move(text));
}

std::vector<std::pair<Color, std::string>> DebugLines::names() const {
    std::vector<std::pair<Color, std::string>> out;
    for (const auto& n : names_)
        if (std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.color == n.first; }))
            out.push_back(n);
    return out;
}

void Log::info(const std::string& m) {
    lines_.push_back(m);
}
void Log::warn(const std::string& m) {
    lines_.push_back("warning: " + m);
    if (echo) std::fprintf(stderr, "rovantis: warning: %s\n", m.c_str());
}
void Log::error(const std::string& m) {
    lines_.push_back("error: " + m);
    errors_.push_back(m);
    if (echo) std::fprintf(stderr, "rovantis: error: %s\n", m.c_str());
}

Services::Services(fs::path prefsFolder)
    : prefs_(std::make_unique<Prefs>(std::move(prefsFolder))),
      sound_(std::make_unique<Sound>()),
      urls_(std::make_unique<UrlOpener>()),
      ads_(std::make_unique<SimulatedAdService>(0)),
      http_(std::make_unique<SimulatedHttpProbe>(true)) {
    sound_->setSettings(SoundSettings::load(*prefs_));
    for (auto& p : prefs_->problems()) log_.warn(p);
    prefs_->onSaveFailed = [this](const std::string& m) { log_.error("cannot save the preferences: " + m); };
}

void Services::setSound(std::unique_ptr<Sound> s) {
    if (!s) return;
    s->setSettings(SoundSettings::load(*prefs_));
    sound_ = std::move(s);
}

void Services::setAds(std::unique_ptr<AdService> a) {
    if (!a) return;
    if (!a->record) a->record = std::move(ads_->record);
    ads_ = std::move(a);
}

}  // namespace rv
