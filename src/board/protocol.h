#pragma once
// What the leaderboard's server and its clients agree on: names, limits' defaults, the headers.
#include <string>

namespace rv::board {

inline constexpr const char* kPlayerHeader = "X-Player";
inline constexpr const char* kTokenHeader = "X-Token";
inline constexpr const char* kNameHeader = "X-Name";
inline constexpr int kDefaultPort = 8090;

inline constexpr size_t kMinName = 1, kMaxName = 20;  // characters (ASCII)
// Empty when `name` may be shown on a leaderboard, else why not. Letters, digits, space, '-', '_'
// and '.', no space at either end: nothing a screen or a page could read as markup or control.
std::string nameProblem(const std::string& name);

// A player id or token as the server hands them out: 32 lowercase hex digits.
bool wellFormedSecret(const std::string& s);

}  // namespace rv::board
