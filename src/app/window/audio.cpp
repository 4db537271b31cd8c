#include "app/window/audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace rv {

void mixVoices(std::vector<Voice>& voices, int16_t* out, int frames, int outputRate) {
    if (frames <= 0) return;
    // Kept between calls so the audio thread does not allocate on every buffer.
    thread_local std::vector<float> acc;
    acc.assign(size_t(frames) * 2, 0.0f);
    for (Voice& v : voices) {
        const AudioClip* c = v.clip.get();
        if (!c || c->channels <= 0 || c->sampleRate <= 0 || outputRate <= 0) {
            v.clip.reset();
            continue;
        }
        const size_t ch = size_t(c->channels);
        const size_t length = c->samples.size() / ch;  // whole frames only
        const double step = double(c->sampleRate) / double(outputRate);
        float gain = std::isfinite(v.volume) ? std::clamp(v.volume, 0.0f, 1.0f) : 0.0f;
        auto sample = [&](size_t frame, size_t channel) {
            return float(c->samples[frame * ch + channel]);
        };
        for (int i = 0; i < frames; ++i) {
            if (!(v.position >= 0) || v.position >= double(length)) {
                v.clip.reset();
                break;
            }
            size_t f0 = size_t(v.position);
            size_t f1 = f0 + 1 < length ? f0 + 1 : f0;
            float t = float(v.position - double(f0));
            float l = sample(f0, 0) + (sample(f1, 0) - sample(f0, 0)) * t;
            float r = l;
            if (ch >= 2) r = sample(f0, 1) + (sample(f1, 1) - sample(f0, 1)) * t;
            acc[size_t(i) * 2] += l * gain;
            acc[size_t(i) * 2 + 1] += r * gain;
            v.position += step;
        }
        if (v.clip && v.position >= double(length)) v.clip.reset();
    }
    std::erase_if(voices, [](const Voice& v) { return !v.clip; });
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = int16_t(std::clamp(acc[i], -32768.0f, 32767.0f));
}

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
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlSound::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        note_ = SDL_GetError();
        return;
    }
    rate_ = have.freq > 0 ? have.freq : 48000;
    SDL_PauseAudioDevice(device_, 0);
}

SdlSound::~SdlSound() {
    if (device_) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSound::callback(void* self, uint8_t* stream, int len) {
    auto* s = static_cast<SdlSound*>(self);
    // SDL holds the device lock while it calls us.
    mixVoices(s->voices_, reinterpret_cast<int16_t*>(stream), len / 4, s->rate_);
}

void SdlSound::playOneShot(const AudioRef& clip, float volume, double gameTime) {
    Sound::playOneShot(clip, volume, gameTime);
    if (!clip || !device_ || clip->samples.empty()) return;
    SDL_LockAudioDevice(device_);
    // A burst of sounds must not grow without bound: the oldest voice gives way.
    if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
    voices_.push_back({clip, 0.0, volume});
    SDL_UnlockAudioDevice(device_);
}

}  // namespace rv
