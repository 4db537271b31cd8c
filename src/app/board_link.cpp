/*
 * Connects a play session to the leaderboard without blocking the frame: finished drives and ghost
 * requests go to a background sender, and a per-frame call brings back status, problems and panel
 * rows. That call also learns which scenes have a countdown, which decides whether a later drive
 * carries its seed, so it must have run in a scene before a drive there is handed over.
 */
#include "app/board_link.h"

#include <fstream>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "modes/leaderboard_panel.h"
#include "modes/timer_count_down.h"
#include "platform/engine.h"
#include "platform/scene.h"

namespace rv {

std::optional<std::string> checkLeaderboardAddress(const std::string& text, std::string* why) {
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return std::nullopt;
    };
    if (text.rfind("http://", 0) != 0 || text.size() <= 7) return fail("expected an http://HOST:PORT address");
    if (text.size() > 200) return fail("an address of at most 200 characters");
    for (unsigned char c : text)
        if (c <= ' ' || c >= 127) return fail("an address has no spaces or control characters");
    return text;
}

std::optional<std::string> leaderboardAddressInFile(const std::string& text, std::string* why) {
    return checkLeaderboardAddress(text.substr(0, text.find_first_of("\r\n")), why);
}

std::optional<std::string> leaderboardFromPrefs(const std::filesystem::path& folder, std::string* why) {
    if (folder.empty()) return std::nullopt;
    const auto file = folder / "leaderboard-server.txt";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // 256 bytes exceed the 200-character limit, so an overlong address is refused as too long
    // instead of being cut to a valid one. A shorter file ends the read early, and gcount gives
    // the real length.
    std::string line(256, '\0');
    in.read(line.data(), std::streamsize(line.size()));
    line.resize(size_t(in.gcount()));
    std::string w;
    auto address = leaderboardAddressInFile(line, &w);
    if (!address && why) *why = file.string() + ": " + w;
    return address;
}

void showOnPanel(leaderboardPanel& panel, const board::DriveStatus& s) {
    std::vector<std::string> rows;
    int own = -1;
    for (const auto& e : s.top) {
        // Run id 0 means no run to mark; `own` then stays -1, otherwise it is the row's zero-based
        // index.
        if (s.runId != 0 && e.id == s.runId) own = int(rows.size());
        rows.push_back(leaderboardPanel::rowText(e.rank, e.name, e.time));
    }
    panel.show(leaderboardPanel::headingText(s.line()), rows, own);
}

LeaderboardLink::LeaderboardLink(std::string server, std::filesystem::path prefsFolder)
    : LeaderboardLink(std::make_unique<board::BackgroundSender>(
          board::SenderSettings{std::move(server), std::move(prefsFolder)}, 10.0)) {}

LeaderboardLink::LeaderboardLink(std::unique_ptr<board::BackgroundSender> sender) : sender_(std::move(sender)) {}

void LeaderboardLink::finished(const FinishedDrive& d) {
    // A drive that did not win has no place on a board: sending it would only spend the player's
    // submissions a minute.
    if (!d.won) return;
    board::DriveToSend s;
    s.scene = d.scene;
    if (countdowns_.count(d.scene)) s.seed = d.seed;
    s.replay.assign(d.replay.begin(), d.replay.end());
    sender_->add(std::move(s));
}

void LeaderboardLink::fetchGhost(int64_t runId) {
    // Rearms takeGhost, which hands over one result per request.
    ghostTaken_ = false;
    sender_->fetchReplay(runId);
}

void LeaderboardLink::frame(Engine& e) {
    sender_->poll();
    // The count is compared, not the scene name, so reloading the same scene also looks the panel
    // up again. It starts at size_t(-1), which makes the first frame count as a change.
    if (e.sceneLoads().size() != loadsSeen_) {
        loadsSeen_ = e.sceneLoads().size();
        if (e.scene().findComponent<timerCountDown>()) countdowns_.insert(e.scene().name());
        panel_ = e.scene().findComponent<leaderboardPanel>();
    }
    for (auto& p : sender_->takeProblems()) e.log().warn("leaderboard: " + p);
    if (leaderboardPanel* panel = panel_.get()) {
        const board::DriveStatus s = sender_->status();
        showOnPanel(*panel, s);
#ifdef __EMSCRIPTEN__
        // The page's tests read what the panel says.
        if (const std::string line = s.line(); line != shownLine_) {
            shownLine_ = line;
            EM_ASM({ Module.boardLine = UTF8ToString($0); }, line.c_str());
        }
#endif
    }
}

std::optional<std::string> LeaderboardLink::takeGhost(std::string* why) {
    if (ghostTaken_) return std::nullopt;
    board::FetchedReplay f = sender_->fetched();
    if (f.id == 0 || !f.done) return std::nullopt;
    // Set on failure too, so the reason is reported once. Before that, nullopt with `why`
    // untouched means nothing has arrived yet.
    ghostTaken_ = true;
    if (!f.replay && why) *why = "run " + std::to_string(f.id) + ": " + f.reason;
    return f.replay;
}

}  // namespace rv
