// The mixer: clips as recorded, voices that never click, the voice limit and who gives way,
// panning, the volume settings and their preferences, the hand-off between threads.
#include "platform/sound_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/services.h"
#include "temp_dir.h"

namespace rv {
namespace {

// Wraps raw 16-bit samples, interleaved by channel, in a shared clip. Nothing is checked here, so
// a test can build a clip whose rate, channel count and sample count contradict each other.
AudioRef clip(int rate, int channels, std::vector<int16_t> samples) {
    auto c = std::make_shared<AudioClip>();
    c->name = "test";
    c->sampleRate = rate;
    c->channels = channels;
    c->samples = std::move(samples);
    return c;
}

// Master, engine and effects at full and mute off, so an expected sample needs no bus gain worked
// in.
constexpr SoundSettings kFull{1, 1, 1, false};

// Renders interleaved stereo, two floats a frame. The buffer starts at 123, far outside -1 to 1,
// so a sample the mixer leaves unwritten fails the comparison instead of passing for silence.
std::vector<float> render(Mixer& m, int frames) {
    std::vector<float> out(size_t(frames) * 2, 123.0f);
    m.render(out.data(), frames);
    return out;
}

// Peak of one side of an interleaved buffer: channel 0 reads indices 0, 2, 4 (left), channel 1
// reads 1, 3, 5 (right).
float channelPeak(const std::vector<float>& stereo, int channel) {
    float p = 0;
    for (size_t i = size_t(channel); i < stereo.size(); i += 2) p = std::max(p, std::fabs(stereo[i]));
    return p;
}

// The largest step from one sample to the next in either channel: what a click is.
float largestStep(const std::vector<float>& stereo, float* last) {
    // `last` holds the latest left and right sample and is updated in place. Passing the same
    // array to successive calls also counts the step across a buffer border, which is where a
    // changed setting would jump.
    float step = 0;
    for (size_t i = 0; i < stereo.size(); ++i) {
        const int c = int(i % 2);
        step = std::max(step, std::fabs(stereo[i] - last[c]));
        last[c] = stereo[i];
    }
    return step;
}

// Turns a 16-bit sample into the mixer's float range: 1000 becomes about 0.0305 and -32768 exactly
// -1.
constexpr float kS = 1.0f / 32768.0f;

TEST(MixerClips, PlayAsRecordedMonoOnBothSidesAndStereoOnItsOwn) {
    Mixer m;
    m.setSettings(kFull);
    // The values are id, kind, pitch, volume and pan, then one more that differs by test. At pitch
    // 1 a 48000 Hz clip plays one sample per output frame, and pan 0 leaves both sides at full
    // level.
    ASSERT_TRUE(m.start({1, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 1, {1000, -2000, 3000})));
    // One frame more than the clip has: the fourth must be silent, and the voice must be free
    // again by the end of this same render.
    auto out = render(m, 4);
    const float mono[] = {1000, -2000, 3000, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[size_t(i) * 2], mono[i] * kS, 1e-4f) << i;
        EXPECT_NEAR(out[size_t(i) * 2 + 1], mono[i] * kS, 1e-4f) << i;
    }
    EXPECT_EQ(m.activeVoices(), 0) << "a finished clip gives its voice back";

    ASSERT_TRUE(m.start({2, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 2, {100, -100, 200, -200})));
    out = render(m, 2);
    EXPECT_NEAR(out[0], 100 * kS, 1e-5f);
    EXPECT_NEAR(out[1], -100 * kS, 1e-5f);
    EXPECT_NEAR(out[3], -200 * kS, 1e-5f);
}

TEST(MixerClips, ResampleLinearlyAndCarryOnIntoTheNextBuffer) {
    Mixer m;
    m.setSettings(kFull);
    // At 24000 Hz each output frame moves on by half a sample, so frame 1 lies midway between 0
    // and 1000 and gives 500. Frame 5 lies past the last sample with no neighbour to blend
    // towards, so it holds 2000.
    m.start({1, VoiceKind::clip, 1, 1, 0, 0}, clip(24000, 1, {0, 1000, 2000}));
    auto out = render(m, 6);
    const float expect[] = {0, 500, 1000, 1500, 2000, 2000};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[size_t(i) * 2], expect[i] * kS, 1e-4f) << i;

