#pragma once
// `rovantis play` run as a player would start it, offscreen, and its screenshots read back.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_command.h"

namespace rv::test {

using Result = CommandResult;

inline Result play(const std::string& args) {
    // Offscreen Mesa: no display needed; the dummy audio driver keeps CI quiet.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The source tree's assets, whatever folder the test runs in.
    return runCommand(std::string(RV_BINARY) + " play " + args + " --assets " RV_ASSETS_DIR);
}

// Only a machine that cannot make a GL context at run time skips (no EGL driver, say).
inline bool noWindowHere(const Result& r) {
    return r.code == 1 && (r.out.find("cannot open a window") != std::string::npos ||
                           r.out.find("no OpenGL") != std::string::npos ||
                           r.out.find("cannot start SDL video") != std::string::npos);
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    // Pixels in a box that pass `pred`.
    template <class P>
    int count(int x0, int y0, int x1, int y1, P pred) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) n += pred(at(x, y)) ? 1 : 0;
        return n;
    }
};

inline Image load(const std::filesystem::path& file) {
    Image img;
    int n = 0;
    unsigned char* data = stbi_load(file.c_str(), &img.w, &img.h, &n, 3);
    if (!data) return {};
    img.rgb.assign(data, data + size_t(img.w) * size_t(img.h) * 3);
    stbi_image_free(data);
    return img;
}

}  // namespace rv::test
