// verify.h -- checking a recording (--replay FILE --verify): with or without a display,
// the verdict, its exit status, its one line and the JSON object --json prints.
#ifndef DODGECRATER_GAME_VERIFY_H
#define DODGECRATER_GAME_VERIFY_H

#include <nettle/sha2.h>

#include <cstdint>
#include <string>
#include <vector>

struct Options;

// Every way a check can end, with its exit status.
enum class Verdict {
    Matched = 0,    // the whole recording, every digest
    Diverged = 1,   // the replay left its recording
    Unusable = 2,   // not a file a check can use
    CutShort = 3,   // the recording ends early, and every digest that is there matched
    NotChecked = 4, // no display or GL, stopped by Escape or a signal, or the verdict unwritten
};
inline int verdictStatus(Verdict v) {
    return static_cast<int>(v);
}
const char* verdictName(Verdict v); // as the JSON names it: "matched", "cut_short", ...

// One game of a recording: from its start (the recording's, or a new game after a game over)
// to its game over, or to the recording's end for a last game not over.
struct GameTally {
    int64_t finalScore = 0;
    uint64_t frames = 0;
    uint64_t playTimeMs = 0;
    bool over = false;
};

// What a check found, for its line and its JSON object.
struct VerifyReport {
    Verdict verdict = Verdict::NotChecked;
    std::string message; // the one human line, without "dodgecrater: " and without a line end
    std::string file;    // the path as given
    bool haveSha256 = false;
    std::string sha256; // lowercase hex
    // Whether the recording's clock advances as the game's pacing lets a played game's
    // (game/replayjudge.h); not known when the file was not read.
    bool paceJudged = false;
    bool playable = false;
    std::string notPlayableReason; // for one that is not: where its clock breaks the pacing
    std::string gameId;  // what the check replays, hashed: empty when the file was not read
    unsigned format = 0; // 0: unknown (the header was not read)
    bool haveGameVersion = false;
    std::string gameVersion;
    uint64_t frames = 0;
    uint64_t playTimeMs = 0;
    uint64_t matchedThrough = 0;
    std::vector<GameTally> games;
    long hits = 0, pickups = 0, livesBack = 0, gameOvers = 0, restarts = 0, pauses = 0;
    uint64_t pauseMs = 0; // the pauses' real lengths added up (format 3; 0 before)
    int ending = 0;       // how the recording ended (replayfile::Ending), 0 when not known
};

// The report as one JSON object on one line, without a line end.
std::string verifyJson(const VerifyReport& r);
// Lowercase hex SHA-256 of the bytes.
std::string sha256Hex(const std::vector<unsigned char>& bytes);
// The digest of what `ctx` was given, in lower-case hex (the context is used up).
std::string sha256Hex(sha256_ctx& ctx);
// Prints the verdict (the JSON object on stdout with --json; else the line, on stdout for
// matched and cut short, on stderr for the rest) and returns the exit status: "not checked"
// when the verdict could not be written.
int reportVerdict(VerifyReport& r, bool json);

struct GameState;
// Starts SDL without video and no OpenGL context at all: the game's state then runs as in
// the window, its drawing calls do nothing, and SDL_GL_SwapBuffers must not be called.
// False with the reason.
bool openOffscreen(GameState& s, std::string& why);

// The whole of --replay FILE --verify [--json]; returns the exit status. `stdoutClosed`:
// standard output was closed when the program started (and has been opened on /dev/null
// since), so the verdict cannot reach anyone.
int runVerify(const Options& options, bool stdoutClosed);

// Set by SIGINT, SIGTERM, SIGHUP or SIGQUIT while a check runs: it stops, not checked.
bool verifyInterrupted();

#endif
