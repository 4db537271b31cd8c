#include "platform/sound_mixer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/services.h"

namespace rv {

std::string_view voiceKindName(VoiceKind k) {
    switch (k) {
        case VoiceKind::engine: return "engine";
        case VoiceKind::traffic: return "traffic";
        case VoiceKind::squeal: return "squeal";
        case VoiceKind::rumble: return "rumble";
        case VoiceKind::wind: return "wind";
        case VoiceKind::impact: return "impact";
        case VoiceKind::clip: return "clip";
    }
    return "?";
}

// ---- settings -----------------------------------------------------------------------------

SoundSettings SoundSettings::load(const Prefs& prefs) {
    SoundSettings s;
    auto percent = [&](const char* key, float fallback) {
        int v = prefs.getInt(key, int(std::lround(fallback * 100)));
        return float(std::clamp(v, 0, 100)) / 100.0f;
    };
    s.master = percent(kMasterKey, s.master);
    s.engine = percent(kEngineKey, s.engine);
    s.effects = percent(kEffectsKey, s.effects);
    s.mute = prefs.getInt(kMuteKey, 0) != 0;
    return s;
}

void SoundSettings::save(Prefs& prefs) const {
    auto percent = [](float v) { return std::isfinite(v) ? int(std::lround(std::clamp(v, 0.0f, 1.0f) * 100)) : 0; };
    prefs.setInts({{kMasterKey, percent(master)},
                   {kEngineKey, percent(engine)},
                   {kEffectsKey, percent(effects)},
                   {kMuteKey, mute ? 1 : 0}});
}

// ---- synthesis helpers --------------------------------------------------------------------

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr int kSineSize = 1024;

struct SineTable {
    float v[kSineSize + 1];
    SineTable() {
        for (int i = 0; i <= kSineSize; ++i) v[i] = float(std::sin(double(i) * 6.283185307179586 / kSineSize));
    }
};
const SineTable& sines() {
    static const SineTable t;
    return t;
}

// sin(2π·phase) for a phase in [0, 1).
inline float sine(const SineTable& t, float phase) {
    float x = phase * float(kSineSize);
    int i = int(x);
    i = std::clamp(i, 0, kSineSize - 1);
    float f = x - float(i);
    return t.v[i] + (t.v[i + 1] - t.v[i]) * f;
}

inline float wrap(float phase) {
    phase -= float(int(phase));
    return phase < 0 ? phase + 1 : phase;
}

// White noise in -1..1.
inline float noise(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return float(int32_t(s)) * (1.0f / 2147483648.0f);
}

// One-pole low-pass coefficient for a cut-off in Hz.
inline float lowPass(float hz, float inverseRate) {
    return 1.0f - std::exp(-kTwoPi * std::max(hz, 1.0f) * inverseRate);
}

inline float clean(float v, float lo, float hi, float fallback = 0) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

// ---- the mixer ----------------------------------------------------------------------------

Mixer::Mixer(int sampleRate)
    : rate_(sampleRate > 0 ? sampleRate : 48000), inverseRate_(1.0f / float(rate_)) {
    sines();  // made here rather than on the audio thread
}

void Mixer::setVoices(std::span<const VoiceParams> voices) {
    Snapshot& s = buffers_[back_];
    s.count = 0;
    for (const VoiceParams& v : voices) {
        if (s.count == kRequested) break;
        if (v.id == 0) continue;
        s.voices[size_t(s.count++)] = v;
    }
    back_ = middle_.exchange(uint8_t(back_ | kFresh), std::memory_order_acq_rel) & 3;
}

bool Mixer::start(const VoiceParams& voice, AudioRef clip) {
    if (voice.id == 0 || (voice.kind == VoiceKind::clip && !clip)) return false;
    const uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kStartQueue) return false;
    Start& s = starts_[head % kStartQueue];
    s.voice = voice;
    s.clip = std::move(clip);
    head_.store(head + 1, std::memory_order_release);
    return true;
}

void Mixer::setSettings(const SoundSettings& s) {
    master_.store(clean(s.master, 0, 1), std::memory_order_relaxed);
    engineBus_.store(clean(s.engine, 0, 1), std::memory_order_relaxed);
    effectsBus_.store(clean(s.effects, 0, 1), std::memory_order_relaxed);
    mute_.store(s.mute, std::memory_order_relaxed);
}

