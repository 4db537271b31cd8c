/*
 * Sends drives to the leaderboard one request at a time and turns the answers into a status for
 * the latest drive. add queues a drive, and pump picks the next request: a replay, then a board,
 * then the head of the queue. submitted either drops the run and asks for its board or, through
 * failed, leaves it at the head with a later due time. There is no lock here and the callbacks
 * hold `this`, so calls and answers must not run in parallel, and the object must outlive an open
 * request.
 */
#include "board/run_sender.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace rv::board {

std::string DriveStatus::line() const {
    switch (state) {
        case None:
            return "";
        case Sending:
            return "sending to the leaderboard...";
        case Ranked:
            return "rank " + std::to_string(rank.value_or(0));
        case Unranked:
            return reason.empty() ? "verified, not on the leaderboard" : reason;
        case Refused:
            return "not verified: " + (reason.empty() ? std::string("the server refused it") : reason);
        case Waiting:
            return "leaderboard offline, will send later";
        case NotKept:
            return "offline, and too many runs wait: not kept";
    }
    return "";
}

RunSender::RunSender(SenderSettings s, AsyncTransport& transport, std::function<double()> now)
    : s_(std::move(s)), transport_(transport), now_(std::move(now)) {
    s_.topCount = std::clamp(s_.topCount, 1, 100);
    // With 0 tries, runs kept from an earlier start would count as given up before their first
    // send.
    s_.triesPerDrive = std::max(1, s_.triesPerDrive);
    if (s_.prefsFolder.empty()) return;
    std::string why;
    // An empty `why` means there is no identity to load yet, which is no problem to report.
    if (auto id = loadIdentity(s_.prefsFolder, &why)) id_ = *id;
    else if (!why.empty()) identityDamaged_ = true, problems_.push_back(why + "; runs go out under a new player, the file is left as it is");
    outbox_.emplace(s_.prefsFolder);
    // Runs an earlier start could not send go first.
    for (auto& f : outbox_->pending()) queue_.push_back({f, {}, 0, {}, {}});
}

std::vector<std::string> RunSender::takeProblems() {
    return std::exchange(problems_, {});
}

uint64_t RunSender::add(DriveToSend d) {
    const uint64_t drive = ++drives_;
    status_ = DriveStatus{};
    status_.drive = drive;
    status_.state = DriveStatus::Sending;
    boardWanted_.reset();
    // A new drive earns the kept ones a fresh round of tries.
    if (failures_ >= s_.triesPerDrive) failures_ = s_.triesPerDrive - 1;
    // At the cap the drive still gets its number and a status, but nothing is written or queued.
    if (queue_.size() >= s_.maxKept) {
        status_.state = DriveStatus::NotKept;
        status_.reason = std::to_string(queue_.size()) + " runs wait already";
        return drive;
    }
    Item item{{}, std::move(d.replay), drive, std::move(d.scene), d.seed};
    if (outbox_) {
        std::string why;
        item.file = outbox_->add(item.replay, &why);
        ++fileChanges_;
        if (item.file.empty()) problems_.push_back("the run is not kept for a later send: " + why);
    }
    // The item holds the bytes in memory as well, so a drive whose file could not be written is
    // still sent by this process.
    queue_.push_back(std::move(item));
    return drive;
}

void RunSender::fetchReplay(int64_t id) {
    fetched_ = FetchedReplay{};
    fetched_.id = id;
    fetchWanted_ = true;
}

std::optional<double> RunSender::nextDue() const {
    if (inFlight_) return std::nullopt;
    if (fetchWanted_ || boardWanted_) return now_();
    if (queue_.empty() || failures_ >= s_.triesPerDrive) return std::nullopt;
    // This may lie in the past, as 0 does after a success; it then means at once.
    return dueAt_;
}

void RunSender::pump() {
    if (inFlight_) return;
    const double now = now_();
    // A ghost asked for goes first: the player is waiting to race it.
    if (fetchWanted_) {
        fetchWanted_ = false;
        // Set before send, because the transport may answer before send returns; set afterwards,
        // it would stay true and block every later request.
        inFlight_ = true;
        const int64_t id = fetched_.id;
        transport_.send(replayRequest(s_.server, id), [this, id](HttpAnswer a) {
            inFlight_ = false;
            // Another replay was asked for meanwhile: this answer is dropped, and fetchWanted_ is
            // still set for the new one.
            if (fetched_.id != id) return;
            fetched_.replay = readReplayAnswer(a, &fetched_.reason);
            fetched_.done = true;
        });
        return;
    }
    if (boardWanted_) {
        const uint64_t drive = *boardWanted_;
        boardWanted_.reset();
        inFlight_ = true;
        transport_.send(leaderboardRequest(s_.server, boardScene_, boardSeed_, s_.topCount),
                        [this, drive](HttpAnswer a) { boardAnswered(drive, a); });
        return;
    }
    if (queue_.empty() || failures_ >= s_.triesPerDrive || now < dueAt_) return;
    sendNext();
}

