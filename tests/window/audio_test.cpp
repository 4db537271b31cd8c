// The sound device: bursts of clips and voices through a real callback thread, and muted play.
// What the mixer itself does is tested in tests/platform/sound_mixer_test.cpp.
#include "app/window/audio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rv {
namespace {

// The samples are interleaved by channel and nothing is checked here, so a rate of 0 or an
// incomplete last frame reaches the mixer as given. The test of lying clips depends on that.
AudioRef clip(int rate, int channels, std::vector<int16_t> samples) {
    auto c = std::make_shared<AudioClip>();
    c->name = "test";
    c->sampleRate = rate;
    c->channels = channels;
    c->samples = std::move(samples);
    return c;
}

TEST(SoundDevice, TakesBurstsOfSoundsAndVoicesAndClosesCleanly) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // a real callback thread, no speakers
    SdlSound s(false);
    ASSERT_TRUE(s.open()) << s.note();  // SDL's dummy driver is always there
    std::vector<int16_t> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.05));
    auto c = clip(22050, 1, tone);
    for (int i = 0; i < 100; ++i) {
        s.playOneShot(c, 0.5f, i * 0.01);
        // The game's side of a frame: continuous voices and an impact, while the device plays.
        VoiceParams engine{1, VoiceKind::engine, 40.0f + float(i), 0.5f, 0, 0.5f};
        s.setVoices({&engine, 1});
        s.startVoice({uint32_t(1000 + i), VoiceKind::impact, 80, 0.3f, 0.5f, 0.5f});
        if (i % 10 == 0) s.setSettings({0.5f, 1, float(i % 20) / 20.0f, i % 30 == 0});
    }
    EXPECT_EQ(s.played().size(), 100u);
}

TEST(SoundDevice, MutedSoundStillRecordsWhatWasPlayed) {
    SdlSound s(true);
    EXPECT_FALSE(s.open());
    s.playOneShot(clip(48000, 1, {1}), 0.7f, 2.5);
    s.playOneShot(nullptr, 1, 3);
    ASSERT_EQ(s.played().size(), 1u);
    EXPECT_EQ(s.played()[0].clip, "test");
    EXPECT_EQ(s.played()[0].volume, 0.7f);
}

}  // namespace
}  // namespace rv
