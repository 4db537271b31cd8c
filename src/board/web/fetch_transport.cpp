/*
 * Sends HTTP requests through the browser's fetch and hands each answer to its callback. send
 * files the callback under a new number and starts the fetch with it; the script later asks
 * rv_fetch_buffer for room, copies the body in and calls rv_fetch_done, which runs the callback.
 * All transports share one table, and only the number is kept by the script, so a transport may go
 * away while its request is under way.
 */
#if defined(__EMSCRIPTEN__)
#include "board/web/fetch_transport.h"

#include <emscripten.h>

#include <nlohmann/json.hpp>
#include <string>

namespace rv::board {

// Requests under way, by number. An answer for a number no longer here (its transport is gone)
// is dropped.
struct FetchTransport::Pending {
    std::map<int, std::pair<const FetchTransport*, Done>> waiting;
    std::map<int, std::string> bodies;
    int next = 0;
};

namespace {

FetchTransport::Pending& pending() {
    static FetchTransport::Pending p;
    return p;
}

}  // namespace

}  // namespace rv::board

// The browser's side: fetch, then the body copied into a buffer the C++ side hands out, then done.
EM_JS(void, rv_fetch_start, (int id, const char* method, const char* url, const char* headers, const char* body,
                             int bodyLength, double timeoutMs), {
    var opts = {method : UTF8ToString(method), headers : JSON.parse(UTF8ToString(headers))};
    if (opts.method === "POST") {
        // slice copies the body out of the C++ heap, because the caller's string need not outlive
        // send.
        opts.body = HEAPU8.slice(body, body + bodyLength);
        opts.headers["Content-Type"] = "text/plain";
    }
    var ctl = typeof AbortController !== "undefined" ? new AbortController() : null;
    if (ctl) opts.signal = ctl.signal;
    var timer = ctl ? setTimeout(function() { ctl.abort(); }, timeoutMs) : 0;
    var finish = function(status, bytes) {
        if (timer) clearTimeout(timer);
        // This may grow the heap and replace HEAPU8, so the view is used only after the call.
        var ptr = _rv_fetch_buffer(id, bytes.length);
        if (ptr) HEAPU8.set(bytes, ptr);
        _rv_fetch_done(id, status);
    };
    fetch(UTF8ToString(url), opts)
        .then(function(res) {
            // An HTTP error such as 404 also arrives here with its status; status 0 is left for
            // requests that got no answer.
            return res.arrayBuffer().then(function(buf) { finish(res.status, new Uint8Array(buf)); });
        })
        .catch(function(err) {
            var why = ctl && ctl.signal.aborted ? "no answer in time" : "cannot reach the server (" + err + ")";
            finish(0, new TextEncoder().encode(why));
        });
});

extern "C" {

// Room for an answer's bytes; null when no one waits for it.
EMSCRIPTEN_KEEPALIVE char* rv_fetch_buffer(int id, int length) {
    auto& p = rv::board::pending();
    if (!p.waiting.count(id) || length < 0) return nullptr;
    std::string& b = p.bodies[id];
    b.assign(size_t(length), '\0');
    return b.data();
}

EMSCRIPTEN_KEEPALIVE void rv_fetch_done(int id, int status) {
    auto& p = rv::board::pending();
    auto it = p.waiting.find(id);
    std::string body = std::move(p.bodies[id]);
    p.bodies.erase(id);
    if (it == p.waiting.end()) return;
    // The entry is removed before the callback runs, so the callback can send again or destroy the
    // transport.
    auto done = std::move(it->second.second);
    p.waiting.erase(it);
    rv::board::HttpAnswer a;
    a.status = status;
    if (status == 0) a.reason = body;
    else a.body = std::move(body);
    done(std::move(a));
}
}

namespace rv::board {

FetchTransport::FetchTransport(double timeoutSeconds) : timeout_(timeoutSeconds) {}

FetchTransport::~FetchTransport() {
    auto& p = pending();
    // Only this transport's entries go; the others still expect their answers.
    for (auto it = p.waiting.begin(); it != p.waiting.end();)
        it = it->second.first == this ? p.waiting.erase(it) : std::next(it);
}

void FetchTransport::send(const Request& r, Done done) {
    auto& p = pending();
    const int id = ++p.next;
    p.waiting[id] = {this, std::move(done)};
    const std::string headers = nlohmann::json(r.headers).dump();
    rv_fetch_start(id, r.post ? "POST" : "GET", r.url.c_str(), headers.c_str(), r.body.data(), int(r.body.size()),
                   timeout_ * 1000.0);
}

}  // namespace rv::board
#endif
