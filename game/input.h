// input.h -- what a frame takes from its events (keyboard, mouse, window focus, gamepad)
// into the state of game/frame.h, and the pause.
#ifndef DODGECRATER_GAME_INPUT_H
#define DODGECRATER_GAME_INPUT_H

#include "game/frame.h"

// Opens SDL's first joystick as the gamepad, when the joystick subsystem starts and finds
// one; otherwise leaves the state without a pad, silently.
void openGamepad(GameState& s);

// Every pending event, each handled in turn.
void pollEvents(GameState& s);
void handleEvent(GameState& s, const SDL_Event& e);

// Pauses or resumes the game at once: the clock, the sounds and the picture.
void setPaused(GameState& s, bool paused);
// Keeps the frame about to be shown as the paused picture (before the swap).
void keepPausedPicture(GameState& s);
// The kept picture, dimmed, with "Paused" at the centre of the viewport and how to go on
// under it, drawn into the back buffer; the GL state is left as it was.
void drawPausedPicture(GameState& s);
// The paused loop's turn: draws the dimmed picture when it is due, then sleeps until an
// event comes and handles every pending one.
void runPaused(GameState& s);

#endif
