#include "app/window/display_density.h"

#include <SDL2/SDL.h>

#include <cmath>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

namespace rv {

float drawableDpi(SDL_Window* window) {
    if (!window) return 0;
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(window, &drawableW, &drawableH);
#ifdef __EMSCRIPTEN__
    // A CSS pixel is 1/96 inch by definition, a device pixel 1/devicePixelRatio of one; the canvas
    // may be backed by either, so go through the page's own width in CSS pixels.
    const double ratio = emscripten_get_device_pixel_ratio();
    const double cssWidth = EM_ASM_DOUBLE({ return window.innerWidth; });
    if (!(ratio > 0) || !(cssWidth > 0) || drawableW <= 0) return 0;
    const double devicePixels = cssWidth * ratio;
    const double dpi = 96.0 * ratio * (double(drawableW) / devicePixels);
    return std::isfinite(dpi) && dpi > 0 ? float(dpi) : 0.0f;
#else
    // SDL measures the display in window coordinates; on a high-density screen the drawable has
    // more pixels than the window has points.
    const int display = SDL_GetWindowDisplayIndex(window);
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0) return 0;
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(window, &windowW, &windowH);
    if (windowW <= 0 || drawableW <= 0) return 0;
    const float dpi = horizontal * float(drawableW) / float(windowW);
    return std::isfinite(dpi) && dpi > 0 ? dpi : 0.0f;
#endif
}

}  // namespace rv