    std::vector<int16_t> ramp(100);
    // Sample i has the value i * 100, so an output value tells which position of the clip was
    // played.
    for (int i = 0; i < 100; ++i) ramp[size_t(i)] = int16_t(i * 100);
    m.start({2, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 1, ramp));
    // Uses up 60 of the 100 samples. The next buffer has to begin at sample 60 (6000), reach
    // sample 99 (9900) in its frame 39 and be silent from frame 40 on.
    render(m, 60);
    EXPECT_EQ(m.activeVoices(), 1);
    out = render(m, 60);
    EXPECT_NEAR(out[0], 6000 * kS, 1e-4f);
    EXPECT_NEAR(out[39 * 2], 9900 * kS, 1e-4f);
    EXPECT_EQ(out[40 * 2], 0.0f);
    EXPECT_EQ(m.activeVoices(), 0);
}

// A missing clip and id 0 are refused by `start` itself. For the other bad clips the test ignores
// what `start` returns and judges by the rendered sound: only the one whole stereo frame of clip 4
// may be heard.
TEST(MixerClips, ThatLieAboutThemselvesAreDroppedWithoutReadingPastTheirSamples) {
    Mixer m;
    m.setSettings(kFull);
    EXPECT_FALSE(m.start({1, VoiceKind::clip, 1, 1, 0, 0}, nullptr));
    EXPECT_FALSE(m.start({0, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 1, {5}))) << "id 0 is no voice";
    m.start({2, VoiceKind::clip, 1, 1, 0, 0}, clip(0, 1, {5, 5}));      // no rate
    m.start({3, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 0, {5, 5}));  // no channels
    // Three samples in two channels make one whole frame, 7000 and 8000. The 9000 has no partner
    // and must not be played, so frame 1 is silent.
    m.start({4, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 2, {7000, 8000, 9000}));  // half a frame
    m.start({5, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 1, {}));
    // A NaN that reached the sum would spoil every voice mixed with it. The output staying at 7000
    // and 8000 shows that this clip adds nothing.
    m.start({6, VoiceKind::clip, NAN, NAN, NAN, NAN}, clip(48000, 1, {3000}));  // settings that are no numbers
    auto out = render(m, 3);
    for (float s : out) EXPECT_TRUE(std::isfinite(s));
    EXPECT_NEAR(out[0], 7000 * kS, 1e-4f);
    EXPECT_NEAR(out[1], 8000 * kS, 1e-4f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(m.activeVoices(), 0);
}

TEST(MixerClips, VolumeScalesAndTheSumStaysInRange) {
    struct Case {
        float volume, expect;
    };
    // Volume is held to 0 to 1: -1 is as silent as 0, and 7 plays the sample at 10000, no louder
    // than recorded. Each case takes a new mixer so no earlier voice is in the sum.
    for (const Case& c : {Case{0.5f, 5000}, {0, 0}, {-1, 0}, {7, 10000}}) {
        Mixer m;
        m.setSettings(kFull);
        m.start({1, VoiceKind::clip, 1, c.volume, 0, 0}, clip(48000, 1, {10000}));
        EXPECT_NEAR(render(m, 1)[0], c.expect * kS, 1e-4f) << c.volume;
    }
    Mixer m;
    m.setSettings(kFull);
    // Three voices of 30000 add up to about 2.75, and the output has to stop at exactly 1 on both
    // sides.
    for (uint32_t id = 1; id <= 3; ++id) m.start({id, VoiceKind::clip, 1, 1, 0, 0}, clip(48000, 1, {30000}));
    auto out = render(m, 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 1.0f);
}

// A voice with every kind of change that could click: a start, a change of pitch and pan, the
// player moving a volume slider, muting, a voice dropped from the set.
TEST(MixerRamps, NoChangeOfAVoiceOrASettingClicks) {
    // The kinds that go on sounding for as long as they are in the set given to `setVoices`.
    // Impacts and clips, which end by themselves, are started with `start` in other tests.
    for (VoiceKind kind : {VoiceKind::engine, VoiceKind::traffic, VoiceKind::squeal, VoiceKind::rumble,
                           VoiceKind::wind}) {
        SCOPED_TRACE(std::string(voiceKindName(kind)));
        Mixer m;
        m.setSettings(kFull);
        // Starting from 0 makes the first rendered sample count as a step out of silence. The
        // array then runs through every phase below, so each change is measured against the last
        // sample before it.
        float last[2] = {0, 0};
        VoiceParams v{7, kind, 120, 1, 0, 0.5f};
        // `setVoices` hands over the whole set of continuous voices. Id 7 stays the same below, so
        // the later calls change this voice rather than start a second one.
        m.setVoices({&v, 1});
        auto first = render(m, 800);
        EXPECT_LT(std::fabs(first[0]), 0.01f) << "a voice rises from silence";
        float worst = largestStep(first, last);
        // Pitch doubles and pan goes from the centre fully to the right in one call, so both
        // changes have to be smoothed within the same buffer.
        v.pitch = 240;
        v.pan = 1;
        m.setVoices({&v, 1});
        worst = std::max(worst, largestStep(render(m, 800), last));
        m.setSettings({0.2f, 0.3f, 0.3f, false});
        worst = std::max(worst, largestStep(render(m, 800), last));
        m.setSettings({1, 1, 1, true});
        auto muted = render(m, 800);
        worst = std::max(worst, largestStep(muted, last));
        // The last sample belongs to the right channel, the side the voice is panned to by now.
        EXPECT_NEAR(muted[muted.size() - 1], 0.0f, 1e-6f) << "muted by the end of the buffer";
        m.setSettings(kFull);
        worst = std::max(worst, largestStep(render(m, 800), last));
        // An empty set drops the voice. It still has to fade during the next buffer, and only then
        // is it given back, which the voice count checks.
        m.setVoices({});
        auto gone = render(m, 800);
        worst = std::max(worst, largestStep(gone, last));
        EXPECT_LT(std::fabs(gone[gone.size() - 2]), 0.01f) << "faded out by the end of the buffer";
        EXPECT_EQ(m.activeVoices(), 0);
        // A voice at full level changes by at most this much from one sample to the next on its
        // own (a 240 Hz note and noise); a jump of its whole level would be far more.
        EXPECT_LT(worst, 0.35f);
    }
}

TEST(MixerRamps, AContinuousVoiceFollowsItsIdAcrossFramesAndAnImpactPlaysOutAlone) {
    Mixer m;
    m.setSettings(kFull);
    VoiceParams engine{1, VoiceKind::engine, 50, 0.8f, 0, 0.5f};
    for (int i = 0; i < 5; ++i) {
        // Pitch rises by 10 every buffer under an unchanged id. Matching by anything but the id
        // would start new voices and push the count above 1.
        engine.pitch += 10;
        m.setVoices({&engine, 1});
        render(m, 512);
        EXPECT_EQ(m.activeVoices(), 1) << "the same id is the same voice";
    }
    // A voice begun with `start` lives beside the set from `setVoices` and is not part of it.
    ASSERT_TRUE(m.start({99, VoiceKind::impact, 80, 1, 0, 0.5f}));
    render(m, 512);
    EXPECT_EQ(m.activeVoices(), 2);
    // 120 buffers of 512 frames are 61440 frames, about 1.3 seconds at 48000 Hz. `setVoices` is
    // not called again meanwhile: the last set stays in force, so the engine keeps sounding.
    for (int i = 0; i < 120; ++i) render(m, 512);
    EXPECT_EQ(m.activeVoices(), 1) << "an impact dies away by itself; the engine goes on";
}

TEST(MixerLimit, AtMostSixteenVoicesAndTheQuietestGiveWay) {
    Mixer m;
    m.setSettings(kFull);
    // Twenty quiet winds on the right, then a loud engine on the left.
    std::vector<VoiceParams> asked;
    // Four more than the mixer can play, each at volume 0.02 and panned fully right, so the left
    // channel stays empty for the engine to come.
    for (uint32_t id = 1; id <= 20; ++id) asked.push_back({id, VoiceKind::wind, 0, 0.02f, 1, 0.5f});
    m.setVoices(asked);
    render(m, 256);
    EXPECT_EQ(m.activeVoices(), Mixer::kVoices);
    // The engine is alone on the left, so a left peak above 0.3 can come from no other voice.
    asked.push_back({100, VoiceKind::engine, 110, 1, -1, 0.5f});
    m.setVoices(asked);
    for (int i = 0; i < 3; ++i) render(m, 256);
    EXPECT_LE(m.activeVoices(), Mixer::kVoices);
    auto out = render(m, 256);
    EXPECT_GT(channelPeak(out, 0), 0.3f) << "the loud engine found a voice";

    // Nothing quieter than what plays takes a voice from it.
    Mixer full;
    full.setSettings(kFull);
    std::vector<VoiceParams> loud;
    // Sixteen engines take every voice, all fully left, which keeps the right channel silent.
    for (uint32_t id = 1; id <= 16; ++id) loud.push_back({id, VoiceKind::engine, 100, 0.5f, -1, 0.5f});
    full.setVoices(loud);
    render(full, 256);
    // The wind is fully right and much quieter than the engines. A right peak of exactly 0
    // afterwards means it never got a voice.
    loud.push_back({50, VoiceKind::wind, 0, 0.01f, 1, 0.5f});
    full.setVoices(loud);
    for (int i = 0; i < 3; ++i) render(full, 256);
    EXPECT_EQ(channelPeak(render(full, 256), 1), 0.0f) << "the quiet wind found no room";
}

TEST(MixerPan, FollowsTheSideAVoiceIsOn) {
    struct Case {
        float pan;
        bool left, right;
    };
    for (const Case& c : {Case{-1, true, false}, {1, false, true}, {0, true, true}}) {
        Mixer m;
        m.setSettings(kFull);
        VoiceParams v{1, VoiceKind::engine, 100, 1, c.pan, 0.5f};
        m.setVoices({&v, 1});
        // The inner call renders 800 frames that are thrown away, so the rise from silence is
        // over. The outer call then asks for 0 frames; its temporary buffer lives until the end of
        // the statement.
        m.render(render(m, 800).data(), 0);  // settled after the first buffer
        auto out = render(m, 800);
        EXPECT_EQ(channelPeak(out, 0) > 0.05f, c.left) << c.pan;
        EXPECT_EQ(channelPeak(out, 1) > 0.05f, c.right) << c.pan;
        if (c.left && c.right) {
            EXPECT_NEAR(channelPeak(out, 0), channelPeak(out, 1), 0.02f);
        }
    }
}

TEST(MixerSettings, EachBusAndMuteSilenceWhatTheyShould) {
    struct Case {
        SoundSettings settings;
        bool engineHeard, effectsHeard;
    };
    // Master and mute silence both sides, while the engine and effects volumes each silence only
    // their own. The squeal counts as an effect.
    const Case cases[] = {{{1, 1, 1, false}, true, true},
                          {{0, 1, 1, false}, false, false},
                          {{1, 0, 1, false}, false, true},
                          {{1, 1, 0, false}, true, false},
                          {{1, 1, 1, true}, false, false}};
    for (const Case& c : cases) {
        Mixer m;
        // The settings are in place before the first voice. The first buffer below is discarded
        // because the voices are still rising in it.
        m.setSettings(c.settings);
        // The engine on the left, a squeal on the right.
        VoiceParams v[] = {{1, VoiceKind::engine, 100, 1, -1, 0.5f}, {2, VoiceKind::squeal, 900, 1, 1, 0.5f}};
        m.setVoices(v);
        render(m, 800);
        auto out = render(m, 800);
        EXPECT_EQ(channelPeak(out, 0) > 0.05f, c.engineHeard) << c.settings.master << c.settings.engine;
        EXPECT_EQ(channelPeak(out, 1) > 0.05f, c.effectsHeard) << c.settings.effects << c.settings.mute;
    }
}

TEST(SoundSettingsPrefs, SurviveARestartAndBadValuesAreKeptInRange) {
    test::TempDir dir;
    {
        // This `Prefs` is destroyed at the end of the block, before another opens the same
        // directory, so the values read later must come from what was stored and not from memory.
        Prefs prefs(dir.path());
        EXPECT_EQ(SoundSettings::load(prefs), SoundSettings{}) << "nothing saved: the defaults";
        SoundSettings s{0.25f, 0.5f, 0.75f, true};
        s.save(prefs);
    }
    Prefs again(dir.path());
    EXPECT_EQ(SoundSettings::load(again), (SoundSettings{0.25f, 0.5f, 0.75f, true}));
    EXPECT_EQ(again.getInt(SoundSettings::kMasterKey), 25) << "kept as percent";

    // Writes past `SoundSettings` straight into the preferences, as a damaged store might hold
    // them: 250 percent loads as 1, -4 as 0, and a mute value of 7 counts as on.
    again.setInt(SoundSettings::kMasterKey, 250);
    again.setInt(SoundSettings::kEngineKey, -4);
    again.setInt(SoundSettings::kMuteKey, 7);
    const SoundSettings odd = SoundSettings::load(again);
    EXPECT_EQ(odd.master, 1.0f);
    EXPECT_EQ(odd.engine, 0.0f);
    EXPECT_TRUE(odd.mute);
    // The same limits hold for values going through `save`: NaN comes back as 0, 2 as 1 and -1 as
    // 0.
    SoundSettings{NAN, 2, -1, false}.save(again);
    const SoundSettings clean = SoundSettings::load(again);
    EXPECT_EQ(clean.master, 0.0f);
    EXPECT_EQ(clean.engine, 1.0f);
    EXPECT_EQ(clean.effects, 0.0f);
}

TEST(SoundSettingsPrefs, ANewSoundTakesThePlayersSavedSettings) {
    test::TempDir dir;
    {
        Prefs prefs(dir.path());
        SoundSettings{0.4f, 0.6f, 0.2f, false}.save(prefs);
    }
    Services services(dir.path());
    EXPECT_EQ(services.sound().settings(), (SoundSettings{0.4f, 0.6f, 0.2f, false}));
    // Replacing the sound object must not lose the player's volumes: the new one is given the
    // saved settings too.
    services.setSound(std::make_unique<RecordedSound>());
    EXPECT_EQ(services.sound().settings().effects, 0.2f);
}

TEST(MixerThreads, TheGameAndTheAudioThreadNeverWaitForEachOther) {
    Mixer m;
    m.setSettings(kFull);
    // The two atomics are all the threads share apart from the mixer: `stop` ends the audio loop,
    // `buffers` tells the game loop how far it has come.
    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::thread audio([&] {
        std::vector<float> out(1024 * 2);
        // The cap on buffers ends this thread even if the game loop were very slow to set `stop`.
        while (!stop.load() && buffers.load() < 200000) {
            m.render(out.data(), 1024);
            // A failed ASSERT leaves only this lambda, so the audio thread ends and `buffers`
            // stops growing. The game loop has its own limit for that case.
            for (float s : out) ASSERT_TRUE(std::isfinite(s) && s >= -1 && s <= 1);
            buffers.fetch_add(1);
        }
    });
    auto c = clip(22050, 1, std::vector<int16_t>(2000, 4000));
    int refused = 0;
    // At least 3000 frames, and on until the audio thread has rendered a few hundred buffers.
    for (int frame = 0; frame < 3000 || (buffers.load() < 300 && frame < 3000000); ++frame) {
        // The engine and the wind keep their ids and change values, while the squeal takes a new
        // id every 100 frames, so voices are continued, dropped and begun while the other thread
        // renders.
        VoiceParams v[3] = {{1, VoiceKind::engine, 30.0f + float(frame % 200), 0.6f, 0, 0.5f},
                            {uint32_t(2 + frame / 100), VoiceKind::squeal, 900, 0.4f, 0.3f, 0.2f},
                            {1000, VoiceKind::wind, 0, 0.3f, 0, float(frame % 10) / 10}};
        m.setVoices(v);
        if (!m.start({uint32_t(5000 + frame), VoiceKind::impact, 80, 0.5f, 0, 0.5f})) ++refused;
        if (frame % 7 == 0) m.start({uint32_t(90000 + frame), VoiceKind::clip, 1, 0.5f, 0, 0}, c);
        if (frame % 500 == 0) m.setSettings({0.5f, float(frame % 3) / 2, 1, frame % 1000 == 0});
        if (frame % 64 == 0) std::this_thread::yield();
    }
    // The thread is joined before the final checks, so no render runs while the voice count is
    // read.
    stop = true;
    audio.join();
    EXPECT_GT(buffers.load(), 0);
    EXPECT_LE(m.activeVoices(), Mixer::kVoices);
    (void)refused;  // a full queue refuses rather than overwrites; how often depends on timing
}

TEST(MixerThreads, AFullStartQueueRefusesRatherThanOverwrites) {
    Mixer m;
    int taken = 0;
    // Nothing renders during this loop, so no start is taken out of the queue: exactly
    // `kStartQueue` of the 40 are accepted and the rest return false.
    for (uint32_t id = 1; id <= 40; ++id) taken += m.start({id, VoiceKind::impact, 80, 0.5f, 0, 0.5f}) ? 1 : 0;
    EXPECT_EQ(taken, Mixer::kStartQueue);
    render(m, 64);
    EXPECT_TRUE(m.start({100, VoiceKind::impact, 80, 0.5f, 0, 0.5f})) << "room again once rendered";
}

TEST(Wav, EncodesMonoSixteenBitThatTheGameReadsBack) {
    // Full scale is 32767 on both sides, so -1 becomes -32767 and 0.5 (16383.5) rounds to 16384.
    // The 2 is held to full scale and NaN turns into 0.
    std::vector<float> s = {0, 0.5f, -0.5f, 1, -1, 2, NAN};
    auto bytes = encodeWav(s, 22050);
    auto back = decodeWav(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sampleRate, 22050);
    EXPECT_EQ(back->channels, 1);
    EXPECT_EQ(back->samples, (std::vector<int16_t>{0, 16384, -16384, 32767, -32767, 32767, 0}));
}

}  // namespace
}  // namespace rv
