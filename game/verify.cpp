// verify.cpp -- a recording checked as fast as it goes: in the window when there is a
// display, else with no display and no GL at all; the verdict as one line, or as one JSON
// object for programs.
#include "game/verify.h"

#include "game/follow.h"
#include "game/frame.h"
#include "game/options.h"
#include "game/playback.h"
#include "game/replay.h"
#include "game/replayjudge.h"
#include "game/startup.h"
#include "util/gamerand.h"
#include "util/glrelease.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t interrupted = 0;
// Standard output was closed when the check began: its verdict cannot be written, whatever
// comes to hold descriptor 1 since.
bool stdoutClosedAtStart = false;

void noteSignal(int) {
    interrupted = 1;
}

// A check stopped by the usual ways of ending a program ends as "not checked", with its
// line, rather than dying with nothing said.
void catchStopSignals() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = noteSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(sig, &sa, nullptr);
    }
}

} // namespace

// SDL without video keeps its clock and its event queue calls harmless. No GL context is
// made: the GL's calls do nothing without one (its dispatch then has no context to send
// them to) and glGet leaves what it was given, which every caller sets first. Nothing the
// game keeps is read back from the GL, so its state runs exactly as in a drawn frame,
// without the cost of loading a renderer or of handing it a single vertex.
bool openOffscreen(GameState& s, std::string& why) {
    if (SDL_Init(SDL_INIT_NOPARACHUTE) != 0) {
        why = std::string("SDL does not start: ") + SDL_GetError();
        return false;
    }
    s.ecran = nullptr;
    return true;
}

namespace {

void jsonString(std::string& out, const std::string& v) {
    out += '"';
    for (size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // UTF-8 passes as it is; a byte that is not (a file name in another encoding)
            // becomes U+FFFD, so that the object is always valid JSON.
            const int length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
            bool valid = length > 0 && i + length <= v.size();
            for (int k = 1; valid && k < length; ++k) {
                valid = (static_cast<unsigned char>(v[i + k]) & 0xc0) == 0x80;
            }
            if (valid) {
                out.append(v, i, static_cast<size_t>(length));
                i += static_cast<size_t>(length) - 1;
            } else {
                out += "\\ufffd";
            }
        }
    }
    out += '"';
}

void jsonField(std::string& out, const char* name) {
    out += out.size() > 1 ? ",\"" : "\"";
    out += name;
    out += "\":";
}

void jsonNumber(std::string& out, const char* name, unsigned long long v) {
    jsonField(out, name);
    out += std::to_string(v);
}

void jsonSigned(std::string& out, const char* name, long long v) {
    jsonField(out, name);
    out += std::to_string(v);
}

// A file name as a message shows it: on one line.
std::string shown(const std::string& name) {
    std::string s = name;
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return s;
}

// A report for a file no check ran on: what is known of the file, and zeros.
VerifyReport checkReportOfUnusable(const ReplaySession& r, const std::string& message) {
    VerifyReport v;
    v.verdict = Verdict::Unusable;
    v.message = message;
    v.file = r.path;
    v.haveSha256 = !r.sha256.empty();
    v.sha256 = r.sha256;
    v.format = r.file.header().formatVersion;
    v.haveGameVersion = r.file.headerRead();
    v.gameVersion = r.file.header().gameVersion;
    return v;
}

} // namespace

bool verifyInterrupted() {
    return interrupted != 0;
}

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Matched:
        return "matched";
    case Verdict::Diverged:
        return "diverged";
    case Verdict::Unusable:
        return "unusable";
    case Verdict::CutShort:
        return "cut_short";
    case Verdict::NotChecked:
        break;
    }
    return "not_checked";
}

std::string sha256Hex(const std::vector<unsigned char>& bytes) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), bytes.data());
    return sha256Hex(ctx);
}

std::string sha256Hex(sha256_ctx& ctx) {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    char b[3];
    for (uint8_t d : digest) {
        std::snprintf(b, sizeof b, "%02x", d);
        hex += b;
    }
    return hex;
}

std::string verifyJson(const VerifyReport& r) {
    std::string out = "{";
    jsonField(out, "verdict");
    jsonString(out, verdictName(r.verdict));
    jsonNumber(out, "status", static_cast<unsigned>(verdictStatus(r.verdict)));
    jsonField(out, "message");
    jsonString(out, r.message);
    jsonField(out, "file");
    jsonString(out, r.file);
    jsonField(out, "sha256");
    if (r.haveSha256) {
        jsonString(out, r.sha256);
    } else {
        out += "null";
    }
    jsonField(out, "playable");
    out += r.paceJudged ? (r.playable ? "true" : "false") : "null";
    jsonField(out, "not_playable_reason");
    if (r.paceJudged && !r.playable) {
        jsonString(out, r.notPlayableReason);
    } else {
        out += "null";
    }
    jsonField(out, "game_id");
    if (r.gameId.empty()) {
        out += "null";
    } else {
        jsonString(out, r.gameId);
    }
    jsonField(out, "format");
    out += r.format ? std::to_string(r.format) : "null";
    jsonField(out, "game_version");
    if (r.haveGameVersion) {
        jsonString(out, r.gameVersion);
    } else {
        out += "null";
    }
    jsonField(out, "checker_version");
    jsonString(out, DODGECRATER_VERSION);
    jsonNumber(out, "frames", r.frames);
    jsonNumber(out, "play_time_ms", r.playTimeMs);
    jsonNumber(out, "matched_through_frame", r.matchedThrough);
    jsonField(out, "games");
    out += '[';
    long long best = 0;
    for (size_t i = 0; i < r.games.size(); ++i) {
        const GameTally& g = r.games[i];
        out += i ? ",{" : "{";
        out += "\"final_score\":" + std::to_string(g.finalScore);
        out += ",\"frames\":" + std::to_string(g.frames);
        out += ",\"play_time_ms\":" + std::to_string(g.playTimeMs);
        out += std::string(",\"over\":") + (g.over ? "true" : "false") + "}";
        best = std::max<long long>(best, g.finalScore);
    }
    out += ']';
    jsonSigned(out, "best_score", best);
    jsonSigned(out, "hits", r.hits);
    jsonSigned(out, "pickups", r.pickups);
    jsonSigned(out, "lives_back", r.livesBack);
    jsonSigned(out, "game_overs", r.gameOvers);
    jsonSigned(out, "restarts", r.restarts);
    jsonSigned(out, "pauses", r.pauses);
    jsonNumber(out, "pause_ms", r.pauseMs);
    jsonSigned(out, "ending", r.ending);
    out += '}';
    return out;
}

