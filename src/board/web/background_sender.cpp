// The browser's background sender: the page has one thread, and its requests go through the
// browser's fetch, which answers between frames. The RunSender is pumped once a frame from the
// frame loop; a pump only starts a request, so no frame ever waits for the network.
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

#include "board/run_sender.h"
#include "board/web/fetch_transport.h"

namespace rv::board {

struct BackgroundSender::State {
    std::unique_ptr<FetchTransport> fetch;
    std::unique_ptr<RunSender> sender;
    uint64_t filesSynced = 0;

    // The preferences folder lives in IndexedDB: a kept run, a sent one's removal and the
    // player's identity are written through as they happen, so a closed tab loses none.
    void syncFiles() {
        if (sender->fileChanges() == filesSynced) return;
        filesSynced = sender->fileChanges();
        EM_ASM({
            if (typeof FS !== "undefined" && FS.syncfs)
                FS.syncfs(false, function(err) {
                    if (err) console.error("rovantis: leaderboard files not saved: " + err);
                });
        });
    }
};

BackgroundSender::BackgroundSender(SenderSettings s, double timeoutSeconds) : st_(std::make_shared<State>()) {
    st_->fetch = std::make_unique<FetchTransport>(timeoutSeconds);
    st_->sender = std::make_unique<RunSender>(std::move(s), *st_->fetch, [] { return emscripten_get_now() / 1000.0; });
}

BackgroundSender::~BackgroundSender() {
    // Answers still on their way find no one to tell: the transport drops them.
    st_->sender.reset();
}

uint64_t BackgroundSender::add(DriveToSend d) {
    const uint64_t drive = st_->sender->add(std::move(d));
    st_->sender->pump();
    st_->syncFiles();
    return drive;
}

void BackgroundSender::fetchReplay(int64_t id) {
    st_->sender->fetchReplay(id);
    st_->sender->pump();
}

void BackgroundSender::poll() {
    st_->sender->pump();
    st_->syncFiles();
}

DriveStatus BackgroundSender::status() const {
    return st_->sender->status();
}

FetchedReplay BackgroundSender::fetched() const {
    return st_->sender->fetched();
}

std::vector<std::string> BackgroundSender::takeProblems() {
    return st_->sender->takeProblems();
}

}  // namespace rv::board
#endif
