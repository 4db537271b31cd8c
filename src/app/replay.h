#pragma once
// Recorded inputs of a headless run. A replay carries the scene, seed and frame length it was made
// with, and the input state of every frame on which it changed, so playing it back reproduces the
// run exactly. Its last line holds a checksum of every byte before it, so a file that was cut
// short (even at a line end) or altered is refused instead of played with its last input held.
//
//   rovantis-replay 2
//   scene demo_countDown
//   seed 7
//   dt 0.0166666675
//   frames 5400
//   content 3f2a9c0d11e4b7a8
//   held keys=Up buttons=0 pointer=412,300
//   f 0 keys=Up buttons=0 pointer=0,0
//   f 120 keys=Up,Left buttons=0 pointer=0,0
//   f 300 keys=- buttons=0 pointer=0,0 axes=Horizontal:-0.25,Vertical:1
//   end 5f0c6a1d93b2e47a
//
// The end line is "end" and the 64-bit FNV-1a hash of all bytes before that line, as 16 lower-case
// hex digits; new header lines go before it and are covered like the rest.
//
// `content` names the scene and templates the run was made with (board/content_hash.h); a
// replay without it still plays, but a leaderboard refuses it.
//
// `axes`, when there, are axes set directly on that frame (the touch zones' steering and pedals),
// by name in name order, each -1 to 1.
//
// `held`, when there, is the input already held as the scene started (a drive begun with the gas
// down, or the button that opened it not yet let go): it is in place before the first frame, so
// it presses nothing of its own there, as in the session it was recorded in.
//
// A replay may ask for kReplayMinDt to kReplayMaxDt seconds a frame and 1 to kReplayMaxFrames
// frames, and changes only on frames it plays: a file cannot make a run that never ends. A file
// over kReplayMaxBytes is refused from its size, before it is read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"

namespace rv {

struct InputState {
    std::vector<Key> keys;  // held keys, in enum order
    int buttons = 0;        // bit per pointer button
    Vec2 pointer;
    std::vector<std::pair<std::string, float>> axes = {};  // set directly (touch zones), by name; -1..1
    bool operator==(const InputState&) const = default;
};

inline constexpr float kReplayMinDt = 0.001f;  // seconds a frame
inline constexpr float kReplayMaxDt = 0.1f;
inline constexpr int64_t kReplayMaxFrames = 10'000'000;  // about 46 hours at 60 frames a second
// About 15 hours of the autopilot's driving (74 KB for 2 minutes); the parsed changes take about
// three times the file's size in memory.
inline constexpr int64_t kReplayMaxBytes = 32 << 20;
inline constexpr size_t kReplayMaxAxes = 16;  // axes set directly on one frame

struct Replay {
    std::string scene;
    uint64_t seed = 0;
    float dt = 1.0f / 60.0f;
    int64_t frames = 0;
    std::string content;  // hex content hash; empty when unknown
    std::optional<InputState> held;  // held before the first frame; none: nothing held
    std::vector<std::pair<int64_t, InputState>> changes;  // ascending frames

    // The state in force on a frame.
    InputState at(int64_t frame) const;
};

// Plays a replay's changes frame after frame in one pass over them.
class ReplayCursor {
public:
    explicit ReplayCursor(const Replay& r) : replay_(&r) {}
    // The state in force on `frame`; frames are asked in ascending order.
    const InputState& at(int64_t frame);

private:
    const Replay* replay_;
    size_t next_ = 0;
    InputState current_;
};

InputState captureInput(const Input& in);
void applyInput(Input& in, const InputState& s);
// Before the first frame of a replay, on the input of the scene just loaded: what was held.
void startReplayInput(Input& in, const Replay& r);

std::string formatReplay(const Replay& r);
// Nullopt with a message naming the line on anything malformed, cut short or altered.
std::optional<Replay> parseReplay(const std::string& text, std::string* error);
// Reads and parses a replay file: only a regular file of at most kReplayMaxBytes. Nullopt with a
// message that starts with the file's name.
std::optional<Replay> readReplayFile(const std::string& file, std::string* error);
// The hash the end line carries: 64-bit FNV-1a.
uint64_t replayChecksum(std::string_view bytes);

}  // namespace rv
