#pragma once
// The leaderboard as a client sees it: submit a replay, read a scene's best runs, fetch a run's
// replay (a ghost). Requests go through a transport, so the desktop sends them with its HTTP
// library and the browser build with its own fetch; the client itself only builds requests and
// reads answers. Client's calls block; the request and answer functions below serve callers that
// send requests their own way (the game's background sender, the browser's fetch).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rv::board {

struct HttpAnswer {
    int status = 0;      // 0: no answer (the reason says why)
    std::string body;
    std::string reason;  // transport failure
};

class Transport {
public:
    virtual ~Transport() = default;
    virtual HttpAnswer get(const std::string& url) = 0;
    virtual HttpAnswer post(const std::string& url, const std::map<std::string, std::string>& headers,
                            const std::string& body) = 0;
};

// The desktop's transport (cpp-httplib), with a time-out in seconds; http:// addresses only.
std::unique_ptr<Transport> makeHttpTransport(double timeoutSeconds);

struct Identity {
    std::string player, token;  // empty until the server hands them out
    bool known() const { return !player.empty(); }
};

struct SubmitAnswer {
    int status = 0;
    bool verified = false;
    std::optional<double> time;
    std::optional<int> rank;
    std::optional<int64_t> id;
    std::string reason;  // the server's, or the transport's
    std::string outcome;
    Identity issued;     // set when this submission made us a player
    std::string body;    // the server's answer as sent
};

struct BoardEntry {
    int rank = 0;
    std::string name;
    double time = 0;
    int64_t id = 0;
};

struct BoardAnswer {
    bool ok = false;
    std::string reason;
    std::vector<BoardEntry> entries;
};

// One request as the client would send it.
struct Request {
    bool post = false;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
};

Request submitRequest(const std::string& server, const std::string& replay, const Identity& id,
                      const std::string& name);
SubmitAnswer readSubmitAnswer(const HttpAnswer& a);
Request leaderboardRequest(const std::string& server, const std::string& scene, std::optional<uint64_t> seed,
                           int limit);
BoardAnswer readBoardAnswer(const HttpAnswer& a);
Request replayRequest(const std::string& server, int64_t id);
// The replay text of a verified run, or nullopt with `reason` set.
std::optional<std::string> readReplayAnswer(const HttpAnswer& a, std::string* reason);
// The server address as requests are built from it: no trailing slash.
std::string serverBase(std::string server);

// Sends a request through a blocking transport.
HttpAnswer send(Transport& t, const Request& r);

class Client {
public:
    Client(Transport& t, std::string server) : t_(t), server_(serverBase(std::move(server))) {}
    SubmitAnswer submit(const std::string& replay, const Identity& id, const std::string& name);
    BoardAnswer leaderboard(const std::string& scene, std::optional<uint64_t> seed, int limit);
    // The replay text of a verified run, or nullopt with `reason` set.
    std::optional<std::string> replay(int64_t id, std::string* reason);

private:
    Transport& t_;
    std::string server_;
};

// A query value made safe for a URL.
std::string urlEncode(const std::string& s);

}  // namespace rv::board
