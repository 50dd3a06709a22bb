// windowicon.h -- the window's icon for window managers that read _NET_WM_ICON.
#ifndef DODGECRATER_UTIL_WINDOWICON_H
#define DODGECRATER_UTIL_WINDOWICON_H

#include <SDL.h>

// Sets the window's icon from a picture: SDL's own icon call, which must come before the
// window opens, and _NET_WM_ICON on the X window once it is open. SDL 1.2 itself gives
// only the old WM_HINTS bitmap, which today's window managers and task bars ignore;
// sdl12-compat sets _NET_WM_ICON too, and setting it twice is harmless.
void setIconBeforeWindow(SDL_Surface* icon);
// False when the window is not an X window or the picture cannot be converted.
bool setIconProperty(SDL_Surface* icon);

#endif
