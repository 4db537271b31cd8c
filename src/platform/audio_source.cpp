/*
 * Plays a component's clips through the sound service at a volume made from its own volume, the
 * call's scale and the mute flag.
 */
#include "platform/audio_source.h"

#include <cmath>

#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/run_report.h"
#include "platform/services.h"
#include "platform/time.h"

namespace rv {

void AudioSource::PlayOneShot(const AudioRef& c, float volumeScale) {
    if (!c) return;
    // A muted source still passes its clip on, at volume 0, and is counted in the report.
    float v = mute ? 0.0f : volume * volumeScale;
    // NaN or out-of-range scales from content must not reach the mixer.
    v = std::isfinite(v) ? math::clamp01(v) : 0.0f;
    services().sound().playOneShot(c, v, time().time);
    report().add("sound.clip");
}

RV_COMPONENT(AudioSource, t) {
    t.field("clip", &AudioSource::clip);
    t.field("volume", &AudioSource::volume);
    t.field("mute", &AudioSource::mute);
    t.op("PlayOneShot", static_cast<void (AudioSource::*)()>(&AudioSource::PlayOneShot));
    t.validate([](const AudioSource& a, const ReadCtx& ctx) {
        // Written as a negated range so that NaN fails as well.
        if (!(a.volume >= 0 && a.volume <= 1)) ctx.at("volume").fail("a volume of 0 to 1");
    });
}

}  // namespace rv
