// startup.h -- the game's start-up and shut-down, around the frames of game/frame.h.
#ifndef DODGECRATER_GAME_STARTUP_H
#define DODGECRATER_GAME_STARTUP_H

#include "game/frame.h"

// Starts SDL and the sound layer (unless the state is silent) and opens the display from
// mod.txt or the command line's choice, and the gamepad; prints one line on stderr and
// returns false when the game cannot run.
bool openDisplay(GameState& s);
// Everything from the projection to the fonts, in the current GL context: the fixed GL
// state, textures, sounds, the world and its particles, the random seed, the first
// rocket and pickup.
void prepareGame(GameState& s);
// Fonts, gamepad, display, sounds, world.
void shutDown(GameState& s);

#endif
