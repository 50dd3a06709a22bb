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
// The world as the first game finds it, from s.seed: the crate, the particles, the rules'
// clocks, the first rocket and pickup. prepareGame builds it so; a new recorded game in
// the same process (game/recorder.h) calls it again, and then looks as the recording's
// replay will.
void resetWorld(GameState& s);
// The rules' clock taken back to 0 from now, as at the program's start: for a new game that
// must begin as the first one did, its rockets entering one by one and its grace counted.
void restartRulesClock(GameState& s);
// Fonts, gamepad, display, sounds, world.
void shutDown(GameState& s);

#endif
