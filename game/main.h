// main.h -- the run mode: read from mod.txt, then applied as the display.
#ifndef DODGECRATER_GAME_MAIN_H
#define DODGECRATER_GAME_MAIN_H

#include <SDL.h>
#include <string>

// The whole content of mod.txt in the working directory, unchanged; empty when the file
// cannot be opened (or is a folder).
std::string verifieMod();

// Opens the display for a run mode: exactly "game" is 1280 x 1024 full screen, anything
// else the 640 x 480 window (which the window manager may resize), both with an OpenGL
// context. Returns SDL_SetVideoMode's
// surface (null when refused).
SDL_Surface* setMod(std::string mod);

// Whether the screen has a mode for the 1280 x 1024 full screen; when not, SDL's error
// says so.
bool fullScreenFits();

#endif
