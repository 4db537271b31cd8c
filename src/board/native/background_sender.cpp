// The desktop's background sender: the RunSender lives on a worker thread of its own, which
// alone touches it and waits for the network; the frame thread only hands drives over and reads a
// copy of the latest answer, each under a lock held for a copy's time.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "board/run_sender.h"

namespace rv::board {

struct BackgroundSender::State {
    std::unique_ptr<Transport> blocking;
    std::mutex m;
    std::condition_variable wake;
    bool stop = false, ended = false;
    std::deque<DriveToSend> inbox;
    std::optional<int64_t> fetchAsked;
    uint64_t drivesHanded = 0;
    DriveStatus status;
    FetchedReplay fetched;
    std::vector<std::string> problems;
    std::thread worker;

    void run(SenderSettings s);
};

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void BackgroundSender::State::run(SenderSettings settings) {
    BlockingAsAsync async(*blocking);
    RunSender sender(std::move(settings), async, steadySeconds);
    std::unique_lock lock(m);
    while (!stop) {
        std::deque<DriveToSend> drives = std::exchange(inbox, {});
        std::optional<int64_t> fetch = std::exchange(fetchAsked, std::nullopt);
        lock.unlock();
        for (auto& d : drives) sender.add(std::move(d));
        if (fetch) sender.fetchReplay(*fetch);
        sender.pump();  // the request, if one is due, runs here to its answer or its time-out
        auto problems = sender.takeProblems();
        lock.lock();
        // A drive handed over while the request ran is not the one this status tells of.
        if (inbox.empty()) status = sender.status();
        if (!fetchAsked) fetched = sender.fetched();
        for (auto& p : problems) this->problems.push_back(std::move(p));
        if (stop || !inbox.empty() || fetchAsked) continue;
        const auto due = sender.nextDue();
        // Woken by a new drive, a fetch or the end; never asleep past the next retry.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (due) {
            const double in = std::max(0.0, *due - steadySeconds());
            until = std::min(until, std::chrono::steady_clock::now() +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(in)));
        }
        wake.wait_until(lock, until, [&] { return stop || !inbox.empty() || fetchAsked.has_value(); });
    }
    ended = true;
    wake.notify_all();
}

BackgroundSender::BackgroundSender(SenderSettings s, double timeoutSeconds)
    : BackgroundSender(std::move(s), makeHttpTransport(timeoutSeconds)) {}

BackgroundSender::BackgroundSender(SenderSettings s, std::unique_ptr<Transport> blocking)
    : st_(std::make_shared<State>()) {
    st_->blocking = std::move(blocking);
    st_->worker = std::thread([st = st_, s = std::move(s)]() mutable { st->run(std::move(s)); });
}

BackgroundSender::~BackgroundSender() {
    std::unique_lock lock(st_->m);
    st_->stop = true;
    st_->wake.notify_all();
    // Quitting waits a moment for a request under way, never its whole time-out: a worker still
    // waiting for the network is left to end by itself (or with the process). The run it was
    // sending stays in unsent/ until an answer removes it.
    const bool ended = st_->wake.wait_for(lock, std::chrono::seconds(1), [&] { return st_->ended; });
    lock.unlock();
    if (ended) st_->worker.join();
    else st_->worker.detach();
}

uint64_t BackgroundSender::add(DriveToSend d) {
    std::lock_guard lock(st_->m);
    st_->inbox.push_back(std::move(d));
    const uint64_t drive = ++st_->drivesHanded;
    st_->status = DriveStatus{};
    st_->status.drive = drive;
    st_->status.state = DriveStatus::Sending;
    st_->wake.notify_all();
    return drive;
}

void BackgroundSender::fetchReplay(int64_t id) {
    std::lock_guard lock(st_->m);
    st_->fetchAsked = id;
    st_->fetched = FetchedReplay{};
    st_->fetched.id = id;
    st_->wake.notify_all();
}

void BackgroundSender::poll() {}

DriveStatus BackgroundSender::status() const {
    std::lock_guard lock(st_->m);
    return st_->status;
}

FetchedReplay BackgroundSender::fetched() const {
    std::lock_guard lock(st_->m);
    return st_->fetched;
}

std::vector<std::string> BackgroundSender::takeProblems() {
    std::lock_guard lock(st_->m);
    return std::exchange(st_->problems, {});
}

}  // namespace rv::board
