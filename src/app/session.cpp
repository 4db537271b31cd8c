/*
 * Turns command-line text into settings, and settings into a ready engine. The parsers reject bad
 * text with cli::UsageError naming the option. openSession fills the config first, because the
 * engine is constructed from it, then replaces the ad service and the probe only where the options
 * carry them.
 */
#include "app/session.h"

#include "app/board_link.h"
#include "app/cli.h"
#include "platform/http_probe.h"

namespace rv {

NetSetting parseNetSetting(const std::string& text) {
    NetSetting n;
    if (text == "online") {
        n.kind = NetSetting::Online;
    } else if (text == "offline") {
        n.kind = NetSetting::Offline;
    } else if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) {
        // rfind with position 0 matches only at the start, so this is a prefix test; what follows
        // the scheme is kept as given.
        n.kind = NetSetting::Address;
        n.address = text;
    } else {
        throw cli::UsageError("--net: expected online, offline or an http:// or https:// address, got \"" + text +
                              "\"");
    }
    return n;
}

std::string parseLeaderboardAddress(const std::string& text) {
    std::string why;
    auto address = checkLeaderboardAddress(text, &why);
    if (!address) throw cli::UsageError("--leaderboard " + text + ": " + why);
    return *address;
}

SimulatedAdSettings parseAdSettings(const std::string& text) {
    std::string err;
    auto ads = SimulatedAdSettings::parse(text, &err);
    if (!ads) throw cli::UsageError("--ads: " + err);
    return *ads;
}

std::unique_ptr<Engine> openSession(const SessionOptions& o) {
    EngineConfig cfg;
    cfg.assets = cli::assetsFolder(o.assets);
    cfg.prefsFolder = o.prefsFolder;
    cfg.seed = o.seed;
    cfg.screenWidth = o.width;
    cfg.screenHeight = o.height;
    cfg.drawsFrames = o.drawsFrames;
    auto engine = std::make_unique<Engine>(cfg);
    engine->log().echo = o.echoLog;
    engine->setScreenDpi(o.dpi);
    Services& services = engine->services();
    // Seeded like the engine, so one seed covers both.
    if (o.ads) services.setAds(std::make_unique<SimulatedAdService>(o.seed, *o.ads));
    if (o.net) {
        if (o.net->kind == NetSetting::Address) {
            services.setHttp(std::make_unique<CurlHttpProbe>(o.net->timeout));
            services.probeUrl = o.net->address;
        } else {
            // Online and offline share the simulated probe and differ only in the flag it gets; no
            // address is needed.
            services.setHttp(std::make_unique<SimulatedHttpProbe>(o.net->kind == NetSetting::Online));
        }
    }
    return engine;
}

SessionOptions SessionOptions::headless(std::string assets, uint64_t seed) {
    SessionOptions so;
    so.assets = std::move(assets);
    so.seed = seed;
    so.drawsFrames = false;
    so.echoLog = false;
    so.ads = parseAdSettings("");
    // A set value, not an unset one: it selects the simulated probe in its online state, where an
    // empty optional would leave the engine's own.
    so.net = NetSetting{};
    return so;
}

}  // namespace rv
