// recorder.h -- recording a game into its replay file as it is played.
#ifndef DODGECRATER_GAME_RECORDER_H
#define DODGECRATER_GAME_RECORDER_H

#include "game/replay.h"

#include <string>

// Before the window opens; false with a one-line reason. Refuses a FILE that exists and is
// not a regular file, or that another game is recording, and opens FILE.part. From here on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the game with its recording finished (those that
// were ignored at start stay ignored).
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
// The frame's end: writes its record, a digest when one is due, and flushes now and then.
void recordFrameEnd(GameState& s);
// After the loop: the end record, and the file renamed into place. The exit status.
int finishRecording(GameState& s);

#endif
