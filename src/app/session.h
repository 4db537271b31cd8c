#pragma once
// A session: the engine and its services, set up from a command's parsed options. Every command
// that plays or looks into a scene (run, play, the tools) starts one here, so what a command line
// means for the engine is written once.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ads_service.h"
#include "platform/engine.h"

namespace rv {

// What the connectivity probe answers: always online, always offline, or what a real request to
// an http(s) address says.
struct NetSetting {
    enum Kind { Online, Offline, Address } kind = Online;
    std::string address;   // for Address: the http:// or https:// address opened
    double timeout = 1.5;  // seconds the real probe may block, 0.001..60
};

// `--net online|offline|URL`; throws cli::UsageError naming --net when it is none of them.
NetSetting parseNetSetting(const std::string& text);
// `--leaderboard URL`: the address as given; throws cli::UsageError naming --leaderboard when it is
// not an http:// address.
std::string parseLeaderboardAddress(const std::string& text);
// `--ads SPEC`; throws cli::UsageError naming --ads and the item that does not fit.
SimulatedAdSettings parseAdSettings(const std::string& text);

struct SessionOptions {
    std::string assets;                 // --assets as given; empty: cli::assetsFolder's search
    std::filesystem::path prefsFolder;  // empty: preferences in memory only
    uint64_t seed = 0;
    int width = 1280, height = 720;  // screen pixels for layout and clicks
    float dpi = 0;                   // pixels per inch of that screen; 0: unknown
    bool drawsFrames = true;         // false for headless runs
    bool echoLog = true;             // false: the log keeps its lines but prints nothing
    // The simulated ad service and the probe; unset keeps the engine's own.
    std::optional<SimulatedAdSettings> ads;
    std::optional<NetSetting> net;
    // The leaderboard finished drives go to (http://HOST:PORT); empty: the preference, else none.
    std::string leaderboard;

    // What `rovantis run` opens with no options but the seed: nothing drawn, the log quiet, the
    // simulated ad service and the probe at their defaults.
    static SessionOptions headless(std::string assets, uint64_t seed);
};

// The engine with its services in place, before any scene's component can ask for them.
std::unique_ptr<Engine> openSession(const SessionOptions& options);

}  // namespace rv
