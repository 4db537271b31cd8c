#pragma once
// The drives of a run, one per scene load in which the player's car was followed: what each one
// did on its own (its outcome, time, distance, top speed, tiles, traffic, rescues), so a run that
// goes menu -> countdown -> drive again -> a track reports every drive with its own figures, and
// the run's totals are sums over them rather than a mix of one drive's and the whole run's.
//
// The log hangs on the engine's scene-change hooks (keeping whatever hooks were there), so a
// drive's counters stop at the last frame of its scene, and measures the followed car after
// every frame the way the runner always has: a frame in which the car was put back on the road
// adds no distance and no speed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/registry.h"

namespace rv {

class Engine;
class GameObject;

// The newest live car the run report follows as the player's (its track id in `id`), or null.
GameObject* followedPlayer(Engine& e, uint64_t* id);
// A figure as JSON: whole numbers as integers, so counts print without a fraction.
json figureJson(double v);

struct Drive {
    std::string scene;
    uint64_t seed = 0;
    double startTime = 0;  // game seconds at the scene load
    std::optional<std::string> outcome;  // the first outcome declared in the drive
    double outcomeTime = 0;              // its game time
    bool won = false;                    // it is the scene's winning outcome
    // The mode's own time for the drive (the lap, the countdown's clock) when it measured one,
    // else the seconds from the drive's start to its outcome or, with none, to its end.
    double time = 0;
    double distance = 0;  // metres the car moved, rescues left out
    double topSpeedKmh = 0;
    double tilesBuilt = 0, trafficSpawned = 0, rescues = 0;
};

class DriveLog {
  public:
    // Hooks onto the engine's scene changes; call before the first scene loads.
    void attach(Engine& engine);
    // After every frame.
    void afterFrame(Engine& engine);
    // At the end of the run: closes the drive under way.
    void finish(Engine& engine);

    // Closed drives, in order; only loads in which a player's car was followed.
    const std::vector<Drive>& drives() const { return drives_; }
    Drive totals() const;  // sums (the top speed: the highest); scene and outcome left empty

    static json toJson(const Drive& d);

  private:
    void open(Engine& engine);
    void close(Engine& engine);
    void measure(Engine& engine);

    std::vector<Drive> drives_;
    std::optional<Drive> current_;
    bool driven_ = false;  // a player's car was seen in the current drive
    size_t outcomesAtStart_ = 0, load_ = 0;
    double tilesAtStart_ = 0, trafficAtStart_ = 0, rescuesAtStart_ = 0;
    uint64_t playerTrack_ = 0;
    std::optional<Vec3> lastPlayer_;
    double rescuesSeen_ = 0;
};

}  // namespace rv
