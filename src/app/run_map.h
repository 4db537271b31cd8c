#pragma once
// The picture of a headless run, drawn from what the run report follows: the road from above
// (asphalt grey, shoulders green, dressing dimmed), the player's path coloured by speed, traffic
// trails, finish rings, track props, the start and where the run ended.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/math.h"

namespace rv {

class Engine;

class RunMap {
  public:
    // Called after every frame of the run.
    void sample(Engine& e, int64_t frame);
    bool write(const std::string& file, std::string* err) const;

  private:
    struct Tri {
        Vec3 a, b, c;
        int kind;  // 0 asphalt, 1 grass shoulders, 2 dressing
        Color color;
    };
    std::vector<Tri> road_;
    struct PathPoint {
        Vec3 at;
        float kmh;
        bool joined;  // false where a new car (a new scene) starts: no line to it
    };
    std::vector<PathPoint> path_;
    std::vector<Vec3> traffic_, finishes_;
    std::vector<Vec3> props_;  // track-level props (trigger zones, rotating obstacles): pink dots
    std::optional<Vec3> end_;
    uint64_t seenTrack_ = 0;    // tracks up to this id have been drawn
    uint64_t playerTrack_ = 0;  // the car the path follows now
};

}  // namespace rv
