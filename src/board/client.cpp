/*
 * Builds the board's HTTP requests and turns the answers into plain structs. Each operation is a
 * pair of free functions, a builder and a reader, with send() between them; Client's methods chain
 * the three, and other callers can use the pairs without a Transport. Readers check a JSON field's
 * presence and type before taking it, so a malformed answer ends as a reason or an unset field.
 */
#include "board/client.h"

#include <nlohmann/json.hpp>

#include "board/protocol.h"

namespace rv::board {

using Json = nlohmann::json;

std::string serverBase(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::string urlEncode(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would make c >> 4 a negative index into digits.
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~')
            out += char(c);
        else {
            // '/' is 0x2F, so it becomes %2F; a multi-byte UTF-8 character gets one escape per
            // byte.
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

namespace {

// The server's reason, or what went wrong on the way.
std::string reasonOf(const HttpAnswer& a, const Json& j) {
    if (a.status == 0) return a.reason.empty() ? "no answer" : a.reason;
    // j is const here, and operator[] on a const object requires the key to exist, so contains()
    // has to come first.
    if (j.is_object() && j.contains("reason") && j["reason"].is_string()) return j["reason"].get<std::string>();
    if (a.status >= 400) return "the server answered " + std::to_string(a.status);
    // Empty means an answer below 400 that gave no reason; readers that need a text supply their
    // own.
    return {};
}

Json parsed(const std::string& body) {
    // The false turns parse exceptions off; bad text yields a discarded value, replaced by null so
    // that callers need only test is_object().
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

}  // namespace

Request submitRequest(const std::string& server, const std::string& replay, const Identity& id,
                      const std::string& name) {
    Request r;
    r.post = true;
    r.url = serverBase(server) + "/api/runs";
    // Without a known identity both headers are left out, and readSubmitAnswer picks up any
    // identity the server issues.
    if (id.known()) {
        r.headers[kPlayerHeader] = id.player;
        r.headers[kTokenHeader] = id.token;
    }
    if (!name.empty()) r.headers[kNameHeader] = name;
    r.body = replay;
    return r;
}

SubmitAnswer readSubmitAnswer(const HttpAnswer& a) {
    SubmitAnswer s;
    s.status = a.status;
    s.body = a.body;
    Json j = parsed(a.body);
    s.reason = reasonOf(a, j);
    if (!j.is_object()) {
        if (a.status != 0 && s.reason.empty()) s.reason = "the server's answer is not JSON";
        return s;
    }
    // The contains() test also keeps operator[] from inserting a null member, since j is not const
    // here.
    auto num = [&](const char* k) { return j.contains(k) && j[k].is_number(); };
    s.verified = j.contains("verified") && j["verified"].is_boolean() && j["verified"].get<bool>();
    if (num("time")) s.time = j["time"].get<double>();
    if (num("rank")) s.rank = j["rank"].get<int>();
    if (num("id")) s.id = j["id"].get<int64_t>();
    if (j.contains("outcome") && j["outcome"].is_string()) s.outcome = j["outcome"].get<std::string>();
    // Both halves must be present and well formed, or issued stays empty and its known() is false.
    if (j.contains("player") && j["player"].is_string() && j.contains("token") && j["token"].is_string()) {
        Identity issued{j["player"].get<std::string>(), j["token"].get<std::string>()};
        if (wellFormedSecret(issued.player) && wellFormedSecret(issued.token)) s.issued = issued;
    }
    return s;
}

Request leaderboardRequest(const std::string& server, const std::string& scene, std::optional<uint64_t> seed,
                           int limit) {
    Request r;
    r.url = serverBase(server) + "/api/leaderboard?scene=" + urlEncode(scene) + "&limit=" + std::to_string(limit);
    // Tests presence, not value, so seed 0 is still sent.
    if (seed) r.url += "&seed=" + std::to_string(*seed);
    return r;
}

BoardAnswer readBoardAnswer(const HttpAnswer& a) {
    Json j = parsed(a.body);
    BoardAnswer b;
    if (a.status != 200 || !j.is_object() || !j.contains("entries") || !j["entries"].is_array()) {
        b.reason = reasonOf(a, j);
        if (b.reason.empty()) b.reason = "the server's answer is not a leaderboard";
        return b;
    }
    // A malformed entry is skipped and the rest are kept, so ok can be true with fewer entries
    // than sent, or none. A time of 12 is accepted, but a rank of 1.0 is not an integer to the
    // library.
    for (auto& e : j["entries"]) {
        if (!e.is_object() || !e.contains("rank") || !e["rank"].is_number_integer() || !e.contains("name") ||
            !e["name"].is_string() || !e.contains("time") || !e["time"].is_number() || !e.contains("id") ||
            !e["id"].is_number_integer())
            continue;
        b.entries.push_back({e["rank"].get<int>(), e["name"].get<std::string>(), e["time"].get<double>(),
                             e["id"].get<int64_t>()});
    }
    b.ok = true;
    return b;
}

Request replayRequest(const std::string& server, int64_t id) {
    Request r;
    r.url = serverBase(server) + "/api/runs/" + std::to_string(id) + "/replay";
    return r;
}

std::optional<std::string> readReplayAnswer(const HttpAnswer& a, std::string* reason) {
    if (a.status == 200) return a.body;
    // reason may be null, and it is left untouched on success.
    if (reason) *reason = reasonOf(a, parsed(a.body));
    return std::nullopt;
}

HttpAnswer send(Transport& t, const Request& r) {
    // A GET carries only the URL; headers or a body set on such a request would be dropped.
    return r.post ? t.post(r.url, r.headers, r.body) : t.get(r.url);
}

SubmitAnswer Client::submit(const std::string& replay, const Identity& id, const std::string& name) {
    return readSubmitAnswer(send(t_, submitRequest(server_, replay, id, name)));
}

BoardAnswer Client::leaderboard(const std::string& scene, std::optional<uint64_t> seed, int limit) {
    return readBoardAnswer(send(t_, leaderboardRequest(server_, scene, seed, limit)));
}

std::optional<std::string> Client::replay(int64_t id, std::string* reason) {
    return readReplayAnswer(send(t_, replayRequest(server_, id)), reason);
}

}  // namespace rv::board
