/*
 * Opens a hidden SDL window with a GL context, lets a test draw into it and reads the result back
 * as plain bytes. A failed step leaves the object usable but not ok(), with SDL's message kept in
 * why(), so a test checks it through RV_NEED_GL before any GL call. Pixels are read from the back
 * buffer, so they have to be fetched before any buffer swap.
 */
#pragma once
// An offscreen GL 3.3 core context for drawing tests; tests skip where none can be made.
#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/window/gl.h"

namespace rv::test {

class GlContext {
  public:
    GlContext(int width, int height) : width_(width), height_(height) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");  // never a visible window from a test
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why_ = SDL_GetError();
            return;
        }
        video_ = true;
        // SDL applies these attributes when the window and context are created, so they must be
        // set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ =
            SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) {
            why_ = SDL_GetError();
            return;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) why_ = SDL_GetError();
    }
    // Released in reverse order of creation, and only what was made, since the constructor can
    // stop after any step.
    ~GlContext() {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool ok() const { return context_ != nullptr; }
    const std::string& why() const { return why_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The back buffer as RGBA, rows top first.
    std::vector<uint8_t> pixels() const {
        std::vector<uint8_t> bottomUp(size_t(width_) * size_t(height_) * 4), out(bottomUp.size());
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        size_t row = size_t(width_) * 4;
        // GL returns the bottom row first, so output row 0 is copied from row height - 1.
        for (int y = 0; y < height_; ++y)
            std::copy_n(bottomUp.data() + size_t(height_ - 1 - y) * row, row,
                        out.data() + size_t(y) * row);
        return out;
    }

  private:
    int width_, height_;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string why_;
};

}  // namespace rv::test

// GTEST_SKIP returns from the function it stands in, so use this directly in a test body or SetUp,
// not in a helper.
#define RV_NEED_GL(ctx) \
    if (!(ctx).ok()) GTEST_SKIP() << "no OpenGL 3.3 context here: " << (ctx).why()
