// verdict.h -- the game's --verify --json answer, read into what the server decides on.
#pragma once

#include <cstdint>
#include <string>

namespace server {

// What one verification concluded, in the terms the server answers a player with.
struct Verdict {
    enum class Outcome {
        Accepted,     // matched the whole recording, and recorded by the version checked
        NotVerified,  // the game left its recording
        CutShort,     // every digest there matched, but the recording stops early
        Unusable,     // not a recording the game can read
        OtherVersion, // recorded by another version of the game than the one checking
        NotChecked,   // the check did not run to its end (limits, crash, no answer)
        NotPlayable,  // its clock does not advance as a played game's can
    };
    Outcome outcome = Outcome::NotChecked;
    std::string message;     // the game's own line, or why there is none
    std::string gameVersion; // the version in the file's header
    // What the check replays, hashed (lowercase hex SHA-256): one game, one entry, whatever
    // bytes carried it. Set for an accepted verdict.
    std::string gameId;
    int64_t frames = 0;     // frames in the whole recording
    int64_t playTimeMs = 0; // play time of the whole recording
    int64_t bestScore = 0;  // the best final score of its games
    int64_t bestFrames = 0; // the length of that game, in frames
    int64_t bestPlayTimeMs = 0;
    int64_t matchedThrough = 0;
    int64_t ending = 0;  // how the recording ended, as its end record says (0: not said)
    int64_t pauseMs = 0; // the real time its pauses lasted
};

// Reads the one line of JSON the game printed (stdout) and its exit status; `version` is the
// game version the server checks with. Anything that is not the contract's answer is
// NotChecked, never Accepted.
Verdict readVerdict(const std::string& stdoutText, int exitStatus, const std::string& version);

} // namespace server
