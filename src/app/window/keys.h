#pragma once
// SDL keys to the game's key codes, by physical position, so WASD drives on any keyboard layout.
#include "platform/input.h"

namespace rv {

// An SDL_Scancode value; Key::None for keys the game does not know.
Key keyFromScancode(int scancode);
// A scancode that keyFromScancode reads as `key` (the main one of several); -1 for Key::None.
int scancodeFromKey(Key key);

}  // namespace rv
