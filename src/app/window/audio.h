#pragma once
// One-shot sounds through an SDL2 audio device: each playOneShot starts a voice that the device
// callback mixes in until the clip ends. Muted (or with no device) it only records, like the
// headless sound.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"

namespace rv {

struct Voice {
    AudioRef clip;
    double position = 0;  // in the clip's frames
    float volume = 1;
};

// Mixes the voices into `frames` interleaved stereo 16-bit frames at `outputRate`, resampling
// linearly, and drops the voices that have ended. Mono clips play on both sides; clips with more
// than two channels play their first two.
void mixVoices(std::vector<Voice>& voices, int16_t* out, int frames, int outputRate);

// Whether the machine has an ALSA playback device (/dev/snd/pcmC*p).
bool hasSoundCard();

class SdlSound : public Sound {
  public:
    // Opens the default output device unless muted; without a device it stays silent and says
    // why in `note`.
    explicit SdlSound(bool mute);
    ~SdlSound() override;
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    void playOneShot(const AudioRef& clip, float volume, double gameTime) override;
    bool open() const { return device_ != 0; }
    const std::string& note() const { return note_; }
    static constexpr size_t kMaxVoices = 32;

  private:
    static void callback(void* self, uint8_t* stream, int len);
    uint32_t device_ = 0;
    int rate_ = 48000;
    std::vector<Voice> voices_;  // touched under the device lock only
    std::string note_;
    bool initialised_ = false;
};

}  // namespace rv
