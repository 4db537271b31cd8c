#pragma once
// The HTTP server's threads. The library serves each connection on one thread for as long as the
// client keeps it open, so a fixed number of threads is a fixed number of clients: the next one
// waits, unanswered, until another leaves. These threads grow with the connections open at once,
// up to `most`, and stay for the next ones (an idle thread costs a little memory, no CPU).
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rv::board {

class ConnectionThreads : public httplib::TaskQueue {
public:
    // `ready` threads are started at once.
    ConnectionThreads(size_t most, size_t ready);
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    size_t threads() const;

private:
    void work();
    void startOne();  // with m_ held

    const size_t most_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;      // threads waiting for a job
    size_t starting_ = 0;  // threads started that have not looked for one yet
    bool stopping_ = false;
};

}  // namespace rv::board
