/*
 * Checks the text of player names and of ids and tokens, by length and by the characters allowed.
 */
#include "board/protocol.h"

namespace rv::board {

std::string nameProblem(const std::string& name) {
    if (name.size() < kMinName || name.size() > kMaxName)
        return "a name is " + std::to_string(kMinName) + " to " + std::to_string(kMaxName) + " characters";
    // The test goes byte by byte, so a letter outside ASCII is refused at its first byte.
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return "a name may hold letters, digits, spaces and - _ . only";
    }
    // front and back need a non-empty string, which the length check above has ensured.
    if (name.front() == ' ' || name.back() == ' ') return "a name may not start or end with a space";
    return {};
}

bool wellFormedSecret(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace rv::board
