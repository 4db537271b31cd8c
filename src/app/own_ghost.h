#pragma once
// The player's own best drives, raced as ghosts. A won drive of a track that is faster than the
// kept one (or the first) is kept as its replay, and so is one of the countdown for each seed (its
// road is the seed's); the next drive of that track, or of the countdown on that seed, races it.
//
// Kept in the preferences folder as ghosts/<scene>.replay for a track and
// ghosts/<scene>.seed-<N>.replay otherwise, each written atomically, with its time in the
// preferences as ghost.<scene>[.seed-<N>].timeMs; with the preferences in memory the ghosts stay
// in memory for the session. A ghost file that cannot be read, is damaged, is of another scene
// or seed, or was made with other content (the scene or templates changed since) is left alone
// and raced by no one, said in one log line.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/finished_drive.h"
#include "app/ghost.h"

namespace rv {

class Engine;

class OwnGhosts {
  public:
    // A kept drive may be up to this many frames long (30 minutes at 60 a second); a longer one
    // would stall the scene's start while it is played through.
    static constexpr int64_t kMaxFrames = 30 * 60 * 60;

    // Ghosts of `engine`'s session: files in its preferences folder, or memory without one.
    explicit OwnGhosts(Engine& engine);

    // A finished drive (a FinishedDriveListener): kept when won and faster than the kept one.
    void keep(const FinishedDrive& drive);
    // On every scene load: notes whether its drives are kept per seed.
    void sceneStarted();
    // The kept ghost for the scene under way, when it is a drive and one is kept.
    std::optional<GhostTrack> forCurrentScene();
    // Whether the scene's road is its own whatever the seed (a track) rather than the seed's.
    static bool sameForEverySeed(const Engine& engine);

    // "VrekLevel1" or "demo_countDown.seed-7"; empty for a scene name that is no plain file name.
    static std::string name(const std::string& scene, uint64_t seed, bool everySeed);
    std::filesystem::path file(const std::string& name) const;

  private:
    Engine& engine_;
    std::filesystem::path folder_;  // empty: in memory
    std::map<std::string, std::string> memory_;
    std::map<std::string, bool> everySeed_;  // per scene, as seen when it was loaded
};

}  // namespace rv
