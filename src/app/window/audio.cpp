#include "app/window/audio.h"

#include <SDL2/SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace rv {

bool hasSoundCard() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/snd", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("pcmC") && name.ends_with("p")) return true;  // a playback device
    }
    return false;
#else
    return true;  // elsewhere (the browser's Web Audio, say) SDL's own choice is the right one
#endif
}

SdlSound::SdlSound(bool mute) {
    if (mute) {
        note_ = "muted";
        return;
    }
    // Without a sound card SDL's ALSA and sndio drivers still try, and the sound library fills
    // stderr with a page of complaints; then only a sound server can play, so only those are
    // tried. A driver named in SDL_AUDIODRIVER always wins.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    const bool serversOnly = !(chosen && *chosen) && !hasSoundCard();
    if (serversOnly) SDL_SetHint(SDL_HINT_AUDIODRIVER, "pipewire,pulseaudio");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        note_ = serversOnly ? "no sound card or sound server" : SDL_GetError();
        return;
    }
    initialised_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;  // what every Web Audio and ALSA path takes
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlSound::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        note_ = SDL_GetError();
        return;
    }
    mixer_ = std::make_unique<Mixer>(have.freq > 0 ? have.freq : 48000);
    mixer_->setSettings(settings_);
    // Room for the largest buffer the device may ask for, so the callback never allocates.
    mix_.assign(size_t(std::max<int>(have.samples, 4096)) * 2, 0.0f);
    SDL_PauseAudioDevice(device_, 0);
}

SdlSound::~SdlSound() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSound::callback(void* self, uint8_t* stream, int len) {
    auto* s = static_cast<SdlSound*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    int frames = len / 4;
    while (frames > 0) {
        const int n = std::min(frames, int(s->mix_.size() / 2));
        if (n <= 0) {
            std::memset(out, 0, size_t(frames) * 4);
            return;
        }
        s->mixer_->render(s->mix_.data(), n);
        for (size_t i = 0; i < size_t(n) * 2; ++i)
            out[i] = int16_t(std::lround(s->mix_[i] * 32767.0f));
        out += size_t(n) * 2;
        frames -= n;
    }
}

void SdlSound::playOneShot(const AudioRef& clip, float volume, double gameTime) {
    Sound::playOneShot(clip, volume, gameTime);
    if (!clip || !mixer_ || clip->samples.empty()) return;
    mixer_->start({newVoiceId(), VoiceKind::clip, 1, volume, 0, 0}, clip);
}

void SdlSound::setVoices(std::span<const VoiceParams> voices) {
    if (mixer_) mixer_->setVoices(voices);
}

bool SdlSound::startVoice(const VoiceParams& voice) {
    return mixer_ && mixer_->start(voice);
}

void SdlSound::setSettings(const SoundSettings& s) {
    Sound::setSettings(s);
    if (mixer_) mixer_->setSettings(s);
}

void SdlSound::vibrate(int milliseconds) {
#if defined(__EMSCRIPTEN__)
    // Phones' browsers buzz where they offer it; elsewhere (and on desktops) nothing happens.
    EM_ASM(
        {
            if (typeof navigator !== 'undefined' && navigator.vibrate) navigator.vibrate($0);
        },
        std::clamp(milliseconds, 0, 200));
#else
    (void)milliseconds;
#endif
}

}  // namespace rv
