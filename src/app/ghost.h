#pragma once
// A ghost: a recorded run shown as a see-through car beside the player's, which touches nothing.
// Its poses are worked out once, by playing the replay headless when the ghost is loaded, so the
// ghost is that run exactly (it crosses the line at the recorded time, to the frame); the live game
// then only places it by frame. The gap to the ghost (+ behind, - ahead, in seconds) compares the
// times at which the player and the ghost reached the same distance.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/replay.h"
#include "platform/component.h"
#include "platform/handle.h"
#include "platform/math.h"

namespace rv {

class Engine;
class GameObject;
class MeshRenderer;

struct GhostTrack {
    struct Pose {
        Vec3 position;
        Quat rotation;
    };
    std::string scene;
    uint64_t seed = 0;
    float dt = 1.0f / 60.0f;
    std::vector<Pose> poses;        // the player's car body after each frame of the first scene
    std::vector<float> distance;    // metres driven by then
    std::string outcome;            // the run's first outcome, "" when none
    double outcomeTime = 0;         // game seconds

    // Plays the replay headless; nullopt with `why` when its scene does not load or has no car.
    static std::optional<GhostTrack> fromReplay(const Replay& r, const std::filesystem::path& assets,
                                                std::string* why);
    // Reads a replay file and plays it; nullopt with `why` naming the file on any problem.
    static std::optional<GhostTrack> fromFile(const std::filesystem::path& file, const std::filesystem::path& assets,
                                              std::string* why);
    // Seconds into the scene at which the ghost had first driven `metres`; nullopt beyond its run.
    std::optional<double> timeAt(double metres) const;
};

// The gap as the label shows it: "+1.25 s" behind, "-0.40 s" ahead, and "0.00 s" for any gap
// that rounds to nothing (a tie is neither behind nor ahead).
std::string ghostGapText(double gap);
// The label's colour for that text: red behind, green ahead, white for a tie.
Color ghostGapColor(const std::string& text);

// How opaque the ghost is drawn, `metres` from the player's car (centre to centre): a ghost on
// top of the car (the same drive, as the autopilot's) is not drawn at all, and it comes in fully
// once the two bodies are clear of each other end to end. Drawing only: the ghost touches nothing.
float ghostAlphaAt(float metres);

// The line said at the start when a ghost given as `file` is not of the scene and seed being
// played (it is raced only if its own come up later, from the menu); "" when it is raced now.
// `anySeed`: the scene being played is a track, whose road is its own on every seed.
std::string ghostElsewhereNote(const std::string& file, const GhostTrack& ghost, const std::string& scene,
                               uint64_t seed, bool anySeed);

// The gap label: a small plate of its own at the top middle (under a track's lap panel), laid out
// on our 1280x720 reference, clear of the track's plates in the top corners and its messages at
// the bottom.
class ghostGap : public Component {
  public:
    void onGui() override;
    std::string text;  // ghostGapText; empty draws nothing
};

// The ghost in a live game: builds the see-through car when the track's scene starts with the
// ghost's seed, moves it each frame, and keeps the gap.
class GhostRunner {
  public:
    // Raced on its scene and seed; on a track (whose road is its own) whatever the seed, and with
    // `everySeed` on every seed of its scene.
    explicit GhostRunner(GhostTrack track, bool everySeed = false)
        : track_(std::move(track)), everySeed_(everySeed) {}
    // After every engine frame.
    void update(Engine& e);
    // Seconds behind the ghost (negative: ahead); nullopt while there is no comparison.
    std::optional<double> gap() const { return gap_; }
    const GhostTrack& track() const { return track_; }
    // The ghost car's root in the live scene, or null.
    GameObject* car() const;

  private:
    void build(Engine& e, GameObject& player);
    GhostTrack track_;
    bool everySeed_ = false;
    bool anySeedHere_ = false;  // the scene under way races the ghost whatever its seed
    Ref<GameObject> root_;
    Ref<ghostGap> label_;
    std::vector<Ref<MeshRenderer>> looks_;  // the ghost car's meshes, faded near the player's car
    size_t loads_ = size_t(-1);  // the scene load the ghost was built for
    double start_ = 0;           // game time that scene started at
    double driven_ = 0;          // the player's metres in this scene
    double rescuesSeen_ = 0;
    double reachedAt_ = 0;  // seconds into the scene at which the player first reached driven_
    std::optional<Vec3> last_;
    std::optional<double> gap_;
};

}  // namespace rv
