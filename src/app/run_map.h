#pragma once
// The picture of a headless run, drawn from what the run report follows: the road from above
// (asphalt grey, shoulders green, dressing dimmed), the player's path coloured by speed on a fixed
// km/h scale with time ticks along it, traffic trails, finish rings, track props, the start, where the run
// ended and where the car was rescued; above it the outcome, below it a height profile of the
// drive and a legend.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/math.h"

namespace rv {

class Engine;

class RunMap {
  public:
    // The speed that takes the path's reddest colour: fixed, so two maps compare by eye.
    static constexpr float kTopKmh = 200;
    // A move between two frames longer than this is a jump (a rescue), not driving: no line is
    // drawn across it and it is not counted as distance.
    static constexpr float kJumpMetres = 2.5f;

    // Called after every frame of the run.
    void sample(Engine& e, int64_t frame);
    bool write(const std::string& file, std::string* err) const;

    struct Rescue {
        double time;             // game seconds, when it was reported
        Vec3 from;               // where the car was then
        std::optional<Vec3> to;  // where it was put back, when the jump was seen
        double driven;           // metres driven before it
    };
    const std::vector<Rescue>& rescues() const { return rescues_; }
    // Metres the followed car drove, jumps left out.
    double distanceDriven() const { return driven_; }

  private:
    // Where the car was when the first outcome came (its first path point from then on).
    std::optional<Vec3> outcomeAt() const;
    struct Tri {
        Vec3 a, b, c;
        int kind;  // 0 asphalt, 1 grass shoulders, 2 dressing
        Color color;
    };
    std::vector<Tri> road_;
    struct PathPoint {
        Vec3 at;
        float kmh;
        double time;    // game seconds
        double driven;  // metres driven up to here
        bool joined;    // false where a new car starts or after a jump: no line to it
    };
    std::vector<PathPoint> path_;
    std::vector<Vec3> traffic_, finishes_;
    std::vector<Rescue> rescues_;
    std::optional<Vec3> end_, lastPos_;
    std::vector<std::pair<std::string, double>> outcomes_;
    std::string scene_;
    uint64_t seed_ = 0;
    double driven_ = 0, gameDistance_ = -1;
    float topKmh_ = 0;
    bool jumped_ = false;  // since the last path point
    size_t eventsSeen_ = 0;
    std::vector<Vec3> props_;  // track-level props (trigger zones, rotating obstacles): pink dots
    uint64_t seenTrack_ = 0;    // tracks up to this id have been drawn
    uint64_t playerTrack_ = 0;  // the car the path follows now
};

}  // namespace rv
