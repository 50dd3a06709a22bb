// playback.h -- plays a recording again, in the window at its pace or as fast as a check goes.
#ifndef DODGECRATER_GAME_PLAYBACK_H
#define DODGECRATER_GAME_PLAYBACK_H

#include "game/replay.h"

#include <string>
#include <vector>

// Before the window opens: reads and checks the whole file; false with a one-line reason.
bool loadReplay(ReplaySession& r, const std::string& path, ReplayMode mode, std::string& why);
// Keeps the last picture on screen, saying that the replay has ended, until Escape or a
// close request.
void holdLastPicture(GameState& s);
// The last picture with "End of replay: Esc to quit" at its top, into the back buffer.
void drawEndOfReplay(GameState& s, const std::vector<GLubyte>& picture, const GLint size[2]);

// The replay's side of the hooks (game/replay.cpp).
// Once the game is prepared: checks the start's digest; a check also stops drawing.
void startPlayback(GameState& s);
// A check's events: only a request to stop counts.
void pollCheckEvents(GameState& s);
// After the frame's events: the recorded input in place of the player's.
void playRecordedInput(GameState& s);
// The recorded ticks, one each time the frame reads one.
int playedTick(ReplaySession& r, int now);
// The frame's end: compared with the recording, counted, and paced or its progress shown.
void playbackFrameEnd(GameState& s);
// The digests of the frame last played that arrived since it was played (a followed file).
void checkArrivedDigests(GameState& s);

#endif
