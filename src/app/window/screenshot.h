#pragma once
// Reading the frame back to a picture file: PNG, or JPEG by the file's name.
#include <cstdint>
#include <string>
#include <vector>

namespace rv {

// RGBA rows bottom first (as glReadPixels gives them) to RGB rows top first (as PNG wants them).
std::vector<uint8_t> rgbTopDown(const uint8_t* rgba, int width, int height);
enum class ScreenshotFormat { None, Png, Jpeg };
// By the name's extension, in any case: .png, .jpg or .jpeg; None for anything else.
ScreenshotFormat screenshotFormat(const std::string& file);
constexpr int kJpegQuality = 92;  // 1..100
// Reads the current read buffer (the back buffer before the swap) and writes it in the format its
// name asks for; a name of no known format writes nothing and says so.
bool saveScreenshot(const std::string& file, int width, int height, std::string* error);

}  // namespace rv
