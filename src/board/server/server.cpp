/*
 * Runs the leaderboard's HTTP server and the processes that verify submitted replays. A submission
 * is checked, stored as a queued run in one transaction, and then polled for a short while in the
 * hope of answering with the verdict. Verifier processes claim runs from the same database, play
 * them through the Judge and write back the result, so the two sides meet only in the store. Board
 * reads are answered from a cache keyed by version counters, which a watcher thread and the
 * request handlers refresh. One stop flag, set by signals, ends the serving loop, the verifier
 * loop and waiting submissions.
 */
#include "board/server/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "board/protocol.h"
#include "board/server/board_cache.h"
#include "board/server/connection_threads.h"

// POSIX leaves this declaration to the program. spawn passes it on, which is how a verifier learns
// its parent's process id.
extern char** environ;

namespace rv::board {

namespace {

using Json = nlohmann::ordered_json;

// Wall-clock seconds since the epoch, because the times are stored and compared by several
// processes; a steady clock has no meaning outside one machine's uptime.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The handler does nothing but set this flag, as little else is allowed inside a signal handler;
// the loops poll it.
std::atomic<bool> gStop{false};
void onSignal(int) { gStop = true; }

// Connections to the store, one per thread that asks, kept for the next request.
class StorePool {
public:
    explicit StorePool(std::string address) : address_(std::move(address)) {}
    // Holds a connection for one scope and returns it to the pool at the end. It must not outlive
    // the pool. It can be neither copied nor moved, so take has to return it as a fresh temporary.
    struct Lease {
        StorePool* pool;
        std::unique_ptr<Store> store;
        ~Lease() {
            // A lease whose store was reset has nothing to return.
            if (store) pool->giveBack(std::move(store));
        }
        Store* operator->() { return store.get(); }
        Store& operator*() { return *store; }
    };
    Lease take() {
        {
            // The lock ends with this block, so a slow connect below does not hold up threads that
            // could reuse an idle connection.
            std::lock_guard lock(m_);
            if (!idle_.empty()) {
                // The most recently returned connection goes out first. The pool grows to as many
                // as were ever leased at once.
                auto s = std::move(idle_.back());
                idle_.pop_back();
                return {this, std::move(s)};
            }
        }
        return {this, std::make_unique<Store>(openDb(address_))};
    }
    // A connection that failed is dropped rather than kept.
    void drop(Lease& l) { l.store.reset(); }

private:
    void giveBack(std::unique_ptr<Store> s) {
        std::lock_guard lock(m_);
        idle_.push_back(std::move(s));
    }
    std::string address_;
    std::mutex m_;
    std::vector<std::unique_ptr<Store>> idle_;
};

void answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Returns void so that handlers can write "return refuse(...)" and leave in one statement.
void refuse(httplib::Response& res, int status, const std::string& reason) {
    answer(res, status, Json{{"error", status}, {"reason", reason}});
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of a guess was right. Only a length mismatch returns early, and the caller
// compares two hex digests.
bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= (unsigned char)(a[i] ^ b[i]);
    return d == 0;
}

// ASCII letters, digits, _ and - only, 1 to 64 of them. The cache key in board relies on a scene
// having no slash.
bool sceneNameOk(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool parseCount(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    // Digits only, so signs and spaces are refused. Nineteen is the length of INT64_MAX; strtoll
    // clamps a larger 19-digit number to that value. The output is untouched on failure.
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    int64_t v = std::strtoll(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

Json verdictJson(Store& store, const RunRecord& r) {
    Json j{{"id", r.id}};
    // An unfinished run has the same main keys with null values, so a client can read them without
    // first looking at the state.
    if (r.state != "done") {
        j["verified"] = nullptr;
        j["time"] = nullptr;
        j["rank"] = nullptr;
        j["reason"] = "queued: not verified yet (GET /api/runs/" + std::to_string(r.id) + " tells when it is)";
        j["state"] = r.state;
        return j;
    }
    j["verified"] = r.verified;
    // A time is given only for a verified run that has an outcome; otherwise the key is present
    // but null.
    j["time"] = r.verified && !r.outcome.empty() ? Json(r.time) : Json();
    j["rank"] = r.ranked ? Json(store.rank(r)) : Json();
    j["reason"] = r.reason.empty() ? Json() : Json(r.reason);
    j["outcome"] = r.outcome.empty() ? Json() : Json(r.outcome);
    j["distance"] = r.distance;
    j["topSpeed"] = r.topSpeed;
    j["scene"] = r.scene;
    j["seed"] = r.seed;
    j["state"] = r.state;
    return j;
}

// The request handlers and what they share. Handlers run on many threads at once, so each leases
// its own store, while the cache and the versions are common to all. The options and the judge are
// held by reference and must outlive this object.
class Api {
public:
    Api(const ServeOptions& o, const Judge& judge) : o_(o), judge_(judge), pool_(o.db) {
        // Read before the thread starts: a store that cannot be opened throws here, while there is
        // no thread to join yet.
        versions_.take(pool_.take()->boardVersions());
        watcher_ = std::thread([this] { watchBoards(); });
    }
    ~Api() {
        {
            // Set under the mutex, or the watcher could test the flag, miss the change and then
            // sleep through the notification.
            std::lock_guard lock(watchM_);
            stopWatching_ = true;
        }
        watchWake_.notify_all();
        // Joined before the members are destroyed, since the watcher uses the versions and the
        // mutex.
        watcher_.join();
    }

    void install(httplib::Server& s) {
        // The game in a browser asks from the page's own origin. Every answer may be read by any
        // page: the API has no cookies or other ambient credentials (a player's token travels in
        // a header its own client adds), so no origin can act as anyone it could not anyway.
        s.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
        // A browser sends this preflight before a cross-origin request with custom headers, and
        // drops the request if they are not listed. The answer may be kept for 600 seconds.
        s.Options(R"(/api/.*)", [](const httplib::Request&, httplib::Response& r) {
            r.status = 204;
            r.set_header("Access-Control-Allow-Methods", "GET, POST");
            r.set_header("Access-Control-Allow-Headers", std::string("Content-Type, ") + kPlayerHeader + ", " +
                                                             kTokenHeader + ", " + kNameHeader);
            r.set_header("Access-Control-Max-Age", "600");
        });
        s.Post("/api/runs", [this](const httplib::Request& q, httplib::Response& r) { guarded(r, [&] { submit(q, r); }); });
        s.Get("/api/leaderboard", [this](const httplib::Request& q, httplib::Response& r) { guarded(r, [&] { board(q, r); }); });
        // The id part excludes slashes, so this route and the plain run route never match the same
        // path.
        s.Get(R"(/api/runs/([^/]+)/replay)", [this](const httplib::Request& q, httplib::Response& r) {
            guarded(r, [&] { replay(q, r); });
        });
        s.Get(R"(/api/runs/([^/]+))", [this](const httplib::Request& q, httplib::Response& r) { guarded(r, [&] { status(q, r); }); });
        // Whatever the routes above did not answer still gets a reason in JSON.
        const size_t most = o_.limits.replayBytes;
        s.set_error_handler([most](const httplib::Request& q, httplib::Response& r) {
            // The library calls this for every error status, including those set by refuse; a body
            // means the reason is already there.
            if (!r.body.empty()) return;
            std::string why = r.status == 404   ? "no such resource: " + q.method + " " + q.path
                              : r.status == 413 && q.get_header_value("Content-Type") == "application/x-www-form-urlencoded"
                                  ? "send the replay as text/plain: a form-encoded body is read only up to 8192 bytes"
                              : r.status == 413 ? "the body is larger than the " + std::to_string(most) +
                                                      " bytes this server takes"
                              : r.status == 400 ? "the request could not be read"
                                                : "the request failed";
            refuse(r, r.status, why);
        });
    }

private:
    template <class F>
    void guarded(httplib::Response& res, F&& f) {
        try {
            f();
        } catch (const DbError& e) {
            std::fprintf(stderr, "rovantis serve: %s\n", e.what());
            refuse(res, 503, "the store is unavailable, try again later");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rovantis serve: %s\n", e.what());
            refuse(res, 500, "the server failed on this request");
        }
    }

    // Goes from cheap checks to costly ones: size, headers, the replay's content, and only then
    // the database. Every refusal inside the transaction leaves by return, which rolls back all
    // that was written so far.
    void submit(const httplib::Request& q, httplib::Response& res) {
        const Limits& lim = o_.limits;
        if (q.body.size() > lim.replayBytes)
            return refuse(res, 413, "the replay has " + std::to_string(q.body.size()) + " bytes; at most " +
                                        std::to_string(lim.replayBytes) + " are taken");
        const std::string player = q.get_header_value(kPlayerHeader), token = q.get_header_value(kTokenHeader);
        const bool hasName = q.has_header(kNameHeader);
        const std::string name = q.get_header_value(kNameHeader);
        // True when exactly one of the two is present. With neither, the submission creates a new
        // player.
        if (player.empty() != token.empty())
            return refuse(res, 400, std::string("send both ") + kPlayerHeader + " and " + kTokenHeader + ", or neither");
        if (!player.empty() && (!wellFormedSecret(player) || !wellFormedSecret(token)))
            return refuse(res, 401, "unknown player or wrong token");
        if (hasName) {
            if (auto why = nameProblem(name); !why.empty()) return refuse(res, 400, "X-Name: " + why);
        }
        // Done before a connection is leased, so a malformed replay costs the store nothing.
        Looked look = judge_.look(q.body, lim);
        // The judge marks a replay made for different content by how its reason begins; that
        // becomes 409, and other failures 400. Changing that wording changes the status.
        if (!look.ok) return refuse(res, look.reason.rfind("other content", 0) == 0 ? 409 : 400, look.reason);

        const std::string replayHash = sha256Hex(q.body);
        const double t = now();
        // Declared before the transaction and so destroyed after it: the rollback must run while
        // this thread still holds the connection.
        auto store = pool_.take();
        std::string newId, newToken;
        int64_t id = 0;
        bool renamed = false;
        {
            // Asks for the immediate form because the checks below are reads that decide a later
            // write.
            Transaction tx(store->db(), true);
            if (!player.empty()) {
                auto p = store->player(player);
                // The same answer for an unknown player and a wrong token: nothing to probe with.
                if (!p || !constantTimeEqual(p->tokenHash, sha256Hex(token)))
                    return refuse(res, 401, "unknown player or wrong token");
                store->lockPlayer(player);
                // The lock comes before the count, as two submissions counting at once could both
                // find room. With a limit of 10, the eleventh within 60 seconds gets 429.
                if (store->submissionsSince(player, t - 60) >= lim.perMinute)
                    return refuse(res, 429, "at most " + std::to_string(lim.perMinute) +
                                                " submissions a minute per player; try again in a minute");
                if (hasName && name != p->name) {
                    store->renamePlayer(player, name);
                    renamed = true;
                }
            }
            // Compared by the hash of the exact body, whoever sent it.
            if (auto earlier = store->runWithReplay(replayHash))
                return refuse(res, 409, "this replay was submitted before, as run " + std::to_string(*earlier));
            // Refusing here also undoes a rename made above, since nothing has been committed.
            if (store->queued() >= lim.queue) return refuse(res, 503, "the verification queue is full; try again later");
            std::string owner = player;
            if (owner.empty()) {
                newId = randomHex();
                newToken = randomHex();
                // Without a chosen name the player is called after the first four digits of the
                // id: 3fa9... becomes "driver 3fa9". Only the token's hash is stored.
                store->addPlayer({newId, hasName ? name : "driver " + newId.substr(0, 4), sha256Hex(newToken)}, t);
                owner = newId;
            }
            id = store->addRun({owner, look.scene, look.content, q.body, replayHash, look.seed, look.frames, t});
            // Must come before the wait below: other processes cannot see the run, and so cannot
            // verify it, until it is committed.
            tx.commit();
        }
        // Acknowledged from here on: the run is in the queue whatever happens to this process.
        std::optional<RunRecord> rec;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o_.waitSeconds);
        auto pause = std::chrono::milliseconds(2);
        // Polls at 2, 4, 8, 16 and then every 25 ms. The store is read at least once, even with no
        // waiting time, and a stop request ends the wait so that shutdown is not held up.
        while (true) {
            rec = store->run(id);
            if (!rec || rec->state == "done" || std::chrono::steady_clock::now() >= deadline || gStop) break;
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(25));
        }
        // A rename counts as well, because board entries carry the player's name.
        if (renamed || (rec && rec->state == "done" && rec->ranked)) boardsChanged(*store);
        Json j = rec ? verdictJson(*store, *rec) : Json{{"id", id}};
        if (!newId.empty()) {
            // Handed out once: the server keeps only the token's hash.
            j["player"] = newId;
            j["token"] = newToken;
        }
        // 202 means accepted but not judged yet, 200 verified, and 422 judged and rejected.
        int status = !rec || rec->state != "done" ? 202 : rec->verified ? 200 : 422;
        answer(res, status, j);
    }

    void board(const httplib::Request& q, httplib::Response& res) {
        const std::string scene = q.get_param_value("scene");
        if (!sceneNameOk(scene)) return refuse(res, 400, "scene: expected a scene name (letters, digits, _ and -)");
        std::optional<int64_t> seed;
        if (q.has_param("seed")) {
            int64_t v = 0;
            if (!parseCount(q.get_param_value("seed"), 0, INT64_MAX, &v))
                return refuse(res, 400, "seed: expected a whole number from 0");
            seed = v;
        }
        // Stays 10 when no limit is given. The upper bound of 100 also makes the later cast to int
        // lossless.
        int64_t limit = 10;
        if (q.has_param("limit") && !parseCount(q.get_param_value("limit"), 1, 100, &limit))
            return refuse(res, 400, "limit: expected a whole number from 1 to 100");
        // The counter first, then the board: what is kept is at least as new as the counter says.
        const int64_t version = versions_.of(scene);
        // For example "oval/-/10" for all seeds and "oval/7/10" for seed 7. No part can contain a
        // slash, so different queries cannot share a key.
        const std::string key = scene + '/' + (seed ? std::to_string(*seed) : "-") + '/' + std::to_string(limit);
        if (auto kept = boards_.find(key, version)) {
            res.status = 200;
            res.set_content(*kept, "application/json");
            return;
        }
        auto store = pool_.take();
        Json entries = Json::array();
        for (auto& e : store->leaderboard(scene, seed, int(limit)))
            entries.push_back({{"rank", e.rank}, {"name", e.name}, {"time", e.time}, {"id", e.id}});
        std::string body = Json{{"scene", scene}, {"seed", seed ? Json(*seed) : Json()}, {"entries", entries}}.dump();
        res.status = 200;
        res.set_content(body, "application/json");
        // Stored under the version read before the query, not the current one; the body is moved,
        // so it must already have been copied into the response.
        boards_.keep(key, version, std::move(body));
    }

    // On failure the response is already written, and the caller only has to return.
    bool runId(const httplib::Request& q, httplib::Response& res, int64_t* id) {
        if (parseCount(q.matches[1], 1, INT64_MAX, id)) return true;
        refuse(res, 400, "expected a run id (a whole number from 1)");
        return false;
    }

    void replay(const httplib::Request& q, httplib::Response& res) {
        int64_t id = 0;
        if (!runId(q, res, &id)) return;
        auto store = pool_.take();
        auto text = store->replay(id);
        if (!text) return refuse(res, 404, "no verified run " + std::to_string(id));
        // Refreshed before the text goes out, so a client that has seen this replay does not then
        // read a board from before it.
        boardsChanged(*store);
        res.status = 200;
        res.set_content(*text, "text/plain");
    }

    void status(const httplib::Request& q, httplib::Response& res) {
        int64_t id = 0;
        if (!runId(q, res, &id)) return;
        auto store = pool_.take();
        auto rec = store->run(id);
        if (!rec) return refuse(res, 404, "no run " + std::to_string(id));
        // Keeps the client's view in order: once told that its run is ranked, it should find it on
        // the next board read.
        if (rec->state == "done" && rec->ranked) boardsChanged(*store);
        answer(res, 200, verdictJson(*store, *rec));
    }

    const ServeOptions& o_;
    const Judge& judge_;
    // Runs verified that no one has asked about yet reach the boards this often.
    static constexpr auto kBoardsReadEvery = std::chrono::milliseconds(20);

    // Polls the version counters on a connection of its own, since the verifiers are separate
    // processes and cannot notify this one.
    void watchBoards() {
        std::unique_ptr<Store> store;
        bool said = false;
        std::unique_lock lock(watchM_);
        // wait_for returns the predicate's value: false after a timeout, which means poll again,
        // and true once the destructor asks to stop.
        while (!watchWake_.wait_for(lock, kBoardsReadEvery, [&] { return stopWatching_; })) {
            // Released during the database work, so the destructor can set the flag without
            // waiting for a slow query.
            lock.unlock();
            try {
                if (!store) store = std::make_unique<Store>(openDb(o_.db));
                versions_.take(store->boardVersions());
                said = false;
            } catch (const DbError& e) {
                store.reset();  // opened again next time
                // One line per outage rather than fifty a second; a successful read arms it again.
                if (!said) std::fprintf(stderr, "rovantis serve: %s\n", e.what());
                said = true;
            }
            lock.lock();
        }
    }

    // Before a verdict goes out: the boards it may have changed are read again by the next read.
    void boardsChanged(Store& store) { versions_.take(store.boardVersions()); }

    StorePool pool_;
    BoardCache boards_;
    BoardVersions versions_;
    std::mutex watchM_;
    std::condition_variable watchWake_;
    bool stopWatching_ = false;
    std::thread watcher_;
};

// The verifier processes: started from the given command, started again when one ends.
class Workers {
public:
    Workers(const ServeOptions& o) : o_(o) {}
    ~Workers() { stopAll(); }
    void start(int n) {
        for (int i = 0; i < n; ++i) pids_.push_back(spawn());
    }
    // Collects ended workers and starts their replacements.
    void tend() {
        for (auto& pid : pids_) {
            int status = 0;
            // WNOHANG makes this a poll, so the serving loop is not blocked by workers that are
            // still running.
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                if (!o_.quiet)
                    std::fprintf(stderr, "rovantis serve: verifier %d ended (%s %d); starting another\n", pid,
                                 WIFSIGNALED(status) ? "signal" : "exit",
                                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
                pid = spawn();
            } else if (pid <= 0) {
                pid = spawn();
            }
        }
    }
    void stopAll() {
        // All are signalled first and waited for afterwards, so they shut down side by side and
        // not one after another.
        for (int pid : pids_)
            if (pid > 0) ::kill(pid, SIGTERM);
        for (int pid : pids_)
            if (pid > 0) ::waitpid(pid, nullptr, 0);
        pids_.clear();
    }

private:
    int spawn() {
        // A copy, because argv needs writable strings. The pointers stay valid as the vector is
        // not changed again. The command needs at least one element, and its first must be a path,
        // as posix_spawn does not search PATH.
        std::vector<std::string> args = o_.workerCommand;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        return pid;
    }
    const ServeOptions& o_;
    std::vector<int> pids_;
};

// The library listens with a queue of 5 connections: a burst of new clients beyond that has its
// handshakes dropped and retried a second later (and some fail). Listening again on the same
// socket widens the queue; the socket is also kept from the verifier processes started later.
void widenListenQueue(int port) {
    // The library does not hand out its socket, so the descriptors are tried in turn, beginning
    // after the three standard streams. Files and ordinary connections drop out at the
    // SO_ACCEPTCONN test.
    for (int fd = 3; fd < 1024; ++fd) {
        int listening = 0;
        socklen_t len = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        sockaddr_storage addr{};
        socklen_t alen = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
        // Ports are kept in network byte order, hence ntohs. Any other address family gives -1,
        // which matches no port.
        int p = addr.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port)
                : addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                             : -1;
        if (p != port) continue;
        ::listen(fd, SOMAXCONN);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

// Turns the 32-byte digest into 64 lowercase digits, high half of each byte first: 0xaf becomes
// "af". Stored token and replay hashes have this form, so changing it would leave them unmatched.
std::string sha256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += digits[md[i] >> 4];
        out += digits[md[i] & 15];
    }
    return out;
}

// Gives 128 random bits as 32 hex digits, used for player ids, tokens and verifier tags.
std::string randomHex() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        // May return fewer bytes than asked or be interrupted by a signal, so the loop continues
        // from what it has.
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += size_t(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Splits an address into host and port and writes them only on success; on failure only the reason
// is set. Port 0 is allowed and means any free port.
bool parseListen(const std::string& text, std::string* host, int* port, std::string* why) {
    std::string h, p;
    if (!text.empty() && text[0] == '[') {
        auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *why = "expected [ADDR]:PORT";
            return false;
        }
        // The brackets keep IPv6 colons apart from the port's: "[::1]:8080" gives "::1" and
        // "8080".
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            *why = "expected ADDR:PORT";
            return false;
        }
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    int64_t v = 0;
    if (!parseCount(p, 0, 65535, &v)) {
        *why = "expected a port from 0 to 65535";
        return false;
    }
    *host = h;
    *port = int(v);
    return true;
}

// A verifier's whole life: claim a run, play it, write the result, repeat. It ends on a stop flag
// or when its parent has gone, and is looked at only between runs.
int verifyLoop(const std::string& db, const Judge& judge, const Limits& limits, double leaseSeconds,
               const std::atomic<bool>& stop, int parent, bool quiet) {
    Store store(openDb(db));
    // Names this verifier in claim and finish, so a result is refused when another one has taken
    // the run over meanwhile.
    const std::string tag = randomHex();
    auto pause = std::chrono::milliseconds(1);
    while (!stop && !gStop) {
        // An orphan is given a new parent by the system, so a changed id means the server has
        // ended. This also covers a server that died before the death signal was requested.
        if (parent && ::getppid() != parent) break;  // the server is gone: so are we
        std::optional<Job> job;
        try {
            job = store.claim(tag, now(), leaseSeconds);
        } catch (const DbError& e) {
            if (!quiet) std::fprintf(stderr, "rovantis verifier: %s\n", e.what());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        if (!job) {
            std::this_thread::sleep_for(pause);
            // An idle verifier backs off from 1 ms to 20 ms between looks, and returns to 1 ms as
            // soon as it gets a run.
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
            continue;
        }
        pause = std::chrono::milliseconds(1);
        Result r;
        // A run that has already taken down verifiers is not tried for ever.
        if (job->attempts > 3) {
            // On the fourth claim attempts is 4, so the reason says 3 times. The run is finished
            // with this reason without being played again.
            r.reason = "verification failed " + std::to_string(job->attempts - 1) + " times; the run is not counted";
        } else {
            r = judge.verify(job->replay, limits);
        }
        try {
            if (!store.finish(job->id, tag, r, now()) && !quiet)
                std::fprintf(stderr, "rovantis verifier: run %lld was taken over before it was done\n",
                             (long long)job->id);
        } catch (const DbError& e) {
            if (!quiet) std::fprintf(stderr, "rovantis verifier: %s\n", e.what());
        }
    }
    return 0;
}

// Runs in one of two roles, chosen by verifyOnly: a verifier, or the HTTP server that starts
// verifiers. Returns 0 after a normal stop, 1 when it cannot listen and 2 for a malformed listen
// address.
int serve(const ServeOptions& o, const Judge& judge) {
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // Otherwise writing to a connection the client has closed would kill the process; ignored, the
    // write merely fails.
    signal(SIGPIPE, SIG_IGN);
    // A verifier the server started ends with it, even when the server was killed outright; the
    // server has made the tables already.
    int parent = 0;
    if (const char* p = o.verifyOnly ? std::getenv("ROVANTIS_VERIFIER_PARENT") : nullptr) {
        // Stays 0 when the variable is missing or not a number, and the process then acts as a
        // verifier started by hand: it makes the tables and announces itself.
        parent = std::atoi(p);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    }
    if (!parent) {
        Store store(openDb(o.db));
        store.migrate();
    }
    if (o.verifyOnly) {
        std::atomic<bool> never{false};
        if (!o.quiet && !parent)
            std::fprintf(stderr, "rovantis serve: verifying runs from %s\n", shownAddress(o.db).c_str());
        return verifyLoop(o.db, judge, o.limits, o.leaseSeconds, never, parent, o.quiet);
    }
    std::string host, why;
    int port = 0;
    if (!parseListen(o.listen, &host, &port, &why)) {
        std::fprintf(stderr, "rovantis serve: --listen %s: %s\n", o.listen.c_str(), why.c_str());
        return 2;
    }
    httplib::Server server;
    // A thread per open connection, as many as there are clients at once (up to --threads); each
    // may also hold a database connection, so the process may open as many files as it is allowed.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    const size_t threads = size_t(std::max(o.threads, 1));
    // The library calls this when it begins listening and deletes the queue it gets. At most 16
    // threads start at once; the rest come with the connections.
    server.new_task_queue = [threads] { return new ConnectionThreads(threads, std::min<size_t>(threads, 16)); };
    // One byte above the limit, so a body just over it still reaches submit, which can name both
    // sizes. Larger ones are stopped by the library and explained by the error handler.
    server.set_payload_max_length(o.limits.replayBytes + 1);
    // Clients keep their connection: a new one per few requests would pass through the listen
    // queue, which the library keeps short.
    server.set_keep_alive_max_count(100000);
    // An answer goes out as headers and body in two writes: without this the second waits for
    // the client's delayed acknowledgement, 40 ms on Linux.
    server.set_tcp_nodelay(true);
    // Seconds an idle kept connection may hold its thread; the next two limit a stalled read or
    // write.
    server.set_keep_alive_timeout(10);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    Api api(o, judge);
    api.install(server);
    // bind_to_any_port returns the port it chose, bind_to_port only success, so both are brought
    // to one form: a port, or -1.
    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "rovantis serve: cannot listen on %s (%s)\n", o.listen.c_str(), std::strerror(errno));
        return 1;
    }
    // Before the workers start, since the close-on-exec mark has to be set by the time they are
    // spawned.
    widenListenQueue(bound);
    ::setenv("ROVANTIS_VERIFIER_PARENT", std::to_string(::getpid()).c_str(), 1);
    Workers workers(o);
    workers.start(o.workers);
    // Listening blocks, so it gets its own thread and this one is left to look after the workers.
    std::thread http([&] { server.listen_after_bind(); });
    while (!server.is_running() && http.joinable() && !gStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The line scripts wait for: the address really listened on (port 0 picks a free one).
    std::printf("rovantis serve: listening on http://%s:%d (%s, %d verifiers)\n",
                host.find(':') != std::string::npos ? ("[" + host + "]").c_str() : host.c_str(), bound,
                shownAddress(o.db).c_str(), o.workers);
    // Output to a pipe is buffered, and a waiting script would not see the line without this.
    std::fflush(stdout);
    // A stop signal or an ended verifier is noticed within about 100 ms.
    while (!gStop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        workers.tend();
    }
    // The server stops first and its thread is joined, so requests in progress finish before the
    // verifiers are ended.
    server.stop();
    http.join();
    workers.stopAll();
    return 0;
}

}  // namespace rv::board
