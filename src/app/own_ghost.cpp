/*
 * Stores the fastest won drive under a name built from scene and seed, and turns it back into a
 * track to race. keep() gets only the finished drive, so it relies on sceneStarted() having noted
 * at load whether the scene leaves the seed out of its name; forCurrentScene() asks the engine
 * directly. A stored replay is checked again when it is read, and one that fails costs a log line,
 * not the scene.
 */
#include "app/own_ghost.h"

#include <cmath>
#include <system_error>

#include "board/content_hash.h"
#include "modes/track_run.h"
#include "platform/engine.h"
#include "platform/output_file.h"

namespace rv {

namespace {

std::string timeKey(const std::string& name) { return "ghost." + name + ".timeMs"; }

}  // namespace

OwnGhosts::OwnGhosts(Engine& engine) : engine_(engine), folder_(engine.config().prefsFolder) {}

bool OwnGhosts::sameForEverySeed(const Engine& engine) {
    return engine.scene().findComponent<trackLap>() != nullptr;
}

std::string OwnGhosts::name(const std::string& scene, uint64_t seed, bool everySeed) {
    // The name becomes part of a file name and of a preferences key. With dots refused, no scene
    // name can pass for another's seeded one, such as "demo.seed-7".
    if (scene.empty() || scene.size() > 100 ||
        scene.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") !=
            std::string::npos)
        return "";
    return everySeed ? scene : scene + ".seed-" + std::to_string(seed);
}

std::filesystem::path OwnGhosts::file(const std::string& name) const {
    return folder_.empty() ? std::filesystem::path() : folder_ / "ghosts" / (name + ".replay");
}

void OwnGhosts::keep(const FinishedDrive& d) {
    // The upper bound keeps the milliseconds at 1e9 or less, which fits an int.
    if (!d.won || !(d.timeS > 0) || d.timeS > 1e6) return;
    auto seen = everySeed_.find(d.scene);
    const std::string n = name(d.scene, d.seed, seen != everySeed_.end() && seen->second);
    if (n.empty()) return;
    Prefs& prefs = engine_.services().prefs();
    const int ms = int(std::lround(d.timeS * 1000));
    const std::filesystem::path target = file(n);
    std::error_code ec;
    // A recorded time counts only while its replay is there: once the file is deleted, a slower
    // win is kept again.
    const bool kept = folder_.empty() ? memory_.count(n) > 0 : std::filesystem::is_regular_file(target, ec);
    if (kept && prefs.hasKey(timeKey(n)) && prefs.getInt(timeKey(n)) <= ms) return;
    const std::string bytes(d.replay.begin(), d.replay.end());
    if (folder_.empty()) {
        memory_[n] = bytes;
    } else {
        std::filesystem::create_directories(target.parent_path(), ec);
        if (OutputResult r = writeFileAtomically(target, bytes, 0600); !r) {
            engine_.log().error("your best drive is not kept as a ghost: " + r.message());
            // The time stays unwritten, so it cannot describe a drive that was not stored.
            return;
        }
    }
    prefs.setInt(timeKey(n), ms);
}

void OwnGhosts::sceneStarted() {
    if (!engine_.sceneLoads().empty()) everySeed_[engine_.sceneLoads().back().name] = sameForEverySeed(engine_);
}

std::optional<GhostTrack> OwnGhosts::forCurrentScene() {
    const Engine& e = engine_;
    if (e.sceneLoads().empty()) return std::nullopt;
    const Engine::SceneLoad& load = e.sceneLoads().back();
    const bool everySeed = sameForEverySeed(e);
    const std::string n = name(load.name, load.seed, everySeed);
    if (n.empty()) return std::nullopt;

    std::string why;
    std::optional<Replay> r;
    std::string where = n;
    if (folder_.empty()) {
        auto it = memory_.find(n);
        if (it == memory_.end()) return std::nullopt;
        r = parseReplay(it->second, &why);
    } else {
        const std::filesystem::path f = file(n);
        std::error_code ec;
        // symlink_status() does not follow links, so a dangling one goes on to the warning instead
        // of passing for no ghost.
        if (!std::filesystem::exists(std::filesystem::symlink_status(f, ec))) return std::nullopt;
        where = f.string();
        r = readReplayFile(where, &why);
        // Cuts the "file: " that readReplayFile() puts in front; min() keeps substr() from
        // throwing on a shorter text.
        if (!r) why = why.substr(std::min(why.size(), where.size() + 2));  // the name is said below
    }
    auto ignored = [&](const std::string& reason) -> std::optional<GhostTrack> {
        engine_.log().warn("your best drive's ghost " + where + " is ignored: " + reason);
        return std::nullopt;
    };
    if (!r) return ignored(why);
    if (r->scene != load.name) return ignored("it is a drive of " + r->scene);
    if (!everySeed && r->seed != load.seed) return ignored("it was driven on seed " + std::to_string(r->seed));
    // Checked before the content is hashed and the drive is turned into a track.
    if (r->frames > kMaxFrames) return ignored("it is longer than a kept drive may be");
    const auto content = board::contentHash(e.config().assets, load.name);
    if (!content || r->content != *content)
        return ignored("it was driven with other content (the scene or its templates changed since)");
    auto track = GhostTrack::fromReplay(*r, e.config().assets, &why);
    if (!track) return ignored(why);
    return track;
}

}  // namespace rv
