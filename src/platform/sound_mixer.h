#pragma once
// The engine's one sound mixer: a fixed set of voices synthesised (engine notes, tyre squeal,
// rumble, wind, impacts) or played from clips, mixed to interleaved stereo floats.
//
// Two threads meet here. The game thread says once a frame which continuous voices it hears
// (setVoices) and starts one-shots (start); the audio thread renders. Neither waits for the
// other: the continuous set goes through a triple buffer (the renderer always takes the newest
// whole set), one-shots through a bounded single-producer, single-consumer queue, and the volume
// settings through atomics. Rendering allocates nothing.
//
// Every change of loudness, pan or pitch is ramped across the buffer it arrives in, and voices
// start from silence and fade to it, so nothing clicks. At most kVoices play at once: when more
// are asked for, the quietest give way (fading out) to louder ones.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"

namespace rv {

class Prefs;

// What a voice is. Engine and traffic notes play on the engine bus, the rest on the effects bus.
enum class VoiceKind : uint8_t { engine, traffic, squeal, rumble, wind, impact, clip };
constexpr int kVoiceKinds = 7;
std::string_view voiceKindName(VoiceKind k);
constexpr bool onEngineBus(VoiceKind k) {
    return k == VoiceKind::engine || k == VoiceKind::traffic;
}

// How a voice should sound now. Continuous voices (engine, tyres, wind) are sent every frame under
// an id that stays the same for as long as the sound goes on; a voice left out of a frame fades
// out. One-shots (impact, clip) are started once and play to their end.
struct VoiceParams {
    uint32_t id = 0;  // nonzero, unique among the voices playing
    VoiceKind kind = VoiceKind::engine;
    float pitch = 0;  // Hz: an engine's firing rate, the squeal's tone, an impact's thump,
                      // the rumble's bump rate; a clip's playback-rate factor (1: as recorded)
    float gain = 0;   // 0..1, after distance
    float pan = 0;    // -1 left .. 1 right
    float tone = 0;   // 0..1, colour of the kind: engine load, wind speed, impact hardness
};

// The player's volume settings, kept in the preferences.
struct SoundSettings {
    float master = 0.8f;   // 0..1
    float engine = 1.0f;   // 0..1, engine and traffic notes
    float effects = 1.0f;  // 0..1, tyres, wind, impacts, clips
    bool mute = false;

    // Preference keys, values in percent (mute 0 or 1).
    static constexpr const char* kMasterKey = "SoundMaster";
    static constexpr const char* kEngineKey = "SoundEngine";
    static constexpr const char* kEffectsKey = "SoundEffects";
    static constexpr const char* kMuteKey = "SoundMute";
    // Missing keys keep the defaults; values out of 0..100 are clamped.
    static SoundSettings load(const Prefs& prefs);
    // All four in one write.
    void save(Prefs& prefs) const;
    bool operator==(const SoundSettings&) const = default;
};

class Mixer {
  public:
    static constexpr int kVoices = 16;      // heard at once
    static constexpr int kRequested = 32;   // continuous voices one frame may ask for
    static constexpr int kStartQueue = 32;  // one-shots waiting for the renderer

    explicit Mixer(int sampleRate = 48000);
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    int sampleRate() const { return rate_; }

    // ---- game thread ----
    // The continuous voices heard from now on (the first kRequested; ids of 0 are skipped).
    void setVoices(std::span<const VoiceParams> voices);
    // Starts a one-shot; a clip voice plays `clip`. False when the queue is full (the sound is
    // dropped) or there is nothing to play.
    bool start(const VoiceParams& voice, AudioRef clip = nullptr);
    void setSettings(const SoundSettings& s);
    SoundSettings settings() const;

    // ---- audio thread ----
    // Writes `frames` interleaved stereo frames into `out`, each sample in -1..1.
    void render(float* out, int frames);
    // Voices sounding after the last render (for tests and the benchmark).
    int activeVoices() const;

  private:
    struct Voice {
        bool active = false, oneShot = false, releasing = false;
        VoiceParams want{};
        float gain = 0, pan = 0, pitch = 0, tone = 0;
        float phase = 0, phase2 = 0, lfo = 0;
        float low1 = 0, low2 = 0, env = 1;
        uint32_t noise = 1;
        double clipPos = 0;
        AudioRef clip;
    };
    struct Snapshot {
        std::array<VoiceParams, kRequested> voices{};
        int count = 0;
    };
    struct Start {
        VoiceParams voice;
        AudioRef clip;
    };

    void takeRequests();
    void place(const VoiceParams& p, AudioRef clip, bool oneShot);
    float busGain(VoiceKind k) const;
    void renderVoice(Voice& v, float* out, int frames, float busTo);

    int rate_;
    float inverseRate_;
    // Triple buffer: the writer fills buffers_[back_] and swaps it with the middle; the reader
    // swaps the middle with its front when the middle holds a set it has not seen.
    std::array<Snapshot, 3> buffers_{};
    std::atomic<uint8_t> middle_{1};
    uint8_t back_ = 0, front_ = 2;
    static constexpr uint8_t kFresh = 4;
    // One-shot queue: the game thread writes at head_, the renderer reads at tail_.
    std::array<Start, kStartQueue> starts_{};
    std::atomic<uint32_t> head_{0}, tail_{0};
    std::atomic<float> master_{0.8f}, engineBus_{1}, effectsBus_{1};
    std::atomic<bool> mute_{false};

    // Renderer's own.
    std::array<Voice, kVoices> voices_{};
    float busNow_[2] = {0, 0};  // engine, effects: what the last buffer ended at
    bool primed_ = false;
    uint32_t seed_ = 0x9e3779b9u;
    std::atomic<int> active_{0};
};

// Mono 16-bit PCM WAV bytes of `samples` (each in -1..1) at `rate`.
std::vector<uint8_t> encodeWav(std::span<const float> samples, int rate);
}  // namespace rv
