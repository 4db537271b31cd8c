// The connectivity probe over libcurl against a loopback server: any answer counts as connected,
// a closed port or a server slower than the time-out does not, and the probe never blocks for
// longer than its time-out.
#include "platform/http_probe.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rv {
namespace {

class LoopbackServer {
  public:
    LoopbackServer() {
        server.Get("/generate_204",
                   [](const httplib::Request&, httplib::Response& r) { r.status = 204; });
        server.Get("/page", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(100000, 'x'), "text/plain");
        });
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock lock(m);
            released.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
            r.status = 204;
        });
        // The status line and headers at once, then a body that does not come.
        server.Get("/stalls-after-headers", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(100, "text/plain", [this](size_t, size_t, httplib::DataSink&) {
                std::unique_lock lock(m);
                released.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
                return false;
            });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        {
            std::lock_guard lock(m);
            release = true;
        }
        released.notify_all();
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex m;
    std::condition_variable released;
    bool release = false;
};

TEST(HttpProbe, AnyAnswerCountsAsConnected) {
    LoopbackServer s;
    CurlHttpProbe probe(1.5);
    EXPECT_TRUE(probe.open(s.url("/generate_204")));
    EXPECT_TRUE(
        probe.open(s.url("/missing")));  // a 404 is still an answer: the status is not examined
    EXPECT_TRUE(probe.open(s.url("/page")));  // closed unread
}

TEST(HttpProbe, AClosedPortOrABadAddressIsNoConnection) {
    int closedPort;
    {
        LoopbackServer s;
        closedPort = s.port;
    }
    CurlHttpProbe probe(1.5);
    EXPECT_FALSE(probe.open("http://127.0.0.1:" + std::to_string(closedPort) + "/generate_204"));
    EXPECT_FALSE(probe.open("file:///etc/passwd"));  // only http and https are opened
    EXPECT_FALSE(probe.open("not a url"));
}

TEST(HttpProbe, AServerSlowerThanTheTimeOutIsNoConnectionAndNeverBlocksPastIt) {
    LoopbackServer s;
    CurlHttpProbe probe(0.3);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.open(s.url("/slow")));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The handler holds its answer for 20 s; the probe must give up at its time-out, not then.
    EXPECT_LT(took, 0.3 + 2.0);
}

// An answer's status line and headers are the open completing: the probe closes the stream there,
// and a body that stalls cannot turn it into a time-out reported as no connection.
TEST(HttpProbe, HeadersThenAStallCountAsConnected) {
    LoopbackServer s;
    CurlHttpProbe probe(1.0);
    EXPECT_TRUE(probe.open(s.url("/stalls-after-headers")));
}

TEST(HttpProbe, TheSimulatedAnswerIsTheOneSet) {
    EXPECT_TRUE(SimulatedHttpProbe(true).open("http://anything/generate_204"));
    EXPECT_FALSE(SimulatedHttpProbe(false).open("http://anything/generate_204"));
}

}  // namespace
}  // namespace rv