SoundSettings Mixer::settings() const {
    return {master_.load(std::memory_order_relaxed), engineBus_.load(std::memory_order_relaxed),
            effectsBus_.load(std::memory_order_relaxed), mute_.load(std::memory_order_relaxed)};
}

int Mixer::activeVoices() const {
    return active_.load(std::memory_order_relaxed);
}

float Mixer::busGain(VoiceKind k) const {
    return onEngineBus(k) ? engineBus_.load(std::memory_order_relaxed) : effectsBus_.load(std::memory_order_relaxed);
}

// Puts a new voice into a free slot, or into the quietest one if it is quieter than this; that
// one fades out in this buffer and is taken over from the next (a one-shot that finds no room is
// dropped, a continuous voice asks again next frame).
void Mixer::place(const VoiceParams& p, AudioRef clip, bool oneShot) {
    const float loudness = clean(p.gain, 0, 1) * busGain(p.kind);
    Voice* quietest = nullptr;
    float quietestLoudness = loudness;
    for (Voice& v : voices_) {
        if (!v.active) {
            v = Voice{};
            v.active = true;
            v.oneShot = oneShot;
            v.want = p;
            v.pitch = clean(p.pitch, 0, 20000);
            v.pan = clean(p.pan, -1, 1);
            v.tone = clean(p.tone, 0, 1);
            // Continuous voices rise from silence; a one-shot starts as it was made (a clip as
            // recorded, an impact's own attack).
            v.gain = oneShot ? clean(p.gain, 0, 1) : 0.0f;
            v.clip = std::move(clip);
            seed_ = seed_ * 1664525u + 1013904223u;
            v.noise = seed_ | 1u;
            return;
        }
        if (v.releasing) continue;
        float l = clean(v.want.gain, 0, 1) * busGain(v.want.kind);
        if (l < quietestLoudness) {
            quietestLoudness = l;
            quietest = &v;
        }
    }
    if (quietest) quietest->releasing = true;
}

void Mixer::takeRequests() {
    if (middle_.load(std::memory_order_acquire) & kFresh)
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & 3;
    const Snapshot& s = buffers_[front_];
    // Continuous voices: follow their new settings, or fade when no longer asked for.
    for (Voice& v : voices_) {
        if (!v.active || v.oneShot) continue;
        bool found = false;
        for (int i = 0; i < s.count; ++i)
            if (s.voices[size_t(i)].id == v.want.id) {
                if (!v.releasing) v.want = s.voices[size_t(i)];
                found = true;
                break;
            }
        if (!found) v.releasing = true;
    }
    // One-shots first: they are short and cannot ask again.
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    const uint32_t head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
        Start& st = starts_[tail % kStartQueue];
        place(st.voice, std::move(st.clip), true);
        st.clip.reset();
    }
    tail_.store(tail, std::memory_order_release);
    // Continuous voices not playing yet, loudest first, so a free voice goes to the one that
    // matters most.
    std::array<int, kRequested> waiting;
    int n = 0;
    for (int i = 0; i < s.count; ++i) {
        const VoiceParams& p = s.voices[size_t(i)];
        bool playing = false;
        for (const Voice& v : voices_)
            if (v.active && !v.oneShot && v.want.id == p.id) {
                playing = true;
                break;
            }
        if (!playing) waiting[size_t(n++)] = i;
    }
    auto loudness = [&](int i) { return clean(s.voices[size_t(i)].gain, 0, 1) * busGain(s.voices[size_t(i)].kind); };
    std::stable_sort(waiting.begin(), waiting.begin() + n, [&](int a, int b) { return loudness(a) > loudness(b); });
    for (int k = 0; k < n; ++k) place(s.voices[size_t(waiting[size_t(k)])], nullptr, false);
}

