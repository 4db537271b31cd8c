// The sound mixer's cost for one frame of a 60 Hz game at 48 kHz (800 stereo frames) with all
// sixteen voices sounding, and proof that rendering and handing over voices allocate nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_count.h"
#include "platform/sound_mixer.h"

namespace {

using rv::Mixer;
using rv::VoiceKind;
using rv::VoiceParams;

// Twelve continuous voices of every kind, changing a little each frame, and impacts started as
// the others fade, so sixteen play at once.
struct Frame {
    std::vector<VoiceParams> voices;
    uint32_t nextImpact = 1000;
    Frame() {
        const VoiceKind kinds[] = {VoiceKind::engine, VoiceKind::traffic, VoiceKind::traffic, VoiceKind::traffic,
                                   VoiceKind::traffic, VoiceKind::traffic, VoiceKind::traffic, VoiceKind::squeal,
                                   VoiceKind::rumble, VoiceKind::wind, VoiceKind::squeal, VoiceKind::rumble};
        uint32_t id = 1;
        for (VoiceKind k : kinds) voices.push_back({id++, k, 60.0f + 10.0f * float(id), 0.5f, 0.1f * float(id % 7) - 0.3f, 0.5f});
    }
    void send(Mixer& m, int64_t n) {
        for (auto& v : voices) v.pitch += (n % 2 ? 0.5f : -0.5f);
        m.setVoices(voices);
        if (m.activeVoices() < Mixer::kVoices) m.start({nextImpact++, VoiceKind::impact, 90, 0.6f, 0.2f, 0.7f});
    }
};

void BM_MixerFrame48k16Voices(benchmark::State& state) {
    Mixer mixer(48000);
    mixer.setSettings({0.8f, 1, 1, false});
    std::vector<float> out(800 * 2);
    Frame frame;
    // Settle: every voice placed, the impacts cycling.
    for (int i = 0; i < 120; ++i) {
        frame.send(mixer, i);
        mixer.render(out.data(), 800);
    }
    const uint64_t before = rv::bench::allocationCount();
    int64_t n = 0;
    int voices = 0;
    for (auto _ : state) {
        frame.send(mixer, n++);
        mixer.render(out.data(), 800);
        voices += mixer.activeVoices();
        benchmark::DoNotOptimize(out.data());
    }
    const uint64_t allocations = rv::bench::allocationCount() - before;
    state.counters["voices"] = benchmark::Counter(double(voices) / double(n ? n : 1));
    state.counters["allocsPerFrame"] = benchmark::Counter(double(allocations) / double(n ? n : 1));
    if (allocations != 0) state.SkipWithError("the mixer allocated while it played");
}
BENCHMARK(BM_MixerFrame48k16Voices)->Unit(benchmark::kMicrosecond);

}  // namespace
