#pragma once
// The connectivity probe: a blocking open of a probe address that says whether the network
// answers. Headless runs use a simulated answer so they replay exactly; the real one is libcurl.
#include <string>

namespace rv {

class HttpProbe {
  public:
    virtual ~HttpProbe() = default;
    // Opens `url` for reading and closes it unread. True when the open completed without a failure
    // (any HTTP answer counts: the status is not examined); false on any failure.
    virtual bool open(const std::string& url) = 0;
};

// Answers as set, without touching the network.
class SimulatedHttpProbe : public HttpProbe {
  public:
    explicit SimulatedHttpProbe(bool online = true) : online(online) {}
    bool open(const std::string&) override { return online; }
    bool online;
};

// libcurl, without signals, never blocking longer than its time-out.
class CurlHttpProbe : public HttpProbe {
  public:
    explicit CurlHttpProbe(double timeoutSeconds = 1.5);
    bool open(const std::string& url) override;
    double timeoutSeconds;
};

// A plain HTTP address answering "/generate_204" on an always-reachable public host.
inline constexpr const char* kDefaultProbeUrl = "http://connectivitycheck.gstatic.com/generate_204";

}  // namespace rv