void Mixer::render(float* out, int frames) {
    if (!out || frames <= 0) return;
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    takeRequests();
    const bool mute = mute_.load(std::memory_order_relaxed);
    const float master = mute ? 0.0f : master_.load(std::memory_order_relaxed);
    const float bus[2] = {master * engineBus_.load(std::memory_order_relaxed),
                          master * effectsBus_.load(std::memory_order_relaxed)};
    if (!primed_) {
        // The first buffer starts at the settings rather than ramping up to them.
        busNow_[0] = bus[0];
        busNow_[1] = bus[1];
        primed_ = true;
    }
    int active = 0;
    for (Voice& v : voices_) {
        if (!v.active) continue;
        renderVoice(v, out, frames, bus[onEngineBus(v.want.kind) ? 0 : 1]);
        if (v.active) ++active;
    }
    busNow_[0] = bus[0];
    busNow_[1] = bus[1];
    for (size_t i = 0; i < size_t(frames) * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    active_.store(active, std::memory_order_relaxed);
}

void Mixer::renderVoice(Voice& v, float* out, int frames, float busTo) {
    const SineTable& sin = sines();
    // Bus volumes ramp with the voice's own gain, so a moved slider does not click either.
    const float busFrom = busNow_[onEngineBus(v.want.kind) ? 0 : 1];

    // Where this buffer's ramps go.
    const float gainTo = v.releasing ? 0.0f : clean(v.want.gain, 0, 1);
    const float panTo = clean(v.want.pan, -1, 1);
    const float pitchTo = clean(v.want.pitch, 0, 20000);
    const float toneTo = clean(v.want.tone, 0, 1);
    const float inv = 1.0f / float(frames);
    const float gainStep = (gainTo - v.gain) * inv;
    const float pitchStep = (pitchTo - v.pitch) * inv, toneStep = (toneTo - v.tone) * inv;
    const float busStep = (busTo - busFrom) * inv;
    float gain = v.gain, pitch = v.pitch, tone = v.tone, busGain = busFrom;
    // Equal-power pan (a quarter turn from hard left to hard right, both sides at 1 in the
    // middle), worked out at the buffer's two ends and ramped between them.
    auto sides = [&](float p, float& l, float& r) {
        const float q = (p + 1) * 0.125f;
        l = sine(sin, wrap(q + 0.25f)) * 1.41421356f;
        r = sine(sin, q) * 1.41421356f;
    };
    float left, right, leftTo, rightTo;
    sides(v.pan, left, right);
    sides(panTo, leftTo, rightTo);
    const float leftStep = (leftTo - left) * inv, rightStep = (rightTo - right) * inv;
    const float ir = inverseRate_;

    // Filters that change slowly are set once a buffer.
    float a1 = 0, a2 = 0, decay = 1;
    switch (v.want.kind) {
        case VoiceKind::rumble: a1 = lowPass(140, ir); break;
        case VoiceKind::wind:
            a1 = lowPass(250 + 900 * toneTo, ir);
            a2 = lowPass(120, ir);
            break;
        case VoiceKind::squeal: a1 = lowPass(3000, ir); break;
        case VoiceKind::impact:
            a1 = lowPass(500 + 2500 * toneTo, ir);
            decay = std::exp(-ir / (0.03f + 0.12f * (1 - toneTo)));
            break;
        case VoiceKind::engine:
        case VoiceKind::traffic: a1 = lowPass(1800, ir); break;
        case VoiceKind::clip: break;
    }

    const AudioClip* clip = v.clip.get();
    size_t clipFrames = 0, ch = 1;
    double clipStep = 0;
    if (v.want.kind == VoiceKind::clip) {
        if (!clip || clip->channels <= 0 || clip->sampleRate <= 0) {
            v.active = false;
            v.clip.reset();
            return;
        }
        ch = size_t(clip->channels);
        clipFrames = clip->samples.size() / ch;
        clipStep = double(clip->sampleRate) / double(rate_) * double(pitchTo > 0 ? pitchTo : 1.0f);
    }

    for (int i = 0; i < frames; ++i) {
        // Each ramp reaches its target on the buffer's last sample.
        gain += gainStep;
        pitch += pitchStep;
        tone += toneStep;
        busGain += busStep;
        float s = 0, sr = 0;
        bool stereo = false;
        switch (v.want.kind) {
            case VoiceKind::engine:
            case VoiceKind::traffic: {
                // A firing note: the fundamental, two harmonics, and a puff of noise at each
                // firing that grows with load; traffic cars sound thinner.
                const float f = pitch * ir;
                v.phase = wrap(v.phase + f);
                const float p = v.phase;
                const float thin = v.want.kind == VoiceKind::traffic ? 0.6f : 1.0f;
                float x = 0.62f * sine(sin, p) + 0.28f * thin * sine(sin, wrap(2 * p)) +
                          0.14f * thin * sine(sin, wrap(3 * p));
                const float puff = (1 - p) * (1 - p);
                x += noise(v.noise) * puff * puff * (0.15f + 0.35f * tone) * thin;
                v.low1 += (x - v.low1) * a1;
                s = v.low1 * (0.7f + 0.3f * tone);
                break;
            }
            case VoiceKind::squeal: {
                // A tyre's whine: a wavering tone with a rough edge.
                v.lfo = wrap(v.lfo + 6.5f * ir);
                const float f = pitch * (1 + 0.025f * sine(sin, v.lfo)) * ir;
                v.phase = wrap(v.phase + f);
                v.phase2 = wrap(v.phase2 + f * 2.01f);
                float x = 0.6f * sine(sin, v.phase) + 0.22f * sine(sin, v.phase2) + 0.18f * noise(v.noise);
                v.low1 += (x - v.low1) * a1;
                s = v.low1;
                break;
            }
            case VoiceKind::rumble: {
                // Low noise shaken at the rate the tyres meet the bumps.
                v.phase = wrap(v.phase + pitch * ir);
                v.low1 += (noise(v.noise) - v.low1) * a1;
                s = v.low1 * 3.5f * (0.65f + 0.35f * sine(sin, v.phase));
                break;
            }
            case VoiceKind::wind: {
                // Band-limited noise, brighter with speed, with slow gusts.
                v.lfo = wrap(v.lfo + 0.37f * ir);
                const float n = noise(v.noise);
                v.low1 += (n - v.low1) * a1;
                v.low2 += (v.low1 - v.low2) * a2;
                s = (v.low1 - v.low2) * 2.2f * (0.8f + 0.2f * sine(sin, v.lfo));
                break;
            }
            case VoiceKind::impact: {
                // A crack of noise over a falling thump, dying away.
                v.phase = wrap(v.phase + pitch * (0.6f + 0.4f * v.env) * ir);
                v.low1 += (noise(v.noise) - v.low1) * a1;
                s = (0.7f * v.low1 * 1.8f + 0.6f * sine(sin, v.phase)) * v.env;
                v.env *= decay;
                break;
            }
            case VoiceKind::clip: {
                if (!(v.clipPos >= 0) || v.clipPos >= double(clipFrames)) break;
                size_t f0 = size_t(v.clipPos);
                size_t f1 = f0 + 1 < clipFrames ? f0 + 1 : f0;
                float t = float(v.clipPos - double(f0));
                auto at = [&](size_t frame, size_t c) { return float(clip->samples[frame * ch + c]) * (1.0f / 32768.0f); };
                s = at(f0, 0) + (at(f1, 0) - at(f0, 0)) * t;
                sr = ch >= 2 ? at(f0, 1) + (at(f1, 1) - at(f0, 1)) * t : s;
                stereo = true;
                v.clipPos += clipStep;
                break;
            }
        }
        // A clip keeps its own stereo picture; the pan then only tilts it.
        left += leftStep;
        right += rightStep;
        const float g = gain * busGain;
        out[size_t(i) * 2] += s * g * left;
        out[size_t(i) * 2 + 1] += (stereo ? sr : s) * g * right;
    }
    v.gain = gainTo;
    v.pan = panTo;
    v.pitch = pitchTo;
    v.tone = toneTo;

    bool done = false;
    if (v.releasing) done = true;  // faded to silence over this buffer
    if (v.want.kind == VoiceKind::impact && v.env < 1e-3f) done = true;  // 60 dB down
    if (v.want.kind == VoiceKind::clip && !(v.clipPos >= 0 && v.clipPos < double(clipFrames))) done = true;
    if (done) {
        v.active = false;
        v.clip.reset();
    }
}

// ---- files --------------------------------------------------------------------------------

std::vector<uint8_t> encodeWav(std::span<const float> samples, int rate) {
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(uint32_t(rate));
    put32(uint32_t(rate) * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (float s : samples) {
        float c = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        put16(uint16_t(int16_t(std::lround(c * 32767.0f))));
    }
    return b;
}

}  // namespace rv
