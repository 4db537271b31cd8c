/*
 * Turns a drive's input into text and back. A replay holds the input state only at the frames
 * where it changes; Replay::at() and ReplayCursor fill in the frames between, and captureInput()
 * and applyInput() move a state out of and into the live Input. formatReplay() closes the text
 * with a checksum line, and parseReplay() accepts nothing without a matching one, then reads line
 * by line and stops at the first fault with its line number. readReplayFile() puts limits on the
 * file before handing its text to that parser.
 */
#include "app/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rv {

// A binary search, so changes must be in ascending frame order. With changes at 0, 10 and 25,
// frame 12 finds 25 as the first later one and steps back to the state of 10. Before the first
// change the state is a default one.
InputState Replay::at(int64_t frame) const {
    auto after = std::upper_bound(changes.begin(), changes.end(), frame,
                                  [](int64_t f, const auto& change) { return f < change.first; });
    return after == changes.begin() ? InputState{} : std::prev(after)->second;
}

// Only moves forward, so a whole playback passes each change once. Frames have to be asked for in
// rising order: an earlier frame gets the state already reached, where Replay::at() would look it
// up afresh.
const InputState& ReplayCursor::at(int64_t frame) {
    const auto& changes = replay_->changes;
    while (next_ < changes.size() && changes[next_].first <= frame) current_ = changes[next_++].second;
    return current_;
}

InputState captureInput(const Input& in) {
    InputState s;
    // Keys are gathered in enum order, the order readState() insists on.
    for (int k = 1; k < int(Key::Count); ++k)
        if (in.getKey(Key(k))) s.keys.push_back(Key(k));
    // One bit for each button: 0 and 2 held together give 1 + 4 = 5.
    for (int b = 0; b < 3; ++b)
        if (in.getMouseButton(b)) s.buttons |= 1 << b;
    s.pointer = in.mousePosition();
    for (const auto& [name, v] : in.axisOverrides()) s.axes.push_back({name, v});
    return s;
}

void applyInput(Input& in, const InputState& s) {
    // Sets every key, held or not, so that keys of the state before are let go.
    for (int k = 1; k < int(Key::Count); ++k)
        in.setKey(Key(k), std::find(s.keys.begin(), s.keys.end(), Key(k)) != s.keys.end());
    for (int b = 0; b < 3; ++b) in.setButton(b, (s.buttons >> b) & 1);
    in.setPointerPosition(s.pointer);
    for (const auto& [name, v] : s.axes) in.setAxisOverride(name, v);
}

void startReplayInput(Input& in, const Replay& r) {
    // Without a held state the input is left as it is.
    if (!r.held) return;
    applyInput(in, *r.held);
    in.endFrame();  // held since before the scene: no press, no pointer motion of its own
}

// Nine significant digits bring a float back exactly when it is parsed, so a replay that is
// written and read again plays the same values.
static std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps around. The result
// depends on the order of the bytes, and any change here makes existing replay files fail
// checkEnd().
uint64_t replayChecksum(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Always 16 hex digits, padded with zeros, and the newline: 21 characters in all. checkEnd()
// builds the line it expects with this same function.
static std::string endLine(std::string_view before) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "end %016llx\n", (unsigned long long)replayChecksum(before));
    return buf;
}

