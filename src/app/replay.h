#pragma once
// Recorded inputs of a headless run. A replay carries the scene, seed and frame length it was made
// with, and the input state of every frame on which it changed, so playing it back reproduces the
// run exactly.
//
//   rovantis-replay 1
//   scene demo_countDown
//   seed 7
//   dt 0.0166666675
//   frames 5400
//   f 0 keys=Up buttons=0 pointer=0,0
//   f 120 keys=Up,Left buttons=0 pointer=0,0
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"

namespace rv {

struct InputState {
    std::vector<Key> keys;  // held keys, in enum order
    int buttons = 0;        // bit per pointer button
    Vec2 pointer;
    bool operator==(const InputState&) const = default;
};

struct Replay {
    std::string scene;
    uint64_t seed = 0;
    float dt = 1.0f / 60.0f;
    int64_t frames = 0;
    std::vector<std::pair<int64_t, InputState>> changes;  // ascending frames

    // The state in force on a frame.
    InputState at(int64_t frame) const;
};

InputState captureInput(const Input& in);
void applyInput(Input& in, const InputState& s);

std::string formatReplay(const Replay& r);
// Nullopt with a message naming the line on anything malformed.
std::optional<Replay> parseReplay(const std::string& text, std::string* error);

}  // namespace rv