int reportVerdict(VerifyReport& r, bool json) {
    const bool good = r.verdict == Verdict::Matched || r.verdict == Verdict::CutShort;
    // A closed stdout is not written to: whatever took its descriptor since is no place
    // for a verdict.
    const bool stdoutOpen = !stdoutClosedAtStart && fcntl(STDOUT_FILENO, F_GETFD) != -1;
    std::FILE* where = json || good ? stdout : stderr;
    errno = 0;
    bool written = where != stdout || stdoutOpen;
    if (written) {
        const std::string line = json   ? verifyJson(r)
                                 : good ? r.message
                                        : "dodgecrater: " + r.message;
        written = std::fprintf(where, "%s\n", line.c_str()) >= 0;
        written = std::fflush(where) == 0 && written;
    }
    if (written) {
        return verdictStatus(r.verdict);
    }
    const int error = errno ? errno : EBADF;
    if (json && r.verdict != Verdict::NotChecked) {
        // What a human can still read.
        std::fprintf(stderr, "dodgecrater: %s\n", r.message.c_str());
    }
    std::fprintf(stderr, "dodgecrater: cannot write the verdict: %s; not checked\n",
                 std::strerror(error));
    return verdictStatus(Verdict::NotChecked);
}

int runVerify(const Options& options, bool stdoutClosed) {
    // Nothing but the check seeds the generator here, so it may draw from the game's own
    // copy of rand(), without the C library's lock at every value; switched before anything
    // is built, since the particles draw as they are.
    useOwnGenerator(true);
    catchStopSignals();
    stdoutClosedAtStart = stdoutClosed;
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        // Held by /dev/null for the run, so that the display's connection cannot take it
        // and receive the verdict.
        stdoutClosedAtStart = true;
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd >= 0 && fd != STDOUT_FILENO) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }
    auto replay = std::make_unique<ReplaySession>();
    ReplaySession& r = *replay;
    r.json = options.json;
    std::string why;
    // A followed file: what has arrived so far, more to come as it is played.
    FollowedFile followed;
    if (options.follow) {
        const FollowStart start = startFollowing(r, followed, options.replay, why);
        if (start == FollowStart::Stopped) {
            VerifyReport v = checkReportOfUnusable(r, shown(r.path) + ": " + why + "; not checked");
            v.verdict = Verdict::NotChecked;
            return reportVerdict(v, r.json);
        }
        if (start == FollowStart::Unusable) {
            VerifyReport v = checkReportOfUnusable(r, "cannot replay " + why);
            return reportVerdict(v, r.json);
        }
    } else if (!loadReplay(r, options.replay, ReplayMode::Verify, why)) {
        VerifyReport v = checkReportOfUnusable(r, "cannot replay " + why);
        return reportVerdict(v, r.json);
    }
    // Judged from the file alone, before a frame is replayed: a recording whose clock no
    // played game's could show costs nothing to refuse, however many frames it holds.
    const PaceJudgement pace = judgePace(r.file);
    r.gameId = gameIdentity(r.file);
    if (!pace.playable) {
        VerifyReport v = checkReportOfUnusable(
            r, "cannot replay " + shown(r.path) +
                   ": its clock does not advance as a played game's does: " + pace.why);
        v.paceJudged = true;
        v.playable = false;
        v.notPlayableReason = pace.why;
        v.gameId = r.gameId;
        v.frames = r.file.frameCount();
        v.pauseMs = r.file.pauseMs();
        v.ending = static_cast<int>(r.file.ending());
        return reportVerdict(v, r.json);
    }
    // About 1 MB of particles: kept off the stack.
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    s.display = options.display;
    applyReplay(s, r, options.display);

    // The window when there is a display; otherwise, or when it cannot be opened (an absent
    // server, a screen with no GL visual), no display at all.
    const char* display = std::getenv("DISPLAY");
    bool opened = display && *display && openDisplay(s);
    if (!opened) {
        if (display && *display) {
            std::fprintf(stderr, "dodgecrater: checking without the display\n");
        }
        std::string reason;
        opened = openOffscreen(s, reason);
        if (!opened) {
            VerifyReport v = checkReportOfUnusable(r, "");
            v.verdict = Verdict::NotChecked;
            v.message = shown(r.path) + ": no display and no OpenGL without one (" + reason +
                        "); not checked";
            return reportVerdict(v, r.json);
        }
    }
    prepareGame(s);
    if (s.ecran) {
        // The window shows nothing while the check runs; it is there for Escape. With its
        // GL context let go, the frames draw nothing either, as without a display.
        releaseGLXContext();
    }
    startReplay(s);
    do {
        while (s.continuer && !replayOver(s)) {
            runFrame(s);
        }
    } while (options.follow && followMore(s, followed));
    if (options.follow) {
        finishFollowing(r, followed);
    }
    const int status = finishReplay(s);
    shutDown(s);
    return status;
}
