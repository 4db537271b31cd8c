/*
 * Turns the OpenGL back buffer into a picture file. The pixels are read as RGBA, flipped and
 * stripped of alpha, then encoded through a sink into an output file that is committed last. The
 * read needs a current context and must come before the buffer swap, after which the back buffer's
 * contents are undefined.
 */
#include "app/window/screenshot.h"

#include <stb/stb_image_write.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/window/gl.h"
#include "platform/output_file.h"

namespace rv {

std::vector<uint8_t> rgbTopDown(const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0) return {};
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // With height 3, output row 0 comes from source row 2; size_t keeps the offset from
        // overflowing int.
        const uint8_t* src = rgba + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t* dst = out.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    return out;
}

ScreenshotFormat screenshotFormat(const std::string& file) {
    std::string ext = std::filesystem::path(file).extension().string();
    // tolower is undefined for negative values, which a plain char may hold.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return ScreenshotFormat::Png;
    if (ext == ".jpg" || ext == ".jpeg") return ScreenshotFormat::Jpeg;
    return ScreenshotFormat::None;
}

bool saveScreenshot(const std::string& file, int width, int height, std::string* error) {
    if (width <= 0 || height <= 0) {
        if (error) *error = "the window has no pixels";
        return false;
    }
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    while (glGetError() != GL_NO_ERROR) {
    }  // earlier errors are not this read's
    // Rows are packed without padding, matching the width * 4 stride that rgbTopDown assumes and
    // the size of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        if (error) *error = "reading the frame failed (GL error " + std::to_string(e) + ")";
        return false;
    }
    std::vector<uint8_t> rgb = rgbTopDown(rgba.data(), width, height);
    const ScreenshotFormat format = screenshotFormat(file);
    // An unknown extension stops here, before the output file object exists.
    if (format == ScreenshotFormat::None) {
        if (error) *error = file + ": name a .png, .jpg or .jpeg file";
        return false;
    }
    OutputFile out(file);
    const bool encoded =
        format == ScreenshotFormat::Jpeg
            ? stbi_write_jpg_to_func(outputFileSink, &out, width, height, 3, rgb.data(), kJpegQuality) != 0
            : stbi_write_png_to_func(outputFileSink, &out, width, height, 3, rgb.data(), width * 3) != 0;
    if (!out.failed() && !encoded && !out.failed()) {
        out.abandon();
        if (error) *error = file + ": cannot encode the picture";
        return false;
    }
    // A failed sink write also comes here, leaving the result and its message to commit.
    OutputResult r = out.commit();
    if (!r && error) *error = "cannot write " + r.message();
    return bool(r);
}

}  // namespace rv
