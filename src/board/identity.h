#pragma once
// What a player keeps between runs for the leaderboard, in the preferences folder: the id and
// secret token the server handed out ("leaderboard.txt", readable by the player alone), and the
// runs not sent yet ("unsent/", one replay a file), each written whole or not at all.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/client.h"

namespace rv::board {

// Writes `bytes` to `file` through a fresh temporary file in the same folder (never following a
// link), fsync, rename, folder fsync; on failure the old file stays and `why` says what failed.
bool writeFileAtomic(const std::filesystem::path& file, const std::string& bytes, std::string* why,
                     int mode = 0600);

// Nullopt when there is no file yet; a damaged one is an error with its reason.
std::optional<Identity> loadIdentity(const std::filesystem::path& prefsFolder, std::string* why);
bool saveIdentity(const std::filesystem::path& prefsFolder, const Identity& id, std::string* why);

// Runs waiting to be sent, oldest first.
class Outbox {
public:
    explicit Outbox(std::filesystem::path prefsFolder) : folder_(std::move(prefsFolder) / "unsent") {}
    // Keeps a replay until it is sent; returns its file, or empty with `why`.
    std::filesystem::path add(const std::string& replay, std::string* why);
    std::vector<std::filesystem::path> pending() const;
    static std::optional<std::string> read(const std::filesystem::path& file);
    void remove(const std::filesystem::path& file);

private:
    std::filesystem::path folder_;
};

}  // namespace rv::board
