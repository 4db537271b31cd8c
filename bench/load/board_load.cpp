// Load on a leaderboard server: readers asking for leaderboards and submitters sending distinct
// runs, for a bounded time and count, on loopback only. Prints the read latencies (p50, p99, max)
// and the runs verified per second; exit 1 on any error answer.
//
//   rovantis-load URL REPLAY [--readers N] [--submitters N] [--seconds S] [--max-requests N]
#include <httplib.h>

#include <algorithm>
#include <atomic>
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

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rovantis-load http://127.0.0.1:PORT REPLAY [--readers N] [--submitters N] "
                             "[--seconds S] [--max-requests N] [--pause-ms MS]\n");
        return 2;
    }
    std::string url = argv[1];
    int readers = 200, submitters = 20;
    double seconds = 60;
    long maxRequests = 5'000'000;
    int pauseMs = 0;  // a reader's pause between two reads; 0 asks again at once
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--readers") readers = std::atoi(argv[i + 1]);
        else if (a == "--submitters") submitters = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--max-requests") maxRequests = std::atol(argv[i + 1]);
        else if (a == "--pause-ms") pauseMs = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "rovantis-load: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Loopback only: this tool never loads anyone else's server.
    if (url.rfind("http://127.", 0) != 0 && url.rfind("http://[::1]", 0) != 0 && url.rfind("http://localhost", 0) != 0) {
        std::fprintf(stderr, "rovantis-load: only loopback addresses (127.0.0.0/8, [::1], localhost)\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::string replay((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto line = replay.find("\nf 0 ");
    auto at = line == std::string::npos ? line : replay.find("pointer=0,", line);
    if (at == std::string::npos) {
        std::fprintf(stderr, "rovantis-load: %s has no frame-0 line with pointer=0,... to vary\n", argv[2]);
        return 2;
    }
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

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::atomic<long> requests{0}, errors{0}, verified{0}, submitted{0};
    std::atomic<int> variant{1};
    std::mutex m;
    std::vector<double> latencies;
    std::string firstError;
    auto fail = [&](const std::string& what) {
        ++errors;
        std::lock_guard lock(m);
        if (firstError.empty()) firstError = what;
    };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            httplib::Client c(url);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true);
            c.set_read_timeout(10, 0);
            std::vector<double> mine;
            const std::string path = "/api/leaderboard?scene=demo_countDown&limit=10" + std::string(r % 2 ? "&seed=1" : "");
            while (Clock::now() < end && requests++ < maxRequests) {
                auto t0 = Clock::now();
                auto res = c.Get(path);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                if (!res || res->status != 200) fail(res ? "read answered " + std::to_string(res->status)
                                                                  : "read failed: " + httplib::to_string(res.error()));
                if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            std::lock_guard lock(m);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    for (int s = 0; s < submitters; ++s)
        threads.emplace_back([&] {
            httplib::Client c(url);
            c.set_read_timeout(30, 0);
            c.set_tcp_nodelay(true);
            httplib::Headers who;
            while (Clock::now() < end && requests++ < maxRequests) {
                std::string body = sealed(head + std::to_string(variant++) + tail);
                auto t0 = Clock::now();
                auto res = c.Post("/api/runs", who, body, "text/plain");
                const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
                ++submitted;
                if (!res || (res->status != 200 && res->status != 202)) {
                    fail(res ? "submit answered " + std::to_string(res->status) + ": " + res->body
                             : "submit failed: " + httplib::to_string(res.error()) + " after " +
                                   std::to_string(waited) + " s");
                    continue;
                }
                auto j = nlohmann::json::parse(res->body, nullptr, false);
                if (j.is_object() && j.value("verified", false)) ++verified;
                if (who.empty() && j.is_object() && j.contains("player"))
                    who = {{"X-Player", j["player"].get<std::string>()}, {"X-Token", j["token"].get<std::string>()}};
            }
        });
    auto start = Clock::now();
    for (auto& t : threads) t.join();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) { return latencies.empty() ? 0.0 : latencies[size_t(p * double(latencies.size() - 1))]; };
    std::printf("%.1f s, %d readers (pause %d ms), %d submitters\n", took, readers, pauseMs, submitters);
    std::printf("reads: %zu, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies.size(), pct(0.5), pct(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    std::printf("submissions: %ld, verified %ld (%.1f a second)\n", submitted.load(), verified.load(),
                double(verified) / took);
    std::printf("errors: %ld%s%s\n", errors.load(), firstError.empty() ? "" : ", first: ", firstError.c_str());
    return errors ? 1 : 0;
}
