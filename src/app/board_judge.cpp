/*
 * Decides whether a submitted replay may count, in two steps: a quick look at its text, and a full
 * headless replay that measures the result. Both steps are closures sharing one cache object,
 * which holds the content folder and the scene hashes. The look compares limits and content
 * without playing anything; the verification plays the run under a CPU budget and takes outcome,
 * time and distance from that, not from the submitter.
 */
#include "app/board_judge.h"

#include <time.h>

#include <map>
#include <memory>
#include <mutex>

#include "app/replay.h"
#include "app/replay_play.h"
#include "board/content_hash.h"
#include "platform/content.h"
#include "platform/printable.h"

namespace rv {

// Outcomes are compared as exact text, so "WIN !" needs its space; a reworded outcome in a scene
// must be changed here too.
const std::set<std::string>& winningOutcomes() {
    static const std::set<std::string> wins{"WIN !", "FINISH"};
    return wins;
}

namespace {

// CPU time of the calling thread only, so waiting and other processes do not use up a run's
// budget.
double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Printable ASCII plus tab, CR and LF; NUL and UTF-8 sequences fail. An empty string passes, so
// the caller tests for that itself.
bool isText(const std::string& s) {
    for (unsigned char c : s)
        if (c != '\n' && c != '\r' && c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
}

struct ContentHashes {
    std::filesystem::path assets;
    std::mutex m;
    std::map<std::string, std::optional<std::string>> hashes;  // by scene, read once

    std::optional<std::string> hash(const std::string& scene) {
        // Held while hashing too, so two requests for one scene do the work once. A missing hash
        // is cached as well: content changed on disk is not noticed by this judge.
        std::lock_guard lock(m);
        auto it = hashes.find(scene);
        if (it == hashes.end()) it = hashes.emplace(scene, board::contentHash(assets, scene)).first;
        return it->second;
    }
};

}  // namespace

board::Judge makeJudge(const std::filesystem::path& assets) {
    auto content = std::make_shared<ContentHashes>();
    content->assets = assets;
    board::Judge j;
    j.look = [content](const std::string& text, const board::Limits& lim) {
        board::Looked l;
        if (text.empty()) {
            l.reason = "the body is empty: send a replay file";
            return l;
        }
        if (!isText(text)) {
            l.reason = "the replay holds bytes that are not text";
            return l;
        }
        std::string err;
        auto r = parseReplay(text, &err);
        if (!r) {
            l.reason = "the replay cannot be read: " + err;
            return l;
        }
        // The limit itself is allowed: with 36000, a replay of 36000 frames passes and 36001 is
        // refused.
        if (r->frames > lim.frames) {
            l.reason = "the replay has " + std::to_string(r->frames) + " frames; at most " + std::to_string(lim.frames) +
                       " are taken";
            return l;
        }
        // An exact comparison without tolerance; a step merely close to 1/60 is refused.
        if (r->dt != 1.0f / 60.0f) {
            l.reason = "the replay must run at 60 frames a second";
            return l;
        }
        auto ours = content->hash(r->scene);
        if (!ours) {
            l.reason = "unknown scene \"" + printable(r->scene) + "\"";
            return l;
        }
        if (r->content.empty()) {
            l.reason = "other content: the replay names no content hash (record it with a game that does)";
            return l;
        }
        if (r->content != *ours) {
            l.reason = "other content: the replay was made with content " + r->content + ", this server has " +
                       *ours + " for " + r->scene;
            return l;
        }
        l.ok = true;
        l.scene = r->scene;
        l.content = r->content;
        l.seed = int64_t(r->seed);
        l.frames = r->frames;
        return l;
    };
    // Works from the text alone and parses it again. The frame limit and content hash are tested
    // only in the look above.
    j.verify = [content](const std::string& text, const board::Limits& lim) {
        board::Result res;
        std::string err;
        auto r = parseReplay(text, &err);
        if (!r) {
            res.reason = "the replay cannot be read: " + err;
            return res;
        }
        const double start = cpuNow();
        ReplayMeasure m;
        try {
            // Reads the clock only when n is a multiple of 64, about 560 times in 36000 frames.
            // Returning false stops the run; scene loading counts towards the budget.
            m = playReplay(*r, content->assets, [&](Engine&, int64_t n) {
                return (n & 63) != 0 || cpuNow() - start <= lim.cpuSeconds;
            });
        } catch (const ContentError& e) {
            res.reason = std::string("the scene does not load: ") + e.what();
            return res;
        }
        res.frames = m.frames;
        if (m.stopped) {
            res.reason = "verification took more than " + std::to_string(int(lim.cpuSeconds)) + " s of CPU; not counted";
            return res;
        }
        // Verified means the replay played through; ranked also needs a winning outcome. A lost
        // run is therefore verified, unranked and given a reason.
        res.verified = true;
        res.outcome = m.outcome;
        res.time = m.outcomeTime;
        res.distance = m.distance;
        res.topSpeed = m.topSpeedKmh;
        res.ranked = winningOutcomes().count(m.outcome) != 0;
        if (!res.ranked)
            res.reason = m.outcome.empty() ? "the run ended with no outcome: not on the leaderboard"
                                           : "the run ended \"" + m.outcome + "\", not with a finish: not on the leaderboard";
        return res;
    };
    return j;
}

}  // namespace rv
