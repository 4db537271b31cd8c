/*
 * Scores how far apart two names are with an edit-distance table kept as three rolling rows, and
 * uses that score to suggest one known name for a mistyped one. No suggestion comes back when the
 * best score is shared or too high.
 */
#include "platform/names.h"

#include <algorithm>
#include <cctype>

namespace rv {

size_t editDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // Three rows of the table are enough for swaps of neighbours.
    std::vector<size_t> before(b.size() + 1), prev(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the rows: the finished row becomes prev, and the oldest is overwritten next.
        // That is why the answer is read from prev.
        std::swap(before, prev);
        std::swap(prev, row);
    }
    return prev[b.size()];
}

std::string closestName(std::string_view given, const std::vector<std::string>& known) {
    if (given.empty()) return "";
    // Seven letters allow two edits; one to five allow one.
    const size_t most = std::max<size_t>(1, given.size() / 3);
    size_t best = most + 1;
    const std::string* found = nullptr;
    bool tie = false;
    for (const std::string& k : known) {
        if (k == given) return "";  // it exists: nothing to suggest
        const size_t d = editDistance(given, k);
        if (d < best) best = d, found = &k, tie = false;
        else if (d == best) tie = true;
    }
    return found && !tie ? *found : "";
}

}  // namespace rv
