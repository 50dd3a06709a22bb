// replayjudge.h -- what a check judges from a recording's frames alone, before it replays
// them: whether its clock advances as the game's pacing lets a played game's advance, and
// the game's identity (what the check replays, whatever bytes carried it).
#ifndef DODGECRATER_GAME_REPLAYJUDGE_H
#define DODGECRATER_GAME_REPLAYJUDGE_H

#include "game/replayfile.h"

#include <cstdint>
#include <string>

// The pacing's bound, docs/replay-format.md derives it. After each frame the pacing looks
// at the frame's end tick: past its window (30 ms from the window's start) it opens a new
// window there and goes on at once; within it, it sleeps to the window's end and does not
// move the window's start. The end ticks a file records fix every one of these decisions,
// so a check makes them again, and holds the file to what they imply:
// - after a frame that slept D ms, the clock has moved on by D: the next frame ends at least
//   D ms after it (less a millisecond, for clocks that count a sleep and the ticks apart, but
//   never on the same millisecond);
// - frames that do not sleep follow each other at the speed of the machine, but the only
//   ones that share one end tick are those within one millisecond: at most this many.
constexpr int kSleepToleranceMs = 1;
constexpr int kMostFramesInOneMs = 32;

struct PaceJudgement {
    bool playable = true;
    std::string why; // for a recording that is not: the frame, and what the pacing allows
    // The nearest the file came to each rule: the least that a frame ended past a sleep's
    // end (in ms; INT32_MAX when no frame slept), and the most frames on one end tick.
    int64_t leastPastSleepMs = INT32_MAX;
    int mostOnOneTick = 0;
};

// Makes the pacing's decisions again from the frames' end ticks, and stops at the first
// frame that breaks the rules above.
PaceJudgement judgePace(const replayfile::Replay& replay);

// Lowercase hex SHA-256 of what the check replays: the seed, then each frame's ticks and the
// input the rules read (the arrows, keyboard and pad merged; a confirmation, without its
// source; whether a pause began, without its cause). The ending, the run mode, the format
// version, the game version, the quit bit and the digests are left out.
std::string gameIdentity(const replayfile::Replay& replay);

#endif
