// checkreport.h -- a check's report on a replayed game: its counts, progress and verdict.
#ifndef DODGECRATER_GAME_CHECKREPORT_H
#define DODGECRATER_GAME_CHECKREPORT_H

#include "game/replay.h"
#include "game/verify.h"

// After each replayed frame: what happened in it, into the session's summary.
void countReplayEvents(GameState& s, ReplaySession& r);
// After each checked frame: the progress line, on a terminal, once the check takes a while.
void showCheckProgress(ReplaySession& r);
// A check's report so far (the verdict and its line are the caller's).
VerifyReport checkReport(const GameState& s);
// After the loop: clears the progress line and gives the check's verdict, in one line.
// Returns the exit status.
int giveCheckVerdict(GameState& s);

#endif