// The order of lines matters to parseReplay(): the header is first, held comes before the frames,
// and the end line is last. The scene is written as it stands, and is read back only up to the
// first blank.
std::string formatReplay(const Replay& r) {
    std::string out = "rovantis-replay 2\n";
    out += "scene " + r.scene + "\n";
    out += "seed " + std::to_string(r.seed) + "\n";
    out += "dt " + num(r.dt) + "\n";
    out += "frames " + std::to_string(r.frames) + "\n";
    if (!r.content.empty()) out += "content " + r.content + "\n";
    auto state = [&](const InputState& s) {
        out += " keys=";
        // A dash stands for no keys, so a state reads like " keys=- buttons=0 pointer=320,200.5".
        if (s.keys.empty()) out += "-";
        for (size_t i = 0; i < s.keys.size(); ++i) out += (i ? "," : "") + std::string(keyName(s.keys[i]));
        out += " buttons=" + std::to_string(s.buttons) + " pointer=" + num(s.pointer.x) + "," + num(s.pointer.y);
        // The first axis brings the field's name and the others a comma. Without axes the field is
        // left out, which readState() accepts.
        for (size_t i = 0; i < s.axes.size(); ++i)
            out += (i ? "," : " axes=") + s.axes[i].first + ":" + num(s.axes[i].second);
        out += "\n";
    };
    if (r.held) {
        out += "held";
        state(*r.held);
    }
    for (auto& [f, s] : r.changes) {
        out += "f " + std::to_string(f);
        state(s);
    }
    // The checksum is worked out before the line is appended, so it covers everything above the
    // end line and not the line itself.
    out += endLine(out);
    return out;
}

// The whole string has to be a number within lo and hi: "12x" is refused because the conversion
// stops at the x. An empty string is refused up front, as strtoll() would make it 0. On failure
// out keeps its value. Twenty characters are enough for the lowest 64-bit number with its sign.
static bool parseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    // strtoll() sets errno on overflow but does not clear it on success.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

