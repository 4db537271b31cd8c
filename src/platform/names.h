#pragma once
// Names typed by hand (a command, an option, a scene, an object's path) against the names that
// exist, for the "did you mean" of an error message.
#include <string>
#include <string_view>
#include <vector>

namespace rv {

// Edits (a letter added, dropped, changed, or two neighbours swapped) between a and b, case
// ignored.
size_t editDistance(std::string_view a, std::string_view b);

// The known name nearest `given`, when it is near enough to be a slip of the keyboard (at most a
// third of its letters, and at least one, changed) and nearer than any other; empty otherwise.
std::string closestName(std::string_view given, const std::vector<std::string>& known);

}  // namespace rv
