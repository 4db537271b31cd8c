#pragma once
// The game's side of the leaderboard: how a submitted replay is looked at and verified.
#include <filesystem>
#include <set>
#include <string>

#include "board/server/judge.h"

namespace rv {

// Outcome texts that put a run on the leaderboard: the countdown's win and a track's finish.
const std::set<std::string>& winningOutcomes();

// A judge over the content in `assets`.
board::Judge makeJudge(const std::filesystem::path& assets);

}  // namespace rv
