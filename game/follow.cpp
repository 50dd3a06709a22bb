// follow.cpp -- a check that follows a recording as it is written: what the file gains is
// read through the one descriptor opened at the start, and the replay plays on from the
// frame it had reached.
#include "game/follow.h"

#include "game/frame.h"
#include "game/playback.h"
#include "game/replay.h"
#include "game/replayjudge.h"
#include "game/verify.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// How often the end of the file is looked at for more.
constexpr auto kPollEvery = std::chrono::milliseconds(50);
constexpr size_t kReadChunkBytes = 64 * 1024;

std::chrono::milliseconds idleLimit() {
#ifdef DODGECRATER_TEST_HOOKS
    // The tests' way to see the end of the wait in a second, not a minute.
    if (const char* test = std::getenv("DODGECRATER_TEST_FOLLOW_IDLE_MS")) {
        return std::chrono::milliseconds(std::strtol(test, nullptr, 10));
    }
#endif
    return kFollowIdleLimit;
}

bool idleTooLong(const FollowedFile& f) {
    return std::chrono::steady_clock::now() - f.grewAt >= idleLimit();
}

// Reads what the file gained since the last read: 1 it grew, 0 not, -1 it cannot be read
// or grew past what a reader takes (`why`). Only ever the same descriptor, from where the
// last read stopped: a file put at the path since is not this one.
int readMore(FollowedFile& f, std::string& why) {
    const size_t before = f.bytes.size();
    uint8_t chunk[kReadChunkBytes];
    for (;;) {
        const ssize_t n = read(f.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            return -1;
        }
        if (n == 0) {
            break;
        }
        f.bytes.insert(f.bytes.end(), chunk, chunk + n);
        if (f.bytes.size() > replayfile::kMaxFileBytes) {
            why = "larger than " + std::to_string(replayfile::kMaxFileBytes >> 20) + " MB";
            return -1;
        }
    }
    if (f.bytes.size() == before) {
        return 0;
    }
    f.grewAt = std::chrono::steady_clock::now();
    return 1;
}

void waitABit() {
    std::this_thread::sleep_for(kPollEvery);
}

} // namespace

FollowedFile::~FollowedFile() {
    if (fd >= 0) {
        close(fd);
    }
}

FollowStart startFollowing(ReplaySession& r, FollowedFile& f, const std::string& path,
                           std::string& why) {
    r.mode = ReplayMode::Verify;
    r.path = path;
    const std::string name = shownFileName(path);
    // Not blocking on a FIFO put there; its type checked on what was opened.
    f.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0) {
        why = name + ": " + std::strerror(errno);
        return FollowStart::Unusable;
    }
    if (!S_ISREG(st.st_mode)) {
        why = name + ": not a regular file";
        return FollowStart::Unusable;
    }
    f.grewAt = std::chrono::steady_clock::now();
    for (;;) {
        std::string reason;
        if (readMore(f, reason) < 0) {
            why = name + ": " + reason;
            return FollowStart::Unusable;
        }
        r.sha256 = sha256Hex(f.bytes);
        if (r.file.read(f.bytes, reason, true)) {
            r.frames.emplace(r.file);
            return FollowStart::Ready;
        }
        // Not even the start's digest yet: more may come, unless what is there is wrong.
        if (!r.file.endedEarly() || idleTooLong(f)) {
            why = name + ": " + reason;
            return FollowStart::Unusable;
        }
        if (verifyInterrupted()) {
            why = "stopped by a signal";
            return FollowStart::Stopped;
        }
        waitABit();
    }
}

bool followMore(GameState& s, FollowedFile& f) {
    ReplaySession& r = *s.replay;
    if (!s.continuer || r.stopped || r.diverged || !r.file.cutShort()) {
        return false;
    }
    const std::string name = shownFileName(r.path);
    for (;;) {
        // Escape in the window, or a signal, stops the wait as it stops the frames.
        pollCheckEvents(s);
        if (r.stopped) {
            return false;
        }
        std::string why;
        const int grew = readMore(f, why);
        if (grew < 0) {
            r.unusable = "cannot replay " + name + ": " + why;
            return false;
        }
        if (grew > 0) {
            replayfile::Replay more;
            // What came before read well: only what was added can be wrong.
            if (!more.read(f.bytes, why, true)) {
                r.unusable = "cannot replay " + name + ": " + why;
                return false;
            }
            const bool news = !more.cutShort() || more.frameCount() > r.file.frameCount() ||
                              more.checkpoints().size() > r.file.checkpoints().size();
            if (news) {
                const PaceJudgement pace = judgePace(more);
                if (!pace.playable) {
                    r.unusable =
                        "cannot replay " + name +
                        ": its clock does not advance as a played game's does: " + pace.why;
                    r.notPlayableReason = pace.why;
                    return false;
                }
                // The same object, which the frames being read point at: they go on from
                // where they were, in bytes that only grew.
                r.file = std::move(more);
                checkArrivedDigests(s);
                return !r.stopped;
            }
        }
        if (idleTooLong(f)) {
            return false;
        }
        waitABit();
    }
}

void finishFollowing(ReplaySession& r, const FollowedFile& f) {
    r.sha256 = sha256Hex(f.bytes);
    r.gameId = gameIdentity(r.file);
}
