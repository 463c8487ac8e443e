// Whether a window manager looks after the windows of the display.
#pragma once

#include <SDL.h>

namespace host {

// On X11: whether a window manager that follows the EWMH runs (it names
// itself in _NET_SUPPORTING_WM_CHECK on the root window). Other video
// drivers always have one (a compositor).
bool WindowManagerRuns(SDL_Window* window);

// The X display's root window (the screen itself), or 0 off X11. SDL's
// video subsystem must be up.
unsigned long XRootWindowId();

}  // namespace host
