#pragma once
// Puts a car back on the road when it can no longer carry on by itself: upside down (or on its
// side), fallen well below the road near it, or making no headway for a while off the asphalt.
// The car goes onto the right-hand lane of the nearest live tile, facing along the road, at
// rest, behind a short fade on the player's screen; a traffic car may be removed instead.
// Each rescue adds one to "<reportAs>.rescues" and reports an event with detail "rescue", so
// counters of distance and speed can leave the jump out.
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/resources.h"

namespace rv {

class carRescue : public Component {
  public:
    // Settings.
    float tippedFor = 1.5f;    // s with the car's up more than 70° off vertical, 0.1..60
    float fallBelow = 8;       // m below the road's height at the nearest point of it, above 0
    float stuckFor = 4;        // s off the asphalt without `headway` metres of progress; 0: never
    float headway = 3;         // m the car must get away from where it was
    float offRoad = 4.5f;      // m from the centre line beyond which a car is off the asphalt
    float strayBeyond = 60;    // m from the centre line at which a car counts as lost
    float fadeFor = 0.35f;     // s to black before the jump, and the same back; 0 for none
    bool removeInstead = false;          // traffic: remove the car rather than put it back
    std::string reportAs = "player";     // counter prefix: "player" or "traffic"

    void onStart() override;
    void onFrame() override;
    void onGui() override;

    // The road near a point: a tile's centre line, from the lane markers and end markers.
    struct RoadNear {
        bool found = false;
        GameObject* tile = nullptr;
        Vec3 point{};   // nearest point of the centre line (its height included)
        Vec3 dir{0, 0, 1};  // flat direction of travel there
        float lateral = 0;  // flat metres from the centre line
    };
    // `hint`, when given, speeds up repeated looks from nearby points: pass the same one each
    // time (start it at 0). The answer is the same with or without it.
    static RoadNear nearestRoad(const Scene& scene, Vec3 at, size_t* hint = nullptr);

    // Why the last rescue happened ("tipped", "fell", "stuck", "strayed"), empty before the first.
    const std::string& lastReason() const { return lastReason_; }
    int rescues() const { return rescues_; }
    // True from the moment a rescue is decided until the fade back has ended.
    bool rescuing() const { return phase_ != Phase::Watching; }

  private:
    enum class Phase { Watching, FadingOut, FadingIn };
    // The centre line of the live tiles, kept once per scene for every car's rescue.
    class Road;
    // nearestRoad for this car's own scene, every frame, from the scene's kept road: the same
    // answer.
    RoadNear nearestRoadKept(Vec3 at);
    void putBack();
    GameObject* tileBeforeUnreachedFinish(GameObject& tile) const;

    Phase phase_ = Phase::Watching;
    float phaseTime_ = 0;
    float tipped_ = 0;
    float stuck_ = 0;
    Vec3 stuckFrom_{};
    std::string reason_, lastReason_;
    int rescues_ = 0;
    float alpha_ = 0;
    TextureRef fade_;
    size_t nearHint_ = 0;
};

}  // namespace rv
