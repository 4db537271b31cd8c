#pragma once
// Reading the frame back to a PNG file.
#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// RGBA rows bottom first (as glReadPixels gives them) to RGB rows top first (as PNG wants them).
std::vector<uint8_t> rgbTopDown(const uint8_t* rgba, int width, int height);
// Reads the current read buffer (the back buffer before the swap) and writes it as PNG.
bool saveScreenshot(const std::string& file, int width, int height, std::string* error);

}  // namespace rv
