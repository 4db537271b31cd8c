// The desktop's way to the leaderboard: cpp-httplib's client, one connection per request, bounded
// by a time-out so a dead server never holds a caller for long.
#include <httplib.h>

#include "board/client.h"

namespace rv::board {

namespace {

struct Target {
    std::string origin, path;
};

// Cuts the url at the first slash after the seven characters of the scheme. With HOST:8090/a/b
// behind it, the origin ends at 8090 and the path is /a/b; with no slash, the path is "/". When it
// returns false, `t` is unchanged.
bool split(const std::string& url, Target* t, std::string* why) {
    if (url.rfind("http://", 0) != 0) {
        *why = "only http:// addresses are supported (" + url + ")";
        return false;
    }
    auto slash = url.find('/', 7);
    t->origin = url.substr(0, slash);
    t->path = slash == std::string::npos ? "/" : url.substr(slash);
    return true;
}

class HttpTransport : public Transport {
public:
    explicit HttpTransport(double timeout) : timeout_(timeout) {}

    HttpAnswer get(const std::string& url) override {
        return send(url, [](httplib::Client& c, const std::string& path) { return c.Get(path); });
    }
    HttpAnswer post(const std::string& url, const std::map<std::string, std::string>& headers,
                    const std::string& body) override {
        httplib::Headers h(headers.begin(), headers.end());
        return send(url, [&](httplib::Client& c, const std::string& path) {
            return c.Post(path, h, body, "text/plain");
        });
    }

private:
    // Shared by get and post, which differ only in the call they pass as `f`. When the url is
    // refused or no response comes, only `reason` is filled in and the status keeps its default.
    template <class F>
    HttpAnswer send(const std::string& url, F&& f) {
        Target t;
        HttpAnswer a;
        if (!split(url, &t, &a.reason)) return a;
        httplib::Client c(t.origin);
        // The library takes whole seconds and microseconds apart: 2.5 gives 2 and 500000.
        // Connecting, reading and writing each get this limit.
        const time_t sec = time_t(timeout_);
        const time_t usec = time_t((timeout_ - double(sec)) * 1e6);
        c.set_connection_timeout(sec, usec);
        c.set_read_timeout(sec, usec);
        c.set_write_timeout(sec, usec);
        c.set_tcp_nodelay(true);
        auto res = f(c, t.path);
        // An empty result means no HTTP response came at all; an error status is still a response
        // and is passed on below.
        if (!res) {
            a.reason = "cannot reach " + t.origin + " (" + httplib::to_string(res.error()) + ")";
            return a;
        }
        a.status = res->status;
        a.body = res->body;
        return a;
    }
    double timeout_;
};

}  // namespace

std::unique_ptr<Transport> makeHttpTransport(double timeoutSeconds) {
    return std::make_unique<HttpTransport>(timeoutSeconds);
}

}  // namespace rv::board
