#pragma once
// Text from outside (a name in a file, a line of a replay) shown in a message: control bytes are
// written as \xNN, so a NUL cannot cut the message short and no byte can steer the terminal.
// Line breaks and tabs stay as they are; messages use them.
#include <string>
#include <string_view>

namespace rv {

inline std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace rv
