// One-shot mixing: channels, resampling, volume, the end of a clip, and clips that lie.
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

// The output is always stereo, hence two samples per frame. The buffer starts at 12345 rather than
// 0, so a sample that mixVoices fails to write shows up as a wrong value instead of passing for
// silence. The voices are taken by reference because mixing moves them on and removes finished
// ones.
std::vector<int16_t> mix(std::vector<Voice>& voices, int frames, int rate = 48000) {
    std::vector<int16_t> out(size_t(frames) * 2, 12345);
    mixVoices(voices, out.data(), frames, rate);
    return out;
}

TEST(Mixer, MonoPlaysOnBothSidesAndStereoKeepsItsSides) {
    std::vector<Voice> v{{clip(48000, 1, {1000, -2000, 3000}), 0, 1}};
    // Four frames are asked of a clip that has three, so the last frame must be written as
    // silence.
    EXPECT_EQ(mix(v, 4), (std::vector<int16_t>{1000, 1000, -2000, -2000, 3000, 3000, 0, 0}));
    EXPECT_TRUE(v.empty()) << "a finished voice is dropped";
    v = {{clip(48000, 2, {100, -100, 200, -200}), 0, 1}};
    EXPECT_EQ(mix(v, 2), (std::vector<int16_t>{100, -100, 200, -200}));
    // More than two channels: the first two are heard.
    v = {{clip(48000, 3, {1, 2, 3, 4, 5, 6}), 0, 1}};
    EXPECT_EQ(mix(v, 2), (std::vector<int16_t>{1, 2, 4, 5}));
}

TEST(Mixer, ResamplesLinearlyToTheDeviceRate) {
    // At half the device rate each output frame moves half a source frame: positions 0, 0.5 and 1
    // give 0, 500 and 1000. Position 2.5 has no following sample to blend with, so the last value,
    // 2000, is held.
    std::vector<Voice> v{{clip(24000, 1, {0, 1000, 2000}), 0, 1}};
    auto out = mix(v, 6);
    const int16_t expect[] = {0, 500, 1000, 1500, 2000, 2000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[size_t(i) * 2], expect[i]) << i;
    EXPECT_TRUE(v.empty());
}

TEST(Mixer, ALongClipCarriesOnInTheNextBuffer) {
    std::vector<int16_t> s(100);
    for (int i = 0; i < 100; ++i) s[size_t(i)] = int16_t(i);
    std::vector<Voice> v{{clip(48000, 1, s), 0, 1}};
    mix(v, 60);
    ASSERT_EQ(v.size(), 1u);
    // The first call used samples 0 to 59, so this one starts at 60, reaches sample 99 in frame 39
    // and is silent from frame 40.
    auto out = mix(v, 60);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(out[39 * 2], 99);
    EXPECT_EQ(out[40 * 2], 0);
    EXPECT_TRUE(v.empty());
}

TEST(Mixer, VolumeScalesVoicesAddAndTheSumSaturates) {
    struct Case {
        float volume;
        int16_t expect;
    };
    // A negative or NaN volume is silent, and 7 plays as 1.
    const Case cases[] = {{0.5f, 5000}, {0, 0}, {-1, 0}, {NAN, 0}, {7, 10000}};
    for (auto& c : cases) {
        std::vector<Voice> v{{clip(48000, 1, {10000}), 0, c.volume}};
        EXPECT_EQ(mix(v, 1)[0], c.expect) << c.volume;
    }
    // The running sum passes 60000 before the third voice brings it back to 30000. Clamping after
    // each voice would give 32767 - 30000 = 2767, so only the final sum may be clamped.
    std::vector<Voice> loud{{clip(48000, 1, {30000}), 0, 1},
                            {clip(48000, 1, {30000}), 0, 1},
                            {clip(48000, 1, {-30000}), 0, 1}};
    EXPECT_EQ(mix(loud, 1)[0], 30000);
    std::vector<Voice> over{{clip(48000, 1, {30000}), 0, 1}, {clip(48000, 1, {30000}), 0, 1}};
    EXPECT_EQ(mix(over, 1)[0], 32767);
    std::vector<Voice> under{{clip(48000, 1, {-30000}), 0, 1}, {clip(48000, 1, {-30000}), 0, 1}};
    EXPECT_EQ(mix(under, 1)[0], -32768);
}

TEST(Mixer, ClipsThatLieAboutThemselvesAreDroppedWithoutReadingPastTheirSamples) {
    std::vector<Voice> v{
        {clip(0, 1, {5, 5}), 0, 1},         // no rate
        {clip(48000, 0, {5, 5}), 0, 1},     // no channels
        {clip(48000, 2, {7, 8, 9}), 0, 1},  // half a frame at the end
        {nullptr, 0, 1},
        {clip(48000, 1, {}), 0, 1},
        {clip(48000, 1, {3}), -5, 1},  // a position before the start
    };
    // Only the one whole stereo frame, 7 and 8, is heard; the spare 9 is not.
    auto out = mix(v, 3);
    EXPECT_EQ(out, (std::vector<int16_t>{7, 8, 0, 0, 0, 0}));
    EXPECT_TRUE(v.empty());
}

TEST(Mixer, ADeviceTakesBurstsOfSoundsAndClosesCleanly) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // a real callback thread, no speakers
    SdlSound s(false);
    ASSERT_TRUE(s.open()) << s.note();  // SDL's dummy driver is always there
    std::vector<int16_t> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i) * 0.05));
    auto c = clip(22050, 1, tone);
    for (int i = 0; i < 100; ++i) s.playOneShot(c, 0.5f, i * 0.01);
    EXPECT_EQ(s.played().size(), 100u);
}

TEST(Mixer, MutedSoundStillRecordsWhatWasPlayed) {
    SdlSound s(true);
    EXPECT_FALSE(s.open());
    s.playOneShot(clip(48000, 1, {1}), 0.7f, 2.5);
    // A null clip leaves no record, so the count below stays at one.
    s.playOneShot(nullptr, 1, 3);
    ASSERT_EQ(s.played().size(), 1u);
    EXPECT_EQ(s.played()[0].clip, "test");
    EXPECT_EQ(s.played()[0].volume, 0.7f);
}

}  // namespace
}  // namespace rv
