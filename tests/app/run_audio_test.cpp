// `rovantis run --audio-out`: the run's sound written as a WAV file the game reads back, the
// voices started counted in the summary, and a run that sounds the same as one that does not
// listen; a file that cannot be written stops the run naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "countdown_json.h"
#include "platform/resources.h"
#include "run_command.h"
#include "temp_dir.h"

namespace {

nlohmann::json withoutClock(nlohmann::json j) {
    j.erase("wallSeconds");
    j.erase("framesPerWallSecond");
    return j;
}

TEST(RunAudio, TenSecondsOfTheCountdownAsAWavFileAndTheSameRunWithout) {
    rv::test::TempDir dir;
    const auto wav = dir.path() / "drive.wav";
    const auto heard = rv::test::countdownJson("--autopilot --seed 2 --seconds 10 --audio-rate 16000 --audio-out " +
                                               wav.string());
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto clip = rv::decodeWav(bytes);
    ASSERT_TRUE(clip) << "a WAV file the game reads";
    EXPECT_EQ(clip->channels, 1);
    EXPECT_EQ(clip->sampleRate, 16000);
    EXPECT_EQ(clip->samples.size(), 10u * 16000u);
    double sum = 0;
    for (int16_t s : clip->samples) sum += double(s) * s;
    EXPECT_GT(std::sqrt(sum / double(clip->samples.size())), 1000) << "a drive is heard";

    const auto& c = heard["counters"];
    EXPECT_EQ(c.value("sound.engine", 0), 1) << c.dump();
    EXPECT_GE(c.value("sound.wind", 0), 1) << c.dump();
    EXPECT_GE(c.value("sound.traffic", 0), 1) << c.dump();

    // Listening changes nothing of the run, the counters included.
    const auto silent = rv::test::countdownJson("--autopilot --seed 2 --seconds 10");
    EXPECT_EQ(withoutClock(heard), withoutClock(silent));
}

TEST(RunAudio, AFileThatCannotBeWrittenStopsTheRunNamingIt) {
    rv::test::TempDir dir;
    const auto bad = dir.path() / "missing" / "drive.wav";
    auto r = rv::test::runCommand(std::string(RV_BINARY) + " run demo_countDown --quiet --frames 30 --assets " +
                                  RV_ASSETS_DIR + " --audio-out " + bad.string());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(bad.string()), std::string::npos) << r.out;
    auto rate = rv::test::runCommand(std::string(RV_BINARY) + " run demo_countDown --audio-rate 5 --audio-out x.wav");
    EXPECT_EQ(rate.code, 2) << rate.out;
    EXPECT_NE(rate.out.find("--audio-rate"), std::string::npos) << rate.out;
}

}  // namespace
