// Load on a leaderboard server: readers asking for leaderboards and submitters sending distinct
// runs, for a bounded time and count, on loopback only. Prints the read latencies (p50, p99, max)
// and the runs verified per second; exit 1 on any error answer.
//
// Each reader is one keep-alive connection with one request in flight at a time. The readers are
// driven by a few threads (--reader-threads, 4 by default) waiting on all their sockets at once,
// so the load itself takes at most that many cores and a latency is not stretched by the
// generator's own 200 threads waiting for a core: it runs from just before the request is sent to
// the moment its last byte is read.
//
//   rovantis-load URL REPLAY [--readers N] [--submitters N] [--seconds S] [--max-requests N]
//                 [--pause-ms MS] [--reader-threads N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A parsed server address. After parseTarget the host is meant as a numeric address without
// brackets, since connectTo hands it to inet_pton, which looks up no names; v6 picks the socket
// family there.
struct Target {
    std::string host;
    int port = 0;
    bool v6 = false;
};

// "http://127.0.0.1:PORT", "http://[::1]:PORT", "http://localhost:PORT" (as 127.0.0.1).
bool parseTarget(const std::string& url, Target* t) {
    std::string rest = url.substr(7);
    if (auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        // The brackets keep the address's own colons apart from the port's. "[::1]:8080" has its
        // closing bracket at 4, so the host is the 3 characters from 1, "::1", and the port starts
        // at 6.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        t->v6 = true;
    } else {
        auto colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host == "localhost") host = "127.0.0.1";
    t->host = host;
    t->port = std::atoi(port.c_str());
    // atoi gives 0 for text that is not a number, so a missing or non-numeric port is refused here
    // too.
    return t->port > 0 && t->port < 65536;
}

