/*
 * Maps SDL scancodes to the game's keys, and back by searching that same mapping, so a new key is
 * added in one place.
 */
#include "app/window/keys.h"

#include <SDL2/SDL_scancode.h>

namespace rv {

// The range arithmetic needs A to Z and Alpha1 to Alpha9 to be consecutive in Key: the scancode
// two past A gives the key two past Key::A.
Key keyFromScancode(int sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return Key(int(Key::A) + (sc - SDL_SCANCODE_A));
    // SDL orders the digit row 1..9 then 0.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return Key(int(Key::Alpha1) + (sc - SDL_SCANCODE_1));
    switch (sc) {
        case SDL_SCANCODE_0:
            return Key::Alpha0;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_AC_BACK:
            return Key::Escape;  // the phone's back key
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_RETURN:
            return Key::Return;
        case SDL_SCANCODE_KP_ENTER:
            return Key::Return;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_UP:
            return Key::Up;
        case SDL_SCANCODE_DOWN:
            return Key::Down;
        case SDL_SCANCODE_LEFT:
            return Key::Left;
        case SDL_SCANCODE_RIGHT:
            return Key::Right;
        case SDL_SCANCODE_LSHIFT:
            return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return Key::RightShift;
        case SDL_SCANCODE_LCTRL:
            return Key::LeftControl;
        case SDL_SCANCODE_RCTRL:
            return Key::RightControl;
        default:
            return Key::None;
    }
}

// Where two scancodes share a key the lower one wins, so Return gives the main Return key, not the
// keypad's.
int scancodeFromKey(Key key) {
    // Without this check None would match the first unmapped scancode, which is 0.
    if (key == Key::None) return -1;
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
        if (keyFromScancode(sc) == key) return sc;
    return -1;
}

}  // namespace rv
