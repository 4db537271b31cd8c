// The session set-up every command shares: options read once into values, and the engine's
// services in place from them.
#include "app/session.h"

#include <gtest/gtest.h>

#include <string>

#include "app/cli.h"
#include "app/run_options.h"

namespace rv {
namespace {

// The two keywords leave the address empty, while an http or https address is kept whole, path
// included. Whatever fits none of these throws UsageError.
TEST(SessionOptions, NetReadsIntoItsKind) {
    struct Case {
        const char* text;
        NetSetting::Kind kind;
        const char* address;
    };
    for (const Case& c : {Case{"online", NetSetting::Online, ""}, Case{"offline", NetSetting::Offline, ""},
                          Case{"http://127.0.0.1:9/x", NetSetting::Address, "http://127.0.0.1:9/x"},
                          Case{"https://127.0.0.1/", NetSetting::Address, "https://127.0.0.1/"}}) {
        NetSetting n = parseNetSetting(c.text);
        EXPECT_EQ(n.kind, c.kind) << c.text;
        EXPECT_EQ(n.address, c.address) << c.text;
    }
    // Nothing at all, the wrong case, a scheme other than http or https, and a host without a
    // scheme.
    for (const char* bad : {"", "Online", "ftp://127.0.0.1/", "127.0.0.1"}) {
        try {
            parseNetSetting(bad);
            // Records the failure without leaving the loop, so the values after an accepted one
            // are still tried.
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const cli::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find("--net: expected online, offline"), std::string::npos) << e.what();
        }
    }
}

TEST(SessionOptions, RunReadsAdsAndNetOnceWhateverTheirOrder) {
    // The strings are a by-value parameter, so the pointers in argv stay valid until the parse
    // returns. No null follows the last pointer: the count alone marks the end.
    auto parse = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return parseRunOptions(int(argv.size()), argv.data());
    };
    RunOptions o = parse({"demo", "--net-timeout", "0.25", "--net", "http://127.0.0.1:1/", "--ads", "latency=2"});
    EXPECT_EQ(o.net.kind, NetSetting::Address);
    EXPECT_EQ(o.net.timeout, 0.25);  // given before the address, still kept
    EXPECT_EQ(o.ads.latency, 2);
    // Setting one ad value leaves the others at their defaults.
    EXPECT_EQ(o.ads.duration, SimulatedAdSettings{}.duration);
    EXPECT_EQ(parse({"demo", "--net", "offline", "--net-timeout", "3"}).net.timeout, 3);
    EXPECT_THROW(parse({"demo", "--ads", "latency=soon"}), cli::UsageError);
}

TEST(Session, ServicesComeFromTheOptions) {
    SessionOptions s;
    s.assets = RV_ASSETS_DIR;
    s.seed = 7;
    s.width = 800;
    s.height = 600;
    SimulatedAdSettings ads;
    ads.supported = false;
    s.ads = ads;
    s.net = parseNetSetting("offline");
    auto engine = openSession(s);
    EXPECT_EQ(engine->screenWidth(), 800);
    EXPECT_EQ(engine->screenHeight(), 600);
    EXPECT_EQ(engine->config().seed, 7u);
    // The cast tells which implementation the options chose. The pointer belongs to the engine and
    // is good only as long as that engine lives.
    auto* simulated = dynamic_cast<SimulatedAdService*>(&engine->services().ads());
    ASSERT_NE(simulated, nullptr);
    EXPECT_FALSE(simulated->isSupported());
    EXPECT_FALSE(engine->services().http().open("http://127.0.0.1:1/"));

    NetSetting real = parseNetSetting("http://127.0.0.1:1/probe");
    real.timeout = 0.2;
    s.net = real;
    // Replaces the first engine, so `simulated` must not be used from here on.
    engine = openSession(s);
    EXPECT_EQ(engine->services().probeUrl, "http://127.0.0.1:1/probe");
    auto* curl = dynamic_cast<CurlHttpProbe*>(&engine->services().http());
    ASSERT_NE(curl, nullptr);
    // The timeout set on the options has to reach the probe itself; no request is sent to find
    // out.
    EXPECT_EQ(curl->timeoutSeconds, 0.2);
}

// With neither ads nor net set, the probe address stays at the engine's default.
TEST(Session, ToolsKeepTheEnginesOwnServices) {
    SessionOptions s;
    s.assets = RV_ASSETS_DIR;
    s.echoLog = false;
    auto engine = openSession(s);
    EXPECT_FALSE(engine->log().echo);
    EXPECT_EQ(engine->services().probeUrl, kDefaultProbeUrl);
}

}  // namespace
}  // namespace rv
