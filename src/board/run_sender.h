#pragma once
// The game's side of the leaderboard: every finished drive goes out in the background, the
// answer (its rank, or why not) and the scene's best runs come back for the result screen, and a
// run that could not go out waits in the preferences folder ("unsent/", as `rovantis submit`
// keeps it) until the server answers again, on this start or a later one.
//
// RunSender is the whole logic and never waits: it starts at most one request at a time through
// an AsyncTransport and goes on when the answer comes. BackgroundSender runs it where it cannot
// hold up a frame: on a worker thread on the desktop, on the browser's fetch in the page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/client.h"
#include "board/identity.h"

namespace rv::board {

// A request that answers later, through `done` (which may also run before the call returns).
class AsyncTransport {
  public:
    using Done = std::function<void(HttpAnswer)>;
    virtual ~AsyncTransport() = default;
    virtual void send(const Request& r, Done done) = 0;
};

// A blocking transport as an AsyncTransport: answers before send returns (for a worker thread).
class BlockingAsAsync : public AsyncTransport {
  public:
    explicit BlockingAsAsync(Transport& t) : t_(t) {}
    void send(const Request& r, Done done) override { done(board::send(t_, r)); }

  private:
    Transport& t_;
};

struct SenderSettings {
    std::string server;                 // http://HOST:PORT
    std::filesystem::path prefsFolder;  // empty: the identity and unsent runs in memory only
    size_t maxKept = 100;               // runs waiting at most; a drive past it is not kept
    double firstRetry = 2;              // seconds after the first failure, doubling ...
    double maxRetry = 300;              // ... up to this
    int triesPerDrive = 8;              // failed sends in a row before it waits for the next drive
    int topCount = 5;                   // best runs fetched for the result screen, 1..100
};

// A drive as it goes to the board.
struct DriveToSend {
    std::string scene;
    std::optional<uint64_t> seed;  // the board's seed: set where every seed is a board of its own
    std::string replay;            // the replay file's bytes
};

// What the result screen shows of the latest drive.
struct DriveStatus {
    enum State {
        None,       // no drive sent yet
        Sending,    // on its way
        Ranked,     // verified and on the board
        Unranked,   // verified, not on the board (no finish)
        Refused,    // the server refused it or could not verify it
        Waiting,    // the server is out of reach: kept, goes out later
        NotKept,    // out of reach and the unsent runs are at their cap
    } state = None;
    uint64_t drive = 0;       // counts the drives handed over, from 1
    std::optional<int> rank;  // Ranked
    std::string reason;       // the server's or the transport's words
    int64_t runId = 0;        // the server's id of the run, once known
    bool boardKnown = false;  // `top` holds the server's answer
    std::vector<BoardEntry> top;

    // The short line a player reads: "rank 3", "not verified: ...", "leaderboard offline, ...".
    std::string line() const;
};

// A replay asked for by its run id (a ghost from the board).
struct FetchedReplay {
    int64_t id = 0;
    bool done = false;
    std::optional<std::string> replay;
    std::string reason;  // when there is no replay
};

class RunSender {
  public:
    // `now` gives seconds on a steady clock; the retry times are read from it.
    RunSender(SenderSettings s, AsyncTransport& transport, std::function<double()> now);
    RunSender(const RunSender&) = delete;
    RunSender& operator=(const RunSender&) = delete;

    // Keeps the drive (in unsent/ until it goes out) and sends it after any kept before it.
    uint64_t add(DriveToSend d);
    // Asks for a run's replay; its answer shows in fetched().
    void fetchReplay(int64_t id);
    // Starts the next request when one is due and none is under way. Never waits.
    void pump();
    // Seconds on the clock when pump has something to do next; nullopt: nothing until add.
    std::optional<double> nextDue() const;
    bool busy() const { return inFlight_; }

    const DriveStatus& status() const { return status_; }
    const FetchedReplay& fetched() const { return fetched_; }
    size_t waiting() const { return queue_.size(); }
    // Counts the writes and removals of kept files (the browser copies its folder to storage
    // after each).
    uint64_t fileChanges() const { return fileChanges_; }
    // Problems keeping files (the folder is full or read-only), for the log; cleared when read.
    std::vector<std::string> takeProblems();

  private:
    struct Item {
        std::filesystem::path file;  // empty: kept in memory only
        std::string replay;          // read from the file when it goes
        uint64_t drive = 0;          // 0: kept from an earlier start
        std::string scene;
        std::optional<uint64_t> seed;
    };
    void sendNext();
    void submitted(const Item& item, const HttpAnswer& a);
    void failed(const Item& item, const std::string& reason);
    void boardAnswered(uint64_t drive, const HttpAnswer& a);

    SenderSettings s_;
    AsyncTransport& transport_;
    std::function<double()> now_;
    std::optional<Outbox> outbox_;
    Identity id_;
    bool identityDamaged_ = false;  // then a new one is used but never written over the file
    std::vector<Item> queue_;
    DriveStatus status_;
    FetchedReplay fetched_;
    bool fetchWanted_ = false;
    std::optional<uint64_t> boardWanted_;  // the drive whose board is still to fetch
    std::string boardScene_;
    std::optional<uint64_t> boardSeed_;
    bool inFlight_ = false;
    int failures_ = 0;  // in a row
    double dueAt_ = 0;
    uint64_t drives_ = 0;
    uint64_t fileChanges_ = 0;
    std::vector<std::string> problems_;
};

// A RunSender where it cannot hold up a frame. Every call returns at once.
class BackgroundSender {
  public:
    // The platform's own transport: cpp-httplib on a worker thread (each request bounded by
    // `timeoutSeconds`), or the browser's fetch.
    BackgroundSender(SenderSettings s, double timeoutSeconds = 10);
    // A blocking transport of the caller's on a worker thread (desktop only; tests).
    BackgroundSender(SenderSettings s, std::unique_ptr<Transport> blocking);
    ~BackgroundSender();
    BackgroundSender(const BackgroundSender&) = delete;
    BackgroundSender& operator=(const BackgroundSender&) = delete;

    uint64_t add(DriveToSend d);
    void fetchReplay(int64_t id);
    // Once a frame, on the frame thread (the browser's requests start and finish here).
    void poll();
    DriveStatus status() const;
    FetchedReplay fetched() const;
    std::vector<std::string> takeProblems();

    struct State;

  private:
    std::shared_ptr<State> st_;  // shared with a worker left to finish its last request
};

}  // namespace rv::board
