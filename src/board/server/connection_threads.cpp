#include "board/server/connection_threads.h"

#include <algorithm>

namespace rv::board {

ConnectionThreads::ConnectionThreads(size_t most, size_t ready) : most_(std::max<size_t>(most, 1)) {
    std::lock_guard lock(m_);
    for (size_t i = 0; i < std::min(ready, most_); ++i) startOne();
}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::startOne() {
    ++starting_;
    threads_.emplace_back([this] { work(); });
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(fn));
    // Every waiting job needs a thread of its own: a connection may hold one for minutes.
    if (jobs_.size() > idle_ + starting_ && threads_.size() < most_ && !stopping_) startOne();
    wake_.notify_one();
}

void ConnectionThreads::shutdown() {
    std::vector<std::thread> all;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        all.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : all)
        if (t.joinable()) t.join();
}

size_t ConnectionThreads::threads() const {
    std::lock_guard lock(m_);
    return threads_.size();
}

void ConnectionThreads::work() {
    std::unique_lock lock(m_);
    --starting_;
    while (true) {
        ++idle_;
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // What was queued before the stop is still served (the library closes its sockets).
        if (jobs_.empty()) return;
        auto fn = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        fn();
        lock.lock();
    }
}

}  // namespace rv::board
