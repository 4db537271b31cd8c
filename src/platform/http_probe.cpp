#include "platform/http_probe.h"

#if defined(__EMSCRIPTEN__)
// A page cannot block on the network, and the browser has no libcurl: the probe reports no
// connection there (the simulated probe is what the browser build uses).
namespace rv {
CurlHttpProbe::CurlHttpProbe(double timeoutSeconds) : timeoutSeconds(timeoutSeconds) {}
bool CurlHttpProbe::open(const std::string&) { return false; }
}  // namespace rv
#else
#include <curl/curl.h>

#include <algorithm>
#include <cmath>

namespace rv {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// The stream is closed unread: the end of the answer's headers (or, failing that, the first
// body bytes) ends the transfer, so a server that stalls after its headers is still an answer.
size_t closeUnread(char*, size_t, size_t, void* userdata) {
    *static_cast<bool*>(userdata) = true;
    return 0;
}

size_t closeAfterHeaders(char* line, size_t size, size_t count, void* userdata) {
    const size_t n = size * count;
    // The blank line that ends a final answer's headers; an interim 1xx answer has one too, but
    // a plain GET is never sent one.
    if ((n == 2 && line[0] == '\r' && line[1] == '\n') || (n == 1 && line[0] == '\n')) {
        *static_cast<bool*>(userdata) = true;
        return 0;
    }
    return n;
}

}  // namespace

CurlHttpProbe::CurlHttpProbe(double timeoutSeconds) : timeoutSeconds(timeoutSeconds) {
    static CurlGlobal global;
}

bool CurlHttpProbe::open(const std::string& url) {
    CURL* h = curl_easy_init();
    if (!h) return false;
    bool bodyStarted = false;  // the answer came: its headers ended, or its body began
    const long ms = long(
        std::clamp(std::isfinite(timeoutSeconds) ? timeoutSeconds : 1.5, 0.001, 3600.0) * 1000);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &closeUnread);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bodyStarted);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &closeAfterHeaders);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &bodyStarted);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && bodyStarted);
}

}  // namespace rv
#endif
