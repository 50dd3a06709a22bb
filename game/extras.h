// extras.h -- what the player may do around the game without touching it: mute the sound,
// take a screenshot; and what is drawn over the picture outside the game's own drawing:
// the replay's label and the short notices. None of it enters a recording.
#ifndef DODGECRATER_GAME_EXTRAS_H
#define DODGECRATER_GAME_EXTRAS_H

#include "game/frame.h"

constexpr Uint32 kNoticeMs = 1500; // how long a notice stays

// Mutes every sound, or lets them be heard again, and says which for a moment.
void toggleMute(GameState& s);
// Shows a short line at the top of the picture for kNoticeMs.
void showNotice(GameState& s, const char* text);

// Saves the picture in the back buffer (the viewport), as about to be shown, into the
// pictures folder, and says where in one line on stdout; a failure is one line on stderr
// and the game goes on. The picture is read at once; the file is written by a thread of
// its own, so that the frame is not held up by the encoding.
void takeGameScreenshot(GameState& s);
// Waits until the screenshot being written (if any) is on disk: before the next one, and
// before the program ends.
void finishScreenshots();

// Over the game's picture, once a replay kept what it compares: "Replay" in a corner while
// a recording is watched, and the notice while it lasts.
void drawSurroundings(GameState& s);

#endif