static bool parseFloat(const std::string& s, float& out) {
    if (s.empty() || s.size() > 40) return false;
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    // strtof() also reads "inf" and "nan" as numbers, hence the check for a finite value.
    if (errno || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Where the body ends (the start of the end line), after checking that the end line is there, is
// the last line, and carries the checksum of everything before it.
static std::optional<size_t> checkEnd(const std::string& text, std::string* error) {
    auto lineOf = [&](size_t pos) { return 1 + std::count(text.begin(), text.begin() + long(pos), '\n'); };
    auto fail = [&](long line, const std::string& why) -> std::optional<size_t> {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    if (text.empty()) return fail(1, "empty file");
    if (text.back() != '\n')
        return fail(lineOf(text.size()), "the file stops in the middle of this line, without its end line (cut short?)");
    // The search starts before the closing newline, so it finds the one that ends the line before
    // the last. When there is none, the text is a single line and starts at 0.
    const size_t start = text.rfind('\n', text.size() - 2);
    const size_t last = start == std::string::npos ? 0 : start + 1;
    const std::string line = text.substr(last, text.size() - 1 - last);
    if (line.rfind("end ", 0) != 0)
        return fail(lineOf(last), "the file stops after this line, without its end line (cut short?)");
    const std::string want = endLine(std::string_view(text).substr(0, last));
    // The line is compared whole, so capital hex digits or an extra blank fail as well as a wrong
    // sum.
    if (line + "\n" != want)
        return fail(lineOf(last), "the checksum does not match what comes before it (the file was altered or damaged)");
    return last;
}

// "keys=A,B buttons=N pointer=X,Y", the rest of a frame's line; what is wrong with it, or "".
static std::string readState(std::istringstream& ls, InputState& s) {
    std::string ks, bs, ps;
    // A field that is missing leaves its string empty and fails its prefix test below, so the
    // stream needs no check here. On an error s may be half filled; parseReplay() then drops it.
    ls >> ks >> bs >> ps;
    if (ks.rfind("keys=", 0) != 0) return "expected keys=...";
    std::string keys = ks.substr(5);
    if (keys != "-") {
        std::stringstream kss(keys);
        std::string k;
        while (std::getline(kss, k, ',')) {
            Key key = keyFromName(k);
            if (key == Key::None) return "unknown key \"" + k + "\"";
            // In enum order, each once, as the recorder writes them: a line holds at most every
            // key there is.
            if (!s.keys.empty() && !(s.keys.back() < key)) return "keys out of order or repeated at \"" + k + "\"";
            s.keys.push_back(key);
        }
    }
    int64_t b = 0;
    if (bs.rfind("buttons=", 0) != 0 || !parseInt(bs.substr(8), 0, 7, b)) return "expected buttons=0..7";
    s.buttons = int(b);
    if (ps.rfind("pointer=", 0) != 0) return "expected pointer=x,y";
    // Splits at the first comma. A second one stays in the y part, where parseFloat() refuses it,
    // so "1,2,3" is an error.
    auto comma = ps.find(',');
    if (comma == std::string::npos || !parseFloat(ps.substr(8, comma - 8), s.pointer.x) ||
        !parseFloat(ps.substr(comma + 1), s.pointer.y))
        return "expected pointer=x,y";
    std::string as;
    // The axes are optional: a line that ends after the pointer is complete.
    if (!(ls >> as)) return "";
    if (as.rfind("axes=", 0) != 0) return "unexpected \"" + as + "\" after the pointer";
    std::stringstream ass(as.substr(5));
    std::string item;
    while (std::getline(ass, item, ',')) {
        const auto colon = item.find(':');
        std::pair<std::string, float> a;
        if (colon == std::string::npos || colon == 0 || !parseFloat(item.substr(colon + 1), a.second) ||
            !(a.second >= -1 && a.second <= 1))
            return "expected axes=NAME:VALUE,... with values from -1 to 1";
        a.first = item.substr(0, colon);
        // These characters leave out the colon, comma and blank that separate the fields, so a
        // name cannot break up the line it is in.
        if (a.first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            return "expected an axis name (letters, digits, _), got \"" + a.first + "\"";
        // Strictly rising names also rule out repeats: "A:1,A:0" fails at the second A.
        if (!s.axes.empty() && !(s.axes.back().first < a.first))
            return "axes out of order or repeated at \"" + a.first + "\"";
        // Tested before the append, so exactly kReplayMaxAxes axes still pass.
        if (s.axes.size() == kReplayMaxAxes) return "more than " + std::to_string(kReplayMaxAxes) + " axes";
        s.axes.push_back(std::move(a));
    }
    // "axes=" with nothing after it gets here, as the loop has no item to read.
    if (s.axes.empty()) return "expected axes=NAME:VALUE,...";
    if (ls >> as) return "unexpected \"" + as + "\" after the axes";
    return "";
}

std::optional<Replay> parseReplay(const std::string& text, std::string* error) {
    Replay r;
    int lineNo = 0;
    auto fail = [&](const std::string& why) -> std::optional<Replay> {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    std::string line;
    // The older header is told apart so that its message can say what to do, instead of calling
    // the header unknown.
    if (text.rfind("rovantis-replay 1\n", 0) == 0) {
        lineNo = 1;
        return fail("a replay of an older format, without an end line and checksum: record it again");
    }
    if (text.rfind("rovantis-replay 2\n", 0) != 0) {
        lineNo = 1;
        return fail("expected the header \"rovantis-replay 2\"");
    }
    // Comes before any value is read, so a cut or altered file is reported as that and not as an
    // odd entry somewhere inside.
    auto end = checkEnd(text, error);
    if (!end) return std::nullopt;
    std::istringstream in(text.substr(0, *end));
    // Steps over the header, checked above, to keep lineNo in step with the text.
    std::getline(in, line);
    ++lineNo;
    bool haveScene = false, haveFrames = false;
    // Below every valid frame, so that a first change at frame 0 passes the test for rising
    // numbers.
    int64_t last = -1;
    int lastChangeLine = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) continue;
        std::istringstream ls(line);
        std::string word;
        ls >> word;
        if (word == "scene") {
            ls >> r.scene;
            if (r.scene.empty()) return fail("expected a scene name");
            haveScene = true;
        } else if (word == "seed") {
            std::string v;
            ls >> v;
            int64_t s = 0;
            if (!parseInt(v, 0, INT64_MAX, s)) return fail("expected a seed (whole number)");
            r.seed = uint64_t(s);
        } else if (word == "dt") {
            std::string v;
            ls >> v;
            if (!parseFloat(v, r.dt) || !(r.dt >= kReplayMinDt && r.dt <= kReplayMaxDt))
                return fail("expected a frame length from 0.001 to 0.1 seconds");
        } else if (word == "frames") {
            std::string v;
            ls >> v;
            if (!parseInt(v, 1, kReplayMaxFrames, r.frames))
                return fail("expected a frame count from 1 to " + std::to_string(kReplayMaxFrames));
            haveFrames = true;
        } else if (word == "content") {
            ls >> r.content;
            if (r.content.empty() || r.content.size() > 64 ||
                r.content.find_first_not_of("0123456789abcdef") != std::string::npos)
                return fail("expected a content hash (hex digits)");
        } else if (word == "held") {
            if (r.held) return fail("a second held line");
            if (!r.changes.empty()) return fail("the held line comes before the frames");
            InputState s;
            if (std::string why = readState(ls, s); !why.empty()) return fail(why);
            r.held = std::move(s);
        } else if (word == "f") {
            std::string fs;
            ls >> fs;
            int64_t f = 0;
            // Replay::at() searches the changes on the strength of this order, and the refusal of
            // equal numbers gives a frame one state at most.
            if (!parseInt(fs, 0, kReplayMaxFrames - 1, f) || f <= last)
                return fail("expected an increasing frame number");
            // Possible only when the frames line has been read already; if it follows the changes,
            // the test after the loop does this work.
            if (haveFrames && f >= r.frames)
                return fail("expected a frame before the last (the replay has " + std::to_string(r.frames) +
                            " frames)");
            lastChangeLine = lineNo;
            last = f;
            InputState s;
            if (std::string why = readState(ls, s); !why.empty()) return fail(why);
            r.changes.push_back({f, std::move(s)});
        } else {
            return fail("unknown entry \"" + word + "\"");
        }
    }
    // Scene and frames are the entries that must be there; a replay without the others keeps the
    // values Replay starts with.
    if (!haveScene) return fail("no scene line");
    if (!haveFrames) return fail("no frames line");
    // Testing the last change is enough because the numbers rise. With 100 frames, 99 is the
    // highest allowed. lineNo goes back to that change's line, so the message does not point at
    // the end of the text.
    if (last >= r.frames) {
        lineNo = lastChangeLine;
        return fail("expected a frame before the last (the replay has " + std::to_string(r.frames) + " frames)");
    }
    return r;
}

}  // namespace rv

namespace rv {

// Reasons start with the file's name, a colon and a blank; OwnGhosts::forCurrentScene() cuts off
// exactly that much, so the two have to change together.
std::optional<Replay> readReplayFile(const std::string& file, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Replay> {
        if (error) *error = file + ": " + why;
        return std::nullopt;
    };
    // O_NONBLOCK: a FIFO given as the replay does not wait for a writer; it is refused below.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
    struct stat st;
    // Asks about the open descriptor and not the path, so the answer is for the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // Has to precede the reserve(), which would otherwise ask for as much memory as the file
    // claims to need.
    if (st.st_size > kReplayMaxBytes) {
        ::close(fd);
        return fail("size: " + std::to_string((long long)st.st_size) + " bytes, more than a replay may have (" +
                    std::to_string(kReplayMaxBytes) + ")");
    }
    std::string text;
    text.reserve(size_t(st.st_size));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() may change errno, so the read's own error is put aside first.
            int e = errno;
            ::close(fd);
            return fail(std::string("cannot read: ") + std::strerror(e));
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        // Tested after each piece, so the text outgrows the limit by no more than one buffer.
        if ((int64_t)text.size() > kReplayMaxBytes) {  // it grew while being read
            ::close(fd);
            return fail("size: more than a replay may have (" + std::to_string(kReplayMaxBytes) + " bytes)");
        }
    }
    ::close(fd);
    std::string why;
    auto r = parseReplay(text, &why);
    if (!r) return fail(why);
    return r;
}

}  // namespace rv
