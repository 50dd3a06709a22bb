// replay.h -- a recorded or replayed game's session, and the frame's hooks that run it.
// The hooks hand each frame to the recorder (game/recorder.h) or the playback
// (game/playback.h); the digest is in game/digest.h, a check's report in game/checkreport.h.
#ifndef DODGECRATER_GAME_REPLAY_H
#define DODGECRATER_GAME_REPLAY_H

#include "game/frame.h"
#include "game/replayfile.h"
#include "game/verify.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class ReplayMode {
    Record, // play, and write what is played
    Watch,  // play a recording in the window, with its pictures, sounds and pace
    Verify, // play a recording as fast as it goes, checking its digests
};

// What happened in a replayed game, for the line a check prints.
struct ReplaySummary {
    int gameOvers = 0;
    int restarts[3] = {0, 0, 0}; // by the keyboard, the mouse, the pad
    int pauses[3] = {0, 0, 0};   // by the keyboard, the pad, a focus loss
    long diagonalFrames = 0;     // frames with two arrows across each other held
    long padFrames = 0;          // frames with the pad's hat or stick pushed
    // Where things first happened, or 0: for a look at the replay there.
    uint64_t firstHit = 0, firstGameOver = 0, firstPickup = 0;
    // Play time up to the frame played last, counted past the 32-bit tick's wrap.
    uint64_t playTimeMs = 0;
    uint32_t lastEndTick = 0;
    // Each game, the last one still under way.
    std::vector<GameTally> games;
    uint64_t gameStartFrame = 0, gameStartMs = 0;
};

// Everything a recording or a replay keeps beside the game's state (GameState::replay).
struct ReplaySession {
    ReplayMode mode = ReplayMode::Record;
    std::string path;   // the replay file
    std::string status; // the one line a failure prints, once known
    std::FILE* pictureLog = nullptr;
    std::string sha256; // of the file's bytes, once read
    std::string gameId; // a check's: what it replays, hashed (game/replayjudge.h)
    bool json = false;  // --json: the verdict as one JSON object

    // Recording: the file grows as FILE.part, locked while the game writes it, and renamed
    // to FILE at the end; with no path, there is no file at all.
    std::string partPath;
    int fd = -1;
    // When set, gets every byte of the recording, in order, as it is made: once a frame's
    // records are whole (the header and start digest first), a pause's length when the
    // pause ends, and the end record. Called on the game's thread, inside the frame: it
    // must return at once. Kept when a new recording begins in the session.
    std::function<void(const uint8_t* bytes, size_t size)> sink;
    size_t sunk = 0; // of writer.bytes(), what the sink has had
    // When set, the frame that takes the last life ends the recording (Ending::GameOver):
    // the game plays on, unrecorded. Kept when a new recording begins.
    bool endAtGameOver = false;
    int livesBefore = 0; // the crate's lives as the frame under way began
    bool begun = false;  // a recording was begun in this session
    replayfile::Writer writer;
    std::chrono::steady_clock::time_point lastFlush;
    bool writeFailed = false;
    uint64_t written = 0;      // the bytes in the file so far
    uint64_t limit = 0;        // the file never grows past this many bytes
    bool processLimit = false; // the limit is the process's file size limit, not the reader's
    uint64_t reservedEnd = 0;  // disk space is held for the file up to here
    bool reserving = true;     // false on a file system that cannot hold space ahead
    // The last digest written: a file can always be ended right after it (the display
    // lost in the middle of a frame ends it there, its later frames cut off).
    uint64_t lastDigestEnd = 0;
    uint64_t lastDigestFrames = 0;
    replayfile::Digest lastDigest;
    bool lastDigestPaused = false; // its frame began a pause: a pause record goes before the end
    replayfile::Ending ending = replayfile::Ending::Unknown;
    bool finished = false;     // the file is complete: later frames are not recorded
    bool relocated = false;    // moved out of a folder that went away: no rename at the end
    bool folderWarned = false; // the player was told the folder cannot be written
    int exitStatus = 0;

    // Playing.
    replayfile::Replay file;
    std::optional<replayfile::Replay::Frames> frames;
    size_t nextCheckpoint = 0;
    uint64_t lastMatched = 0; // the frame of the last digest that matched
    bool diverged = false;
    bool stopped = false;   // a check asked to stop, or ended by a difference
    std::string stopReason; // why a check stopped before its end, when it was asked to
    // A followed file that can no longer be used: the line that says why, and where its
    // clock broke the pacing when that is why.
    std::string unusable;
    std::string notPlayableReason;
    // A check's progress on a terminal, once it has taken a while.
    std::chrono::steady_clock::time_point checkStarted, progressShownAt;
    bool progressShown = false;
    int ticksGiven = 0;
    int previousLives = 0;
    ReplaySummary summary;
    // The recorded pace, in the window: a recorded tick and the real one it is shown at.
    bool anchored = false;
    Uint32 anchorReal = 0;
    uint32_t anchorRecorded = 0;
    // The last picture, kept to show until Escape.
    std::vector<GLubyte> lastPicture;
    GLint lastPictureSize[2] = {0, 0};
    // A run watched while it is played: "Live" in the corner, and the line its last
    // picture shows, asked again as it is held (it changes once the run is ranked).
    bool live = false;
    std::function<std::string()> endText;

    // Both: the frame under way (numbered from 1 once its events are in), and its record.
    uint64_t frame = 0;
    replayfile::Frame record;
};

// A file name as a message shows it: on one line.
std::string shownFileName(const std::string& name);

// What the file holds of the arrows held, by the keyboard and by the pad.
inline constexpr uint16_t kKeyBits[kArrowCount] = {replayfile::kKeyUp, replayfile::kKeyDown,
                                                   replayfile::kKeyRight, replayfile::kKeyLeft};
inline constexpr uint16_t kPadBits[kArrowCount] = {replayfile::kPadUp, replayfile::kPadDown,
                                                   replayfile::kPadRight, replayfile::kPadLeft};

// What a recording fixes for its replay: the seed, the display (unless the command line
// chose one), no pacing of the game's own, and no sound for a check.
void applyReplay(GameState& s, ReplaySession& r, DisplayChoice commandLine);

// Once the game is prepared: writes the header and the start's digest, or checks it.
void startReplay(GameState& s);

// The frame's hooks (game/frame.cpp): the events, every tick read, the moment before the
// picture is shown (false: show nothing), and the frame's end.
void replayEvents(GameState& s);
int replayTick(GameState& s, int now);
// When a pause ends: its real length, paused time included, in milliseconds.
void replayPauseEnded(GameState& s, uint32_t lastedMs);
bool replayBeforePresent(GameState& s);
void replayFrameEnd(GameState& s);

// Whether a replay has nothing left to play.
bool replayOver(const GameState& s);
// After the loop, before shut-down: ends a recording (renamed into place) or gives a
// check's verdict, in one line. Returns the exit status.
int finishReplay(GameState& s);

#endif
