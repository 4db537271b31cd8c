#pragma once
// The game's sound through an SDL2 audio device (Web Audio in the browser): the device callback
// runs the engine's mixer, which the game feeds without locks. Muted (or with no device) it only
// records, like the headless sound.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/services.h"

namespace rv {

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
    void setVoices(std::span<const VoiceParams> voices) override;
    bool startVoice(const VoiceParams& voice) override;
    bool mixes() const override { return true; }
    void setSettings(const SoundSettings& s) override;
    void vibrate(int milliseconds) override;
    bool open() const { return device_ != 0; }
    const std::string& note() const { return note_; }

  private:
    static void callback(void* self, uint8_t* stream, int len);
    uint32_t device_ = 0;
    std::unique_ptr<Mixer> mixer_;  // made once the device's rate is known
    std::vector<float> mix_;        // the callback's buffer, sized when the device opens
    std::string note_;
    bool initialised_ = false;
};

}  // namespace rv