void RunSender::sendNext() {
    // A copy, because submitted may erase the queue's head while this item is still in use.
    Item item = queue_.front();
    if (!item.file.empty() && item.replay.empty()) {
        auto body = Outbox::read(item.file);
        if (!body) {
            // Gone or unreadable since: nothing left to send.
            problems_.push_back(item.file.string() + ": cannot be read; left out");
            queue_.erase(queue_.begin());
            return;
        }
        item.replay = std::move(*body);
    }
    inFlight_ = true;
    transport_.send(submitRequest(s_.server, item.replay, id_, ""),
                    [this, item](HttpAnswer a) { submitted(item, a); });
}

void RunSender::failed(const Item& item, const std::string& reason) {
    ++failures_;
    // With the default settings the delays run 2, 4, 8 and so on to 256 seconds at the eighth
    // failure; a ninth would give 512 and be cut to 300.
    dueAt_ = now_() + std::min(s_.maxRetry, s_.firstRetry * std::pow(2.0, double(failures_ - 1)));
    if (item.drive != 0 && item.drive == status_.drive) {
        status_.state = DriveStatus::Waiting;
        status_.reason = reason;
    }
    // The latest drive waits behind it too.
    if (status_.state == DriveStatus::Sending)
        for (const Item& q : queue_)
            if (q.drive == status_.drive) status_.state = DriveStatus::Waiting, status_.reason = reason;
}

void RunSender::submitted(const Item& item, const HttpAnswer& a) {
    inFlight_ = false;
    SubmitAnswer s = readSubmitAnswer(a);
    // Taken before the status is judged, so the next request uses the new identity even if this
    // run has to go again.
    if (s.issued.known()) {
        id_ = s.issued;
        std::string why;
        if (!s_.prefsFolder.empty() && !identityDamaged_) {
            ++fileChanges_;
            if (!saveIdentity(s_.prefsFolder, s.issued, &why)) problems_.push_back("the server made you a player, but " + why);
        }
    }
    // No answer, a server that cannot take it now, or too many at once: it goes again later.
    // Anything else is the server's last word on the run (a repeat is refused, never counted twice).
    if (s.status == 0 || s.status >= 500 || s.status == 429) return failed(item, s.reason);
    failures_ = 0;
    dueAt_ = 0;
    // Both fields are compared: runs from an earlier start all have drive 0 and differ by file,
    // while runs held only in memory have no file and differ by drive.
    if (!queue_.empty() && queue_.front().file == item.file && queue_.front().drive == item.drive)
        queue_.erase(queue_.begin());
    // The file goes only after a final answer, so quitting before that leaves the run for the next
    // start.
    if (outbox_ && !item.file.empty()) outbox_->remove(item.file), ++fileChanges_;
    // A run from an earlier start, or one overtaken by a newer drive, leaves the status alone and
    // asks for no board.
    if (item.drive == 0 || item.drive != status_.drive) return;
    status_.runId = s.id.value_or(0);
    status_.reason = s.reason;
    // Tested first, as a 202 carries no verdict yet and would otherwise fall through to the cases
    // below.
    if (s.status == 202) status_.state = DriveStatus::Unranked, status_.reason = "sent; the server is still checking it";
    else if (s.verified && s.rank) status_.state = DriveStatus::Ranked, status_.rank = s.rank;
    else if (s.verified) status_.state = DriveStatus::Unranked;
    else status_.state = DriveStatus::Refused;
    // Only noted here; a later pump sends the board request.
    boardWanted_ = item.drive;
    boardScene_ = item.scene;
    boardSeed_ = item.seed;
}

void RunSender::boardAnswered(uint64_t drive, const HttpAnswer& a) {
    inFlight_ = false;
    // A newer drive has reset the status, so this board no longer belongs to it.
    if (drive != status_.drive) return;
    BoardAnswer b = readBoardAnswer(a);
    if (!b.ok) return;  // the rank stands on its own; the list stays empty
    status_.boardKnown = true;
    status_.top = std::move(b.entries);
    // The constructor keeps topCount at 1 or more, so the cast to size_t cannot wrap.
    if (status_.top.size() > size_t(s_.topCount)) status_.top.resize(size_t(s_.topCount));
}

}  // namespace rv::board
