#pragma once
// The game's play session and the leaderboard: every finished drive goes to the board in the
// background, the result screen's panel shows its rank and the scene's best five as they come,
// and a ghost can be fetched from the board by its run id. Without an address nothing is sent.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/finished_drive.h"
#include "board/run_sender.h"
#include "modes/leaderboard_panel.h"
#include "platform/handle.h"

namespace rv {

class Engine;

// The address as given: an http:// address of at most 200 characters, no spaces or control
// characters; nullopt with `why` otherwise.
std::optional<std::string> checkLeaderboardAddress(const std::string& text, std::string* why);
// The address in the text of a "leaderboard-server.txt": its first line, checked as above.
std::optional<std::string> leaderboardAddressInFile(const std::string& text, std::string* why);
// The preferences folder's "leaderboard-server.txt": nullopt when there is none; a file that
// holds no address is an error in `why` naming the file.
std::optional<std::string> leaderboardFromPrefs(const std::filesystem::path& folder, std::string* why);

// What the panel shows of a drive's status: the player's line and the best five.
void showOnPanel(leaderboardPanel& panel, const board::DriveStatus& s);

class LeaderboardLink {
  public:
    LeaderboardLink(std::string server, std::filesystem::path prefsFolder);
    // A test's own sender (a transport that blocks, say).
    explicit LeaderboardLink(std::unique_ptr<board::BackgroundSender> sender);

    // A drive that ended, handed over at once (a won one; the others are not sent). Its board is the scene's, and the seed's too where
    // the road is the seed's (the countdown).
    void finished(const FinishedDrive& d);
    void fetchGhost(int64_t runId);
    // Once a frame on the frame thread: never waits. Fills the current scene's panel, if it has
    // one, and logs what could not be kept.
    void frame(Engine& e);
    // The fetched ghost's replay, once, when it has come; `why` is set when it could not be had.
    std::optional<std::string> takeGhost(std::string* why);
    board::DriveStatus status() const { return sender_->status(); }

  private:
    std::unique_ptr<board::BackgroundSender> sender_;
    bool ghostTaken_ = false;
    size_t loadsSeen_ = size_t(-1);
    Ref<leaderboardPanel> panel_;  // the current scene's, looked up once per scene
    std::string shownLine_;
    std::set<std::string> countdowns_;  // scenes seen with a countdown clock
};

}  // namespace rv
