#pragma once
// How many of the window's drawable pixels make an inch on the display it is shown on, so our
// touch targets can be kept fingertip-sized. 0 when the display does not say.
struct SDL_Window;

namespace rv {

float drawableDpi(SDL_Window* window);

}  // namespace rv