// Returns a connected socket the caller must close, or -1 with nothing left open. The connect
// itself blocks; the socket turns non-blocking only afterwards, because the reader loop calls recv
// until it reports EAGAIN and would otherwise hang there.
int connectTo(const Target& t) {
    int fd = ::socket(t.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Without TCP_NODELAY the kernel may hold back a small request until earlier data is
    // acknowledged, and that delay would count as server latency.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = -1;
    if (t.v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(uint16_t(t.port));
        ::inet_pton(AF_INET6, t.host.c_str(), &a.sin6_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(t.port));
        ::inet_pton(AF_INET, t.host.c_str(), &a.sin_addr);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One reader's connection and the answer it is reading.
struct Reader {
    int fd = -1;
    std::string request, in;
    // `sent` starts both the latency and the 10 s limit; `next` is the earliest moment the reader
    // may ask again.
    Clock::time_point sent, next;
    bool waiting = false;  // a request is out
};

// How much of `in` one whole answer takes (0: not all here yet; -1: not an answer we read), and
// its status.
long answerLength(const std::string& in, int* status) {
    auto head = in.find("\r\n\r\n");
    // Headers that have not ended after 64 KiB are given up on, so a peer that never sends the
    // blank line cannot grow the buffer without end.
    if (head == std::string::npos) return in.size() > 65536 ? -1 : 0;
    // The prefix is 9 characters and the status 3 digits, hence at least 12 bytes before the
    // status is read at offset 9.
    if (in.compare(0, 9, "HTTP/1.1 ") != 0 || in.size() < 12) return -1;
    *status = std::atoi(in.c_str() + 9);
    long length = -1;
    // Each step stands on the line break before a header line, starting with the one that ends the
    // status line, and stops at the break that begins the blank line.
    for (size_t at = in.find("\r\n"); at < head; at = in.find("\r\n", at + 2)) {
        static const char name[] = "content-length:";
        // sizeof counts the terminating zero, hence the -1. If the name no longer fits before the
        // end of the headers, no later line can hold it either.
        if (at + 2 + sizeof name - 1 > head) break;
        bool same = true;
        for (size_t i = 0; i + 1 < sizeof name && same; ++i)
            same = char(std::tolower((unsigned char)in[at + 2 + i])) == name[i];
        if (same) length = std::atol(in.c_str() + at + 2 + sizeof name - 1);
    }
    // Only answers that state their length are understood; a chunked one, which has no
    // Content-Length, counts as unreadable.
    if (length < 0) return -1;
    // With the blank line found at 80 and a length of 600 the answer takes 684 bytes; 500 bytes in
    // the buffer would return 0, and the caller waits for more.
    const size_t whole = head + 4 + size_t(length);
    return in.size() >= whole ? long(whole) : 0;
}

}  // namespace

// Checks arguments, target and replay before any thread starts, and returns 2 if one is unusable.
// Then readers and submitters run against one deadline and one request budget, and the results are
// printed after all have been joined.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rovantis-load http://127.0.0.1:PORT REPLAY [--readers N] [--submitters N] "
                             "[--seconds S] [--max-requests N] [--pause-ms MS] [--reader-threads N]\n");
        return 2;
    }
    std::string url = argv[1];
    int readers = 200, submitters = 20, readerThreads = 4;
    double seconds = 60;
    long maxRequests = 20'000'000;
    int pauseMs = 0;  // a reader's pause between two reads; 0 asks again at once
    for (int i = 3; i < argc; i += 2) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "rovantis-load: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--readers") readers = std::atoi(argv[i + 1]);
        else if (a == "--submitters") submitters = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--max-requests") maxRequests = std::atol(argv[i + 1]);
        else if (a == "--pause-ms") pauseMs = std::atoi(argv[i + 1]);
        else if (a == "--reader-threads") readerThreads = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "rovantis-load: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Written as !(seconds > 0) so that NaN, which atof can return, is refused as well; it would
    // pass a plain seconds <= 0.
    if (readers < 0 || submitters < 0 || readerThreads < 1 || pauseMs < 0 || !(seconds > 0) || seconds > 3600) {
        std::fprintf(stderr, "rovantis-load: expected --readers, --submitters, --pause-ms from 0, --reader-threads "
                             "from 1 and --seconds above 0 and at most 3600\n");
        return 2;
    }
    // Loopback only: this tool never loads anyone else's server.
    Target target;
    // The prefix tests must stay ahead of parseTarget, which relies on them when it cuts off the
    // scheme.
    if ((url.rfind("http://127.", 0) != 0 && url.rfind("http://[::1]", 0) != 0 && url.rfind("http://localhost", 0) != 0) ||
        !parseTarget(url, &target)) {
        std::fprintf(stderr, "rovantis-load: only loopback addresses (127.0.0.0/8, [::1], localhost) with a port\n");
        return 2;
    }
    // A file that cannot be opened leaves the string empty, and the search below then reports it.
    std::ifstream in(argv[2], std::ios::binary);
    std::string replay((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto line = replay.find("\nf 0 ");
    auto at = line == std::string::npos ? line : replay.find("pointer=0,", line);
    if (at == std::string::npos) {
        std::fprintf(stderr, "rovantis-load: %s has no frame-0 line with pointer=0,... to vary\n", argv[2]);
        return 2;
    }
    // "pointer=" is 8 characters, so head ends just after the equals sign and tail starts at the
    // comma, leaving out the 0. Variant 17 then reads "pointer=17,".
    std::string head = replay.substr(0, at + 8), tail = replay.substr(at + 9);
    // Each variant is sealed again with the end line a recorder writes (see app/replay.h): "end"
    // and the 64-bit FNV-1a hash of every byte before it.
    if (size_t last = tail.rfind("\nend "); last != std::string::npos) tail.erase(last + 1);
    auto sealed = [](std::string body) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char ch : body) {
            h ^= ch;
            h *= 0x100000001b3ull;
        }
        char end[32];
        std::snprintf(end, sizeof end, "end %016llx\n", (unsigned long long)h);
        return body + end;
    };

    const auto start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::atomic<long> requests{0}, errors{0}, verified{0}, submitted{0};
    // Shared by all submitters, so no two bodies of one execution carry the same number; it starts
    // at 1 because 0 is the value in the given replay.
    std::atomic<int> variant{1};
    // Guards latencies and firstError; the counters are atomic and need no lock.
    std::mutex m;
    std::vector<double> latencies;
    std::string firstError;
    auto fail = [&](const std::string& what) {
        ++errors;
        std::lock_guard lock(m);
        if (firstError.empty()) firstError = what;
    };
    const std::string hostHeader = url.substr(7, url.find('/', 7) == std::string::npos ? std::string::npos : url.find('/', 7) - 7);
    std::vector<std::thread> threads;
    // No more threads than readers, so none starts without a connection; the inner max keeps the
    // upper bound at 1 when there are no readers.
    readerThreads = std::max(1, std::min(readerThreads, std::max(readers, 1)));
    for (int t = 0; t < readerThreads && readers > 0; ++t)
        threads.emplace_back([&, t] {
            std::vector<Reader> mine;
            // Deals the readers out in strides: with 10 readers and 4 threads, thread 1 gets 1, 5
            // and 9.
            for (int r = t; r < readers; r += readerThreads) {
                Reader rd;
                // Even readers ask for the scene's board, odd ones for the same board limited to
                // seed 1, so two different queries are in play.
                rd.request = "GET /api/leaderboard?scene=demo_countDown&limit=10" + std::string(r % 2 ? "&seed=1" : "") +
                             " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: keep-alive\r\n\r\n";
                mine.push_back(std::move(rd));
            }
            // Samples stay in the thread until it ends, so timing never waits on the shared lock;
            // the large reserve keeps reallocation out of the measured loop.
            std::vector<double> took;
            took.reserve(1 << 20);
            int ep = ::epoll_create1(EPOLL_CLOEXEC);
            // Connects reader i, replacing any connection it had. Closing the old socket also
            // takes it out of the epoll set, and its partial answer is dropped. The event carries
            // the index i, so `mine` must not be reordered. After a failed connect fd stays -1 and
            // the loop below passes that reader over.
            auto open = [&](size_t i) {
                Reader& rd = mine[i];
                if (rd.fd >= 0) ::close(rd.fd);
                rd.fd = connectTo(target);
                rd.in.clear();
                rd.waiting = false;
                if (rd.fd < 0) return false;
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = i;
                ::epoll_ctl(ep, EPOLL_CTL_ADD, rd.fd, &ev);
                return true;
            };
            // Sends the reader's next request; false when the connection is gone.
            auto send = [&](Reader& rd) {
                rd.sent = Clock::now();
                // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                // otherwise SIGPIPE would end the whole process. A partly sent request counts as
                // failure, and the caller reconnects.
                ssize_t n = ::send(rd.fd, rd.request.data(), rd.request.size(), MSG_NOSIGNAL);
                rd.waiting = n == ssize_t(rd.request.size());
                return rd.waiting;
            };
            for (size_t i = 0; i < mine.size(); ++i) {
                if (!open(i)) {
                    fail("read failed: cannot connect");
                    mine[i].next = end;
                } else {
                    mine[i].next = start;
                }
            }
            auto more = [&] { return Clock::now() < end && requests < maxRequests; };
            std::vector<epoll_event> events(mine.size() + 1);
            char buf[16384];
            // Each pass first sends what is due, then waits for sockets and reads what came.
            while (true) {
                const auto now = Clock::now();
                bool anyOut = false;
                Clock::time_point soonest = end;
                // Readers whose pause is over ask again; at the end, the ones still waiting are read out.
                for (size_t i = 0; i < mine.size(); ++i) {
                    Reader& rd = mine[i];
                    if (rd.waiting) {
                        anyOut = true;
                        // The late request yields an error but no latency sample, and the new
                        // connection keeps its answer from being taken for that of a later
                        // request.
                        if (now - rd.sent > std::chrono::seconds(10)) {
                            fail("read failed: no answer in 10 s");
                            open(i);
                        }
                        continue;
                    }
                    if (rd.fd < 0 || !more()) continue;
                    if (rd.next <= now) {
                        // more() only looked at the counter, and another thread may have taken the
                        // last request since; this increment decides. The counter may end above
                        // the limit, which is harmless as it is not printed.
                        if (requests++ >= maxRequests) continue;
                        if (!send(rd)) {
                            fail("read failed: the connection was closed");
                            open(i);
                            // A short delay, so a server that keeps closing connections is not hit
                            // in a tight loop.
                            rd.next = now + std::chrono::milliseconds(10);
                            continue;
                        }
                        anyOut = true;
                    } else {
                        soonest = std::min(soonest, rd.next);
                    }
                }
                // Leaves only once no answer is owed and no request may be sent; readers that are
                // merely pausing keep the loop alive.
                if (!anyOut && !more()) break;
                auto waitFor = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
                // Never negative, because epoll_wait would then block indefinitely. The 100 ms cap
                // lets the 10 s limit and the deadline be noticed while all sockets are silent: a
                // pause of 250 ms is waited out as about 100, 100 and 50.
                int timeout = int(std::clamp<long long>(waitFor, 0, 100));
                int n = ::epoll_wait(ep, events.data(), int(events.size()), timeout);
                // An interrupted wait returns -1, which simply handles no events.
                for (int e = 0; e < n; ++e) {
                    const size_t i = size_t(events[e].data.u64);
                    Reader& rd = mine[i];
                    // Reads until the socket is empty, since an answer may arrive in several
                    // pieces or be larger than buf.
                    while (true) {
                        ssize_t got = ::recv(rd.fd, buf, sizeof buf, 0);
                        if (got > 0) {
                            rd.in.append(buf, size_t(got));
                            continue;
                        }
                        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                        if (got < 0 && errno == EINTR) continue;
                        // Closed by the server: an error if an answer was owed.
                        if (rd.waiting) fail("read failed: the server closed the connection");
                        open(i);
                        rd.next = Clock::now();
                        break;
                    }
                    if (!rd.waiting) continue;
                    int status = 0;
                    long whole = answerLength(rd.in, &status);
                    if (whole == 0) continue;
                    const auto done = Clock::now();
                    took.push_back(std::chrono::duration<double, std::milli>(done - rd.sent).count());
                    rd.waiting = false;
                    // The pause runs from the answer, not from the send, so a slower server is
                    // asked less often: 2 ms answers with a 98 ms pause make about 10 reads a
                    // second per reader.
                    rd.next = done + std::chrono::milliseconds(pauseMs);
                    if (whole < 0) {
                        fail("read answered something that is not an HTTP answer");
                        // With no known end to this answer the next one could not be found in the
                        // stream, so the connection is replaced.
                        open(i);
                        continue;
                    }
                    // The answer's length is known here, so an error status is counted but the
                    // connection stays in use.
                    if (status != 200) fail("read answered " + std::to_string(status));
                    rd.in.erase(0, size_t(whole));
                }
            }
            for (auto& rd : mine)
                if (rd.fd >= 0) ::close(rd.fd);
            ::close(ep);
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), took.begin(), took.end());
        });
    // Each submitter has its own client and blocks on each post, so it has one run in flight at a
    // time. Its requests come out of the same budget as the reads.
    for (int s = 0; s < submitters; ++s)
        threads.emplace_back([&] {
            httplib::Client c(url);
            // A post begun just before the deadline may be waited for past it, so the program can
            // run longer than --seconds.
            c.set_read_timeout(30, 0);
            c.set_tcp_nodelay(true);
            httplib::Headers who;
            while (Clock::now() < end && requests++ < maxRequests) {
                std::string body = sealed(head + std::to_string(variant++) + tail);
                auto t0 = Clock::now();
                auto res = c.Post("/api/runs", who, body, "text/plain");
                const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
                ++submitted;
                // An empty result means no HTTP answer came at all; 200 and 202 both count as
                // accepted.
                if (!res || (res->status != 200 && res->status != 202)) {
                    fail(res ? "submit answered " + std::to_string(res->status) + ": " + res->body
                             : "submit failed: " + httplib::to_string(res.error()) + " after " +
                                   std::to_string(waited) + " s");
                    continue;
                }
                // With exceptions turned off, a body that is not JSON gives a value that is not an
                // object, which the checks below pass over.
                auto j = nlohmann::json::parse(res->body, nullptr, false);
                if (j.is_object() && j.value("verified", false)) ++verified;
                // The first answer that names a player supplies the identity for this thread's
                // later posts; until then they go out without those headers.
                if (who.empty() && j.is_object() && j.contains("player"))
                    who = {{"X-Player", j["player"].get<std::string>()}, {"X-Token", j["token"].get<std::string>()}};
            }
        });
    // The joins come before latencies and firstError are read, which is why no lock is taken from
    // here on.
    for (auto& t : threads) t.join();
    // Measured after the joins, so the rates also cover the time spent waiting for the last
    // answers.
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted list, and rounds the position down: for 200 samples p99 is 0.99 * 199 =
    // 197.01, so index 197. No samples give 0.
    auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[size_t(p * double(latencies.size() - 1))]; };
    std::printf("%.1f s, %d readers (pause %d ms, %d threads), %d submitters\n", took, readers, pauseMs, readerThreads,
                submitters);
    std::printf("reads: %zu (%.0f a second), p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies.size(),
                double(latencies.size()) / took, pct(0.5), pct(0.99), latencies.empty() ? 0.0 : latencies.back());
    // The first number includes posts that failed; the second counts only answers that said
    // verified, so a 202 without that field is left out.
    std::printf("submissions: %ld, verified %ld (%.1f a second)\n", submitted.load(), verified.load(),
                double(verified) / took);
    std::printf("errors: %ld%s%s\n", errors.load(), firstError.empty() ? "" : ", first: ", firstError.c_str());
    return errors ? 1 : 0;
}
