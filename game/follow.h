// follow.h -- checking a recording while another program writes it (--verify --follow):
// the file is read through the descriptor opened at the start, never by its name again, and
// what it gains is played as it comes.
#ifndef DODGECRATER_GAME_FOLLOW_H
#define DODGECRATER_GAME_FOLLOW_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct GameState;
struct ReplaySession;

// A writer gone silent this long has gone away: the check ends with what it has, as a
// recording cut short. A paused game writes nothing until its pause ends, so this is longer
// than all the pauses the server lets one run take (two minutes).
constexpr std::chrono::seconds kFollowIdleLimit{180};

// The file followed: its descriptor and every byte read from it so far.
struct FollowedFile {
    int fd = -1;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point grewAt; // when it last gained bytes
    FollowedFile() = default;
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;
    ~FollowedFile();
};

enum class FollowStart {
    Ready,    // r.file holds what has arrived, from the start's digest on
    Unusable, // not a file a check can use, or no start's digest within the wait
    Stopped,  // a signal stopped the wait
};

// Opens `path` (a regular file only: a FIFO or a device is refused, as a check refuses it)
// and waits until what has arrived reads as a recording, cut short or whole, or can never
// be one. `why` is the reason, for Unusable and Stopped.
FollowStart startFollowing(ReplaySession& r, FollowedFile& f, const std::string& path,
                           std::string& why);

// Once every frame that has arrived is played: waits for more, reads it, and checks the
// digests that came for the frame already played. True when the check goes on; false when it
// ends here: the end record came, a digest differs, what came can no longer be used
// (r.unusable), the check was stopped, or nothing came for a minute (a recording cut short).
bool followMore(GameState& s, FollowedFile& f);

// When the check ends: the file's SHA-256 and the game's identity, of all that arrived.
void finishFollowing(ReplaySession& r, const FollowedFile& f);

#endif
