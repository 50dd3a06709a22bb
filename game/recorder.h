// recorder.h -- recording a game into its replay file as it is played.
#ifndef DODGECRATER_GAME_RECORDER_H
#define DODGECRATER_GAME_RECORDER_H

#include "game/replay.h"

#include <string>

// Before the window opens; false with a one-line reason. Refuses a FILE that exists and is
// not a regular file, or that another game is recording, and opens FILE.part. An empty
// path records to no file (no FILE.part, no lock): only to r.sink, when one is set. From
// here on SIGINT, SIGTERM, SIGHUP and SIGQUIT end the game with its recording finished
// (those that were ignored at start stay ignored).
//
// A new recording in the same session, once the last one is finished (its game over with
// r.endAtGameOver): call this again, with a new path or none; r.sink and r.endAtGameOver
// stay as they are (set them anew to change them). Then reset the world for the new game
// (resetWorld in game/startup.h, with s.seed the new seed) and call startReplay(s), which
// writes the new header and start digest. Refused while a recording is under way.
bool beginRecording(ReplaySession& r, const std::string& path, std::string& why);
// Once the display is open: should the connection to it break, the recording is finished
// up to its last digest, without another call to X, and the game exits with status 1.
void finishRecordingIfDisplayLost(ReplaySession& r);
// Whether a signal asked a recorded game to end: the game is then told to stop.
bool replayEndingSignalled(GameState& s);
// The game could not start: a recording removes its FILE.part.
void abandonRecording(ReplaySession& r);

// The recording's side of the replay's hooks (game/replay.cpp).
// Once the game is prepared: writes the header and the start's digest.
void startRecording(GameState& s);
// After the frame's events: the input state the frame takes, into its record.
void recordInput(GameState& s);
// Every tick the frame reads, kept in its record; returns `now`.
int recordTick(ReplaySession& r, int now);
// The pause begun at the end of the last frame recorded has ended: its real length.
void recordPauseEnded(ReplaySession& r, uint32_t lastedMs);
// The frame's end: writes its record, a digest when one is due, and flushes now and then;
// hands the sink what is new; ends the recording at the game over with r.endAtGameOver.
void recordFrameEnd(GameState& s);
// After the loop: the end record, and the file renamed into place. The exit status.
int finishRecording(GameState& s);

#endif
