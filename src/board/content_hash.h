#pragma once
// The hash that names the content a run was made with: the scene's file and every template. A
// replay carries it, so a leaderboard can tell a run of other content from one it can verify.
#include <filesystem>
#include <optional>
#include <string>

namespace rv::board {

// 16 hex digits (FNV-1a, 64 bits) over "scenes/<scene>.json" and templates/*.json in name order,
// each framed by its path and length; nullopt when the scene's file cannot be read. Not a secret
// and not a defence: the server replays every run with its own files whatever a replay claims.
std::optional<std::string> contentHash(const std::filesystem::path& assets, const std::string& scene);

// 64-bit FNV-1a of bytes, continuing from `h`.
uint64_t fnv1a(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace rv::board
