// replay.cpp -- a game recorded as it is played, and a recording played again.
//
// A game is fixed once three things are: the seed of the random generator, every tick a
// frame reads, and the input state each frame takes from its events. A recording writes
// those, frame by frame, and a digest of the state every 30 frames; a replay seeds the
// generator the same, hands each frame the recorded input and ticks, and compares digests.
#include "game/replay.h"

#include "game/extras.h"
#include "game/input.h"
#include "game/window.h"
#include "game/keptpicture.h"
#include "util/displaylost.h"
#include "util/regularfile.h"

#include <GL/gl.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using replayfile::Digest;
using replayfile::Frame;
using replayfile::Hash;

namespace {

// What the file holds of the input state, and back.
constexpr uint16_t kKeyBits[kArrowCount] = {replayfile::kKeyUp, replayfile::kKeyDown,
                                            replayfile::kKeyRight, replayfile::kKeyLeft};
constexpr uint16_t kPadBits[kArrowCount] = {replayfile::kPadUp, replayfile::kPadDown,
                                            replayfile::kPadRight, replayfile::kPadLeft};

// The recording reaches the disk at least this often.
constexpr auto kFlushEvery = std::chrono::seconds(1);
// Disk space is held for the recording this far ahead of what it needs, so that the file
// can always take its end record, even on a disk that fills up meanwhile: about 7 s of
// play, so that a full disk ends the file soon after it fills.
constexpr uint64_t kReserveAhead = 4096;
// What must fit after the bytes so far to go on with one more frame: the frame, its digest
// and the end record.
constexpr uint64_t kRoomForAFrame = replayfile::kMaxFrameRecordBytes +
                                    replayfile::kMaxCheckpointRecordBytes +
                                    replayfile::kMaxEndRecordBytes;

// Behind the recorded pace by more than this (a slow machine, a stall), the replay takes
// up the pace from where it is instead of rushing to catch up.
constexpr int kMaxLagMs = 250;
constexpr int kMaxPaceWaitMs = 1000;

// The signal that asked a recorded game to end, or 0. Only set by the handler.
volatile sig_atomic_t g_endingSignal = 0;
// The recording that a lost display must finish.
ReplaySession* g_recording = nullptr;

extern "C" void onEndingSignal(int sig) {
    g_endingSignal = sig;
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

uint16_t inputBits(const GameState& s) {
    uint16_t bits = 0;
    for (int a = 0; a < kArrowCount; ++a) {
        bits |= s.direction[a] ? kKeyBits[a] : 0;
        bits |= s.padDirection[a] ? kPadBits[a] : 0;
    }
    if (s.clic) {
        bits |= replayfile::kClic;
        bits |= (s.clicSources & kFromKeyboard) ? replayfile::kClicByEnter : 0;
        bits |= (s.clicSources & kFromMouse) ? replayfile::kClicByMouse : 0;
        bits |= (s.clicSources & kFromPad) ? replayfile::kClicByPad : 0;
    }
    if (!s.continuer) {
        bits |= replayfile::kQuit;
    }
    return bits;
}

replayfile::PauseCause pauseCauseOf(Uint8 source) {
    if (source & kFromFocus) {
        return replayfile::PauseCause::Focus;
    }
    return (source & kFromPad) ? replayfile::PauseCause::Pad : replayfile::PauseCause::Key;
}

uint32_t poolHash(const ParticlePool& pool) {
    Hash h;
    for (const Explosion& p : pool) {
        const Explosion::State v = p.state();
        h.add(v.active);
        h.add(v.existe);
        for (double d : {v.life, v.fade, v.r, v.g, v.b, v.x, v.y, v.z, v.xi, v.yi, v.zi, v.xg, v.yg,
                         v.zg, v.xtranslate, v.ytranslate}) {
            h.add(d);
        }
    }
    return h.value();
}

// Writes out what the writer holds; false (and the reason kept) when the disk refuses.
bool flushRecording(ReplaySession& r) {
    std::vector<uint8_t>& bytes = r.writer.bytes();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(r.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            r.status = "dodgecrater: cannot write the replay " + shown(r.partPath) + ": " +
                       std::strerror(n < 0 ? errno : EIO) + "; recording stopped";
            r.writeFailed = true;
            return false;
        }
        done += static_cast<size_t>(n);
        r.written += static_cast<uint64_t>(n);
    }
    bytes.clear();
    r.lastFlush = std::chrono::steady_clock::now();
    return true;
}

void stopRecordingOnFailure(ReplaySession& r) {
    if (!r.writeFailed && !flushRecording(r)) {
        // Said at once: the player should not play on believing the game is kept.
        std::fprintf(stderr, "%s\n", r.status.c_str());
    }
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Takes the recording's lock on `fd`, and checks that `path` still names the file locked:
// a game that finished meanwhile renamed it away. 1 locked, 0 another game holds it,
// -1 the file at `path` changed.
int lockRecording(int fd, const std::string& path) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? 0 : 1; // a file system without locks: as before
    }
    struct stat mine, there;
    if (fstat(fd, &mine) != 0 || lstat(path.c_str(), &there) != 0 || mine.st_dev != there.st_dev ||
        mine.st_ino != there.st_ino) {
        return -1;
    }
    return 1;
}

// Holds disk space for the file up to `upTo` bytes (and some way past it); false, with
// errno, when the disk has none.
bool reserveRoom(ReplaySession& r, uint64_t upTo) {
    if (upTo <= r.reservedEnd || !r.reserving) {
        return true;
    }
    // Some way ahead when the disk has it, else only what is needed.
    for (uint64_t to : {std::min(r.limit, upTo + kReserveAhead), upTo}) {
        if (fallocate(r.fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(r.reservedEnd),
                      static_cast<off_t>(to - r.reservedEnd)) == 0) {
            r.reservedEnd = to;
            return true;
        }
        if (errno != ENOSPC && errno != EDQUOT) {
            break;
        }
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        // Written as it comes, then: a full disk is a write error.
        r.reserving = false;
        return true;
    }
    return false;
}

// Writes what is left, gives back the space held ahead, and puts the file in place. False,
// with the one line to say, when that fails.
bool completeFile(ReplaySession& r, std::string& problem) {
    if (!flushRecording(r)) {
        problem = r.status;
    }
    if (r.reservedEnd > r.written) {
        fallocate(r.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(r.written),
                  static_cast<off_t>(r.reservedEnd - r.written));
    }
    if (problem.empty() && fsync(r.fd) != 0) {
        problem = "dodgecrater: cannot write the replay " + shown(r.partPath) + ": " +
                  std::strerror(errno);
    }
    // Renamed while the lock is held, so that no other game takes the file in between.
    if (problem.empty() && !r.relocated) {
        struct stat st;
        if (lstat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            // Whatever came to stand at FILE during the game, only a regular file is replaced.
            problem = "dodgecrater: " + shown(r.path) +
                      " is no longer a regular file; the replay stays in " + shown(r.partPath);
        } else if (std::rename(r.partPath.c_str(), r.path.c_str()) != 0) {
            problem = "dodgecrater: cannot rename " + shown(r.partPath) + " to " + shown(r.path) +
                      ": " + std::strerror(errno) + "; the replay stays in " + shown(r.partPath);
        }
    }
    if (close(r.fd) != 0 && problem.empty()) {
        problem = "dodgecrater: cannot write the replay " + shown(r.partPath) + ": " +
                  std::strerror(errno);
    }
    r.fd = -1;
    r.finished = true;
    if (problem.empty() && r.relocated) {
        problem =
            "dodgecrater: the replay is in " + shown(r.partPath) + ", not in " + shown(r.path);
    }
    return problem.empty();
}

// The file ends here, with the state after the frame just recorded, and the game plays
// on unrecorded: the disk or the size limit leaves no room for more.
void endRecordingEarly(GameState& s, ReplaySession& r, int error) {
    const bool full = error == ENOSPC || error == EDQUOT;
    r.ending = full ? replayfile::Ending::DiskFull : replayfile::Ending::SizeLimit;
    r.writer.end(digestOf(s), r.ending);
    std::string problem;
    const bool kept = completeFile(r, problem);
    r.exitStatus = 1;
    const std::string why =
        full         ? "no space is left on its disk (" + std::string(std::strerror(error)) + ")"
        : error != 0 ? std::string(std::strerror(error))
        : r.processLimit
            ? "it reached the file size limit of " + std::to_string(r.limit) + " bytes (ulimit -f)"
            : "it reached " + std::to_string(r.limit) + " bytes, the most a replay can hold";
    std::fprintf(stderr,
                 "dodgecrater: the replay %s ends at frame %llu: %s; the game goes on "
                 "unrecorded\n",
                 shown(kept ? r.path : r.partPath).c_str(),
                 static_cast<unsigned long long>(r.writer.frames()), why.c_str());
    if (!kept) {
        std::fprintf(stderr, "%s\n", problem.c_str());
    }
}

// After the frame just recorded: whether the file has room for one more, else it ends.
bool roomForAFrame(GameState& s, ReplaySession& r) {
    const uint64_t need = r.written + r.writer.bytes().size() + kRoomForAFrame;
    if (need > r.limit) {
        endRecordingEarly(s, r, 0);
        return false;
    }
    if (!reserveRoom(r, need)) {
        endRecordingEarly(s, r, errno);
        return false;
    }
    return true;
}

void noteDigest(ReplaySession& r, const Digest& d) {
    r.lastDigest = d;
    r.lastDigestFrames = r.writer.frames();
    r.lastDigestEnd = r.written + r.writer.bytes().size();
}

// The file goes on elsewhere when its folder went away: copied into a new file there,
// in the same folder when only the file went, else in the temporary folder.
void relocateRecording(ReplaySession& r) {
    std::string name = r.path.substr(r.path.find_last_of('/') + 1);
    const size_t dot = name.rfind(".dcr");
    if (dot != std::string::npos && dot + 4 == name.size()) {
        name.resize(dot);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string place = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/" + name + "-XXXXXX.dcr";
    int fd = open(r.partPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool inPlace = fd >= 0;
    if (!inPlace) {
        fd = mkostemps(&place[0], 4, O_CLOEXEC);
    }
    bool copied = fd >= 0 && (!inPlace || flock(fd, LOCK_EX | LOCK_NB) == 0);
    std::vector<uint8_t> buf(64 * 1024);
    for (uint64_t at = 0; copied && at < r.written;) {
        const ssize_t n = pread(r.fd, buf.data(), std::min<uint64_t>(buf.size(), r.written - at),
                                static_cast<off_t>(at));
        copied = n > 0 && write(fd, buf.data(), static_cast<size_t>(n)) == n;
        at += n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    if (!copied) {
        if (fd >= 0) {
            close(fd);
            unlink(inPlace ? r.partPath.c_str() : place.c_str());
        }
        std::fprintf(stderr,
                     "dodgecrater: %s is gone, and no other place takes the replay; it is kept "
                     "only until the game ends\n",
                     shown(r.partPath).c_str());
        r.writeFailed = true;
        return;
    }
    close(r.fd);
    r.fd = fd;
    r.reservedEnd = r.written;
    if (!inPlace) {
        r.relocated = true;
        r.partPath = place;
    }
    if (inPlace) {
        std::fprintf(stderr, "dodgecrater: %s was removed; the replay goes on in a new one\n",
                     shown(r.partPath).c_str());
    } else {
        std::fprintf(stderr, "dodgecrater: the folder of %s is gone; the replay goes on in %s\n",
                     shown(r.path).c_str(), shown(r.partPath).c_str());
    }
}

// Once a second, with the flush: the player hears at once when the recording's folder
// went away or can no longer take the file's rename.
void watchFolder(ReplaySession& r) {
    struct stat mine, there;
    if (fstat(r.fd, &mine) != 0) {
        return;
    }
    if (lstat(r.partPath.c_str(), &there) != 0 || there.st_dev != mine.st_dev ||
        there.st_ino != mine.st_ino) {
        relocateRecording(r);
        return;
    }
    if (!r.relocated && !r.folderWarned &&
        faccessat(AT_FDCWD, folderOf(r.path).c_str(), W_OK, AT_EACCESS) != 0) {
        r.folderWarned = true;
        std::fprintf(stderr,
                     "dodgecrater: the folder of %s can no longer be written (%s); the game is "
                     "kept in %s\n",
                     shown(r.path).c_str(), std::strerror(errno), shown(r.partPath).c_str());
    }
}

// Xlib calls this when the connection to the display breaks, and ends the process when it
// returns: the file is ended at its last digest, with no further call to X.
void onDisplayLost() {
    if (!g_recording) {
        std::fprintf(stderr, "dodgecrater: the display is gone\n");
        std::fflush(stderr);
        _exit(1);
    }
    ReplaySession& r = *g_recording;
    std::string problem;
    bool kept = false;
    if (!r.finished && !r.writeFailed) {
        std::vector<uint8_t>& pending = r.writer.bytes();
        if (r.written > r.lastDigestEnd) {
            if (ftruncate(r.fd, static_cast<off_t>(r.lastDigestEnd)) == 0 &&
                lseek(r.fd, static_cast<off_t>(r.lastDigestEnd), SEEK_SET) >= 0) {
                r.written = r.lastDigestEnd;
                pending.clear();
            }
        } else {
            pending.resize(static_cast<size_t>(r.lastDigestEnd - r.written));
        }
        if (r.written + pending.size() == r.lastDigestEnd) {
            const std::vector<uint8_t> end = replayfile::endRecord(r.lastDigestFrames, r.lastDigest,
                                                                   replayfile::Ending::DisplayLost);
            pending.insert(pending.end(), end.begin(), end.end());
            kept = completeFile(r, problem);
        }
    }
    if (kept) {
        std::fprintf(stderr,
                     "dodgecrater: the display is gone; the replay %s keeps the game up "
                     "to frame %llu\n",
                     shown(r.path).c_str(), static_cast<unsigned long long>(r.lastDigestFrames));
    } else {
        std::fprintf(stderr, "dodgecrater: the display is gone\n");
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
        }
    }
    std::fflush(stderr);
    _exit(1);
}

// Compares the state after frame r.frame with every digest recorded there.
void checkDigests(GameState& s, ReplaySession& r) {
    const std::vector<replayfile::Checkpoint>& all = r.file.checkpoints();
    while (r.nextCheckpoint < all.size() && all[r.nextCheckpoint].frame == r.frame) {
        const Digest& recorded = all[r.nextCheckpoint].digest;
        ++r.nextCheckpoint;
        if (r.diverged) {
            continue;
        }
        const Digest now = digestOf(s);
        if (now == recorded) {
            r.lastMatched = r.frame;
            continue;
        }
        r.diverged = true;
        if (r.frame == 0) {
            r.status = "the start differs from the recording: " + describeDifference(now, recorded);
        } else {
            r.status = "frame " + std::to_string(r.frame) +
                       " differs from the recording (it matched at frame " +
                       std::to_string(r.lastMatched) + "): " + describeDifference(now, recorded);
        }
    }
}

void diverge(ReplaySession& r, const std::string& what) {
    if (!r.diverged) {
        r.diverged = true;
        r.status = what;
    }
}

void countEvents(GameState& s, ReplaySession& r) {
    ReplaySummary& m = r.summary;
    const int lives = static_cast<int>(s.controle->getCubeLife());
    const uint16_t in = r.record.input;
    // The frame's end as the pacing read it; steps of the 32-bit tick add up in 64 bits.
    const uint64_t before = m.playTimeMs;
    if (r.record.tickCount > 1) {
        m.playTimeMs += static_cast<uint32_t>(r.record.ticks[1] - m.lastEndTick);
        m.lastEndTick = r.record.ticks[1];
    }
    if (m.games.empty()) {
        m.games.emplace_back();
    }
    GameTally& game = m.games.back();
    if (!game.over) {
        game.frames = r.frame - m.gameStartFrame;
        game.playTimeMs = m.playTimeMs - m.gameStartMs;
        game.finalScore = lives > 0 ? s.roquetteZappees : s.roquetteZapEncre;
    }
    if (r.previousLives > 0 && lives == 0) {
        ++m.gameOvers;
        m.firstGameOver = m.firstGameOver ? m.firstGameOver : r.frame;
        game.over = true;
    }
    if (s.hits > 0 && !m.firstHit) {
        m.firstHit = r.frame;
    }
    if (s.pickups > 0 && !m.firstPickup) {
        m.firstPickup = r.frame;
    }
    if (r.previousLives == 0 && lives > 0) {
        // A new game: counted from the frame before this one, where the last one's view ended.
        m.gameStartFrame = r.frame - 1;
        m.gameStartMs = before;
        GameTally next;
        next.frames = 1;
        m.games.push_back(next);
        // Only a confirmation brings the crate back; a few may have come together.
        const uint16_t from[3] = {replayfile::kClicByEnter, replayfile::kClicByMouse,
                                  replayfile::kClicByPad};
        for (int k = 0; k < 3; ++k) {
            if (in & from[k]) {
                ++m.restarts[k];
                break;
            }
        }
    }
    r.previousLives = lives;
    const replayfile::PauseCause cause = replayfile::pauseCause(in);
    if (cause != replayfile::PauseCause::None) {
        ++m.pauses[static_cast<int>(cause) - 1];
    }
    const auto held = [in](int a) { return (in & (kKeyBits[a] | kPadBits[a])) != 0; };
    if ((held(kArrowUp) || held(kArrowDown)) && (held(kArrowLeft) || held(kArrowRight))) {
        ++m.diagonalFrames;
    }
    if (in & (replayfile::kPadUp | replayfile::kPadDown | replayfile::kPadRight |
              replayfile::kPadLeft)) {
        ++m.padFrames;
    }
}

// Sleeps until the real time, paused time left out, reaches the recorded end of the frame.
void keepRecordedPace(GameState& s, ReplaySession& r) {
    const uint32_t recorded = r.record.ticks[1]; // the frame's end, as the pacing read it
    if (r.anchored) {
        const Uint32 realNow = SDL_GetTicks() - s.pausedMs;
        const int wait = tickDiff(static_cast<int>(r.anchorReal + (recorded - r.anchorRecorded)),
                                  static_cast<int>(realNow));
        if (wait > 0 && wait <= kMaxPaceWaitMs) {
            SDL_Delay(static_cast<Uint32>(wait));
            return;
        }
        if (wait <= 0 && wait >= -kMaxLagMs) {
            return;
        }
        // A frame that took longer than that in the recording (a stalled machine) is
        // shown for that long at most, and the pace is taken up again after it.
        if (wait > kMaxPaceWaitMs) {
            SDL_Delay(kMaxPaceWaitMs);
        }
    }
    r.anchored = true;
    r.anchorReal = SDL_GetTicks() - s.pausedMs;
    r.anchorRecorded = recorded;
}

// A long check says how far it is, on a terminal only, every so often; the line is
// rewritten in place and cleared at the end.
constexpr uint64_t kProgressFrames = 512;
constexpr auto kProgressAfter = std::chrono::seconds(5);
constexpr auto kProgressEvery = std::chrono::milliseconds(500);

void showProgress(ReplaySession& r) {
    const auto now = std::chrono::steady_clock::now();
    if (now - r.checkStarted < kProgressAfter ||
        (r.progressShown && now - r.progressShownAt < kProgressEvery) || !isatty(STDERR_FILENO)) {
        return;
    }
    const uint64_t total = r.file.frameCount();
    std::fprintf(stderr, "\rdodgecrater: checking %s: frame %llu of %llu (%d%%)\033[K",
                 shown(r.path).c_str(), static_cast<unsigned long long>(r.frame),
                 static_cast<unsigned long long>(total),
                 total ? static_cast<int>(r.frame * 100 / total) : 100);
    std::fflush(stderr);
    r.progressShown = true;
    r.progressShownAt = now;
}

void clearProgress(ReplaySession& r) {
    if (r.progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        r.progressShown = false;
    }
}

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

Digest digestOf(GameState& s) {
    Controle& c = *s.controle;
    Digest d;
    d.lives = static_cast<uint8_t>(c.getCubeLife());
    d.score = s.roquetteZappees;
    d.finalScore = s.roquetteZapEncre;
    Hash cube;
    cube.add(c.getCubeX());
    cube.add(c.getCubeY());
    d.cube = cube.value();
    Hash pickup;
    pickup.add(c.getVieX());
    pickup.add(c.getVieY());
    pickup.add(c.pickupFlying());
    d.pickup = pickup.value();
    Hash clocks;
    for (int t : {s.tempsActuel, s.tempsPrecedent, s.tempsActuel2, s.tempsPrecedent2,
                  s.tempsActuel3, s.tempsPrecedent3, s.tempsActuel4, s.tempsPrecedent4}) {
        clocks.add(static_cast<int32_t>(t));
    }
    d.clocks = clocks.value();
    for (int j = 0; j < kRocketsInPlay; ++j) {
        Hash h;
        h.add(c.getRoquetteX(j));
        h.add(c.getRoquetteY(j));
        h.add(static_cast<int32_t>(c.getRoquetteZap(j)));
        d.rockets[j] = h.value();
    }
    d.particles[0] = poolHash(*s.particulesBleu);
    for (int j = 0; j < kRocketsInPlay; ++j) {
        d.particles[1 + j] = poolHash((*s.particules)[static_cast<size_t>(j)]);
    }
    return d;
}

std::string describeDifference(const Digest& now, const Digest& recorded) {
    std::vector<std::string> parts;
    if (now.cube != recorded.cube) {
        parts.push_back("the cube");
    }
    if (now.lives != recorded.lives) {
        parts.push_back("lives " + std::to_string(now.lives) + " (recorded " +
                        std::to_string(recorded.lives) + ")");
    }
    if (now.score != recorded.score) {
        parts.push_back("score " + std::to_string(now.score) + " (recorded " +
                        std::to_string(recorded.score) + ")");
    }
    if (now.finalScore != recorded.finalScore) {
        parts.push_back("final score " + std::to_string(now.finalScore) + " (recorded " +
                        std::to_string(recorded.finalScore) + ")");
    }
    for (int j = 0; j < replayfile::kDigestRockets; ++j) {
        if (now.rockets[j] != recorded.rockets[j]) {
            parts.push_back("rocket " + std::to_string(j));
        }
    }
    if (now.pickup != recorded.pickup) {
        parts.push_back("the pickup");
    }
    if (now.particles[0] != recorded.particles[0]) {
        parts.push_back("the pickup's particles");
    }
    for (int j = 0; j < replayfile::kDigestRockets; ++j) {
        if (now.particles[1 + j] != recorded.particles[1 + j]) {
            parts.push_back("the particles of rocket " + std::to_string(j));
        }
    }
    if (now.clocks != recorded.clocks) {
        parts.push_back("the clocks");
    }
    std::string out;
    for (const std::string& p : parts) {
        out += (out.empty() ? "" : ", ") + p;
    }
    return out.empty() ? "nothing" : out;
}

bool beginRecording(ReplaySession& r, const std::string& path, std::string& why) {
    r.mode = ReplayMode::Record;
    r.path = path;
    r.partPath = path + ".part";
    struct stat st;
    for (const std::string& p : {path, r.partPath}) {
        if (lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = shown(p) + " exists and is not a regular file";
            return false;
        }
    }
    // One game writes a file at a time: FILE.part is locked while a game writes it, and
    // only emptied once the lock is ours. A FILE.part left by a game that died is no
    // one's, and is written over.
    for (int attempt = 0;; ++attempt) {
        // Not following a link, and not waiting on a FIFO put there since the look above.
        // Opened for reading too, to copy it elsewhere should its folder go away.
        r.fd =
            open(r.partPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (r.fd < 0) {
            why = "cannot write " + shown(r.partPath) + ": " + std::strerror(errno);
            return false;
        }
        if (fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(r.fd);
            r.fd = -1;
            why = shown(r.partPath) + " is not a regular file";
            return false;
        }
        const int locked = lockRecording(r.fd, r.partPath);
        if (locked == 1) {
            break;
        }
        close(r.fd);
        r.fd = -1;
        if (locked == 0 || attempt == 3) {
            why = shown(path) + " is being recorded by another game";
            return false;
        }
    }
    if (ftruncate(r.fd, 0) != 0) {
        why = "cannot write " + shown(r.partPath) + ": " + std::strerror(errno);
        close(r.fd);
        r.fd = -1;
        return false;
    }
    fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
    r.lastFlush = std::chrono::steady_clock::now();

    // The reader's limit, or the process's own file size limit when lower: the file ends
    // before either, with room kept for its end record.
    r.limit = replayfile::kMaxFileBytes;
#ifdef DODGECRATER_TEST_HOOKS
    // The tests' way to reach the limit in seconds of play, not days.
    if (const char* test = std::getenv("DODGECRATER_TEST_REPLAY_LIMIT")) {
        r.limit = std::min<uint64_t>(r.limit, std::strtoull(test, nullptr, 10));
    }
#endif
    struct rlimit fsize;
    if (getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != RLIM_INFINITY &&
        fsize.rlim_cur < r.limit) {
        r.limit = fsize.rlim_cur;
        r.processLimit = true;
    }

    // The signals that end a game from outside end it as Escape does, its file finished.
    struct sigaction ending {};
    ending.sa_handler = onEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            sigaction(sig, &ending, nullptr);
        }
    }
    // A display gone away can break the connection with SIGPIPE before Xlib sees it.
    std::signal(SIGPIPE, SIG_IGN);
    g_recording = &r;
    return true;
}

void finishRecordingIfDisplayLost(ReplaySession& r) {
    if (r.mode == ReplayMode::Record) {
        g_recording = &r;
        whenDisplayLost(onDisplayLost);
    }
}

bool replayEndingSignalled(GameState& s) {
    const int sig = g_endingSignal;
    if (sig == 0 || !s.replay || s.replay->mode != ReplayMode::Record) {
        return false;
    }
    ReplaySession& r = *s.replay;
    if (r.ending == replayfile::Ending::Unknown) {
        r.ending = sig == SIGINT    ? replayfile::Ending::Interrupt
                   : sig == SIGTERM ? replayfile::Ending::Terminate
                   : sig == SIGHUP  ? replayfile::Ending::Hangup
                                    : replayfile::Ending::QuitSignal;
    }
    s.continuer = 0;
    return true;
}

bool loadReplay(ReplaySession& r, const std::string& path, ReplayMode mode, std::string& why) {
    r.mode = mode;
    r.path = path;
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!readRegularFile(path.c_str(), replayfile::kMaxFileBytes, bytes, &reason)) {
        why = shown(path) + ": " + reason;
        return false;
    }
    r.sha256 = sha256Hex(bytes);
    // A recording cut short (a game killed, a machine that stopped) still plays and checks
    // up to its last whole frame.
    if (!r.file.read(std::move(bytes), reason, true)) {
        why = shown(path) + ": " + reason;
        return false;
    }
    if (r.file.cutShort() && mode == ReplayMode::Watch) {
        std::fprintf(stderr, "dodgecrater: %s: cut short at frame %llu (%s); playing it to there\n",
                     shown(path).c_str(), static_cast<unsigned long long>(r.file.frameCount()),
                     r.file.cutReason().c_str());
    }
    r.frames.emplace(r.file);
    return true;
}

void applyReplay(GameState& s, ReplaySession& r, DisplayChoice commandLine) {
    s.replay = &r;
    if (r.mode == ReplayMode::Record) {
        return;
    }
    s.seed = r.file.header().seed;
    s.seedGiven = true;
    s.display = commandLine != DisplayChoice::FromModFile ? commandLine
                : r.file.header().fullScreen              ? DisplayChoice::FullScreen
                                                          : DisplayChoice::Window;
    // The replay keeps the recorded pace itself, after each frame.
    s.pacing = false;
    s.silent = r.mode == ReplayMode::Verify;
}

void startReplay(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode != ReplayMode::Verify) {
        // For the tests that compare a game's pictures with its replay's.
        if (const char* log = std::getenv("DODGECRATER_PICTURE_LOG")) {
            r.pictureLog = std::fopen(log, "w");
        }
    }
    r.frame = 0;
    r.previousLives = static_cast<int>(s.controle->getCubeLife());
    if (r.mode == ReplayMode::Record) {
        replayfile::Header h;
        h.gameVersion = DODGECRATER_VERSION;
        h.seed = s.seed;
        h.fullScreen = s.ecran && s.ecran->w > 640;
        r.writer.header(h);
        const Digest start = digestOf(s);
        r.writer.checkpoint(start);
        noteDigest(r, start);
        if (roomForAFrame(s, r)) {
            stopRecordingOnFailure(r);
        }
        return;
    }
    checkDigests(s, r);
    if (r.mode == ReplayMode::Verify) {
        r.stopped = r.diverged;
        r.checkStarted = std::chrono::steady_clock::now();
        // A check looks at no picture: the GL is left to cull every polygon and to fill a
        // single pixel, which leaves the game's state as it is and spares most of a frame.
        glViewport(0, 0, 1, 1);
        glScissor(0, 0, 1, 1);
        glEnable(GL_SCISSOR_TEST);
        glCullFace(GL_FRONT_AND_BACK);
        glEnable(GL_CULL_FACE);
    }
}

void replayEvents(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode == ReplayMode::Verify) {
        // Nothing the viewer does matters to a check but asking it to stop: a pause or a
        // focus loss must not hold it up.
        while (SDL_PollEvent(&s.event)) {
            if (s.event.type == SDL_QUIT ||
                (s.event.type == SDL_KEYDOWN && s.event.key.keysym.sym == SDLK_ESCAPE)) {
                s.continuer = 0;
                r.stopped = true;
                r.stopReason = s.event.type == SDL_QUIT ? "stopped by a close request or a signal"
                                                        : "stopped by Escape";
            }
        }
        if (verifyInterrupted()) {
            s.continuer = 0;
            r.stopped = true;
            r.stopReason = "stopped by a signal";
        }
    } else {
        pollEvents(s);
    }
    ++r.frame;
    if (r.mode == ReplayMode::Record) {
        replayEndingSignalled(s);
        r.record = Frame();
        r.record.input = inputBits(s);
        s.clicSources = 0;
        return;
    }
    // The player's arrows, Enter and clicks give way to the recorded ones; P and Escape
    // were handled above.
    if (!r.frames->next(r.record)) {
        r.record = Frame();
    }
    for (int a = 0; a < kArrowCount; ++a) {
        s.direction[a] = (r.record.input & kKeyBits[a]) != 0;
        s.padDirection[a] = (r.record.input & kPadBits[a]) != 0;
    }
    s.clic = (r.record.input & replayfile::kClic) != 0;
    r.ticksGiven = 0;
}

int replayTick(GameState& s, int now) {
    ReplaySession& r = *s.replay;
    Frame& f = r.record;
    if (r.mode == ReplayMode::Record) {
        if (f.tickCount < replayfile::kMaxTicksPerFrame) {
            f.ticks[f.tickCount] = static_cast<uint32_t>(now);
        }
        ++f.tickCount;
        return now;
    }
    const int given = r.ticksGiven++;
    if (given < f.tickCount) {
        return static_cast<int>(f.ticks[given]);
    }
    return f.tickCount > 0 ? static_cast<int>(f.ticks[f.tickCount - 1]) : now;
}

bool replayBeforePresent(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode == ReplayMode::Verify) {
        return false;
    }
    const bool last = r.mode == ReplayMode::Watch && r.frame == r.file.frameCount();
    if (r.pictureLog || last) {
        std::vector<GLubyte> rgb;
        GLint size[2];
        keepBackBuffer(rgb, size);
        if (r.pictureLog) {
            Hash h;
            h.add(rgb.data(), rgb.size());
            std::fprintf(r.pictureLog, "%llu %dx%d %08x\n",
                         static_cast<unsigned long long>(r.frame), size[0], size[1], h.value());
            std::fflush(r.pictureLog);
        }
        if (last) {
            r.lastPicture.swap(rgb);
            r.lastPictureSize[0] = size[0];
            r.lastPictureSize[1] = size[1];
        }
    }
    return true;
}

void replayFrameEnd(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode == ReplayMode::Record) {
        if (r.writeFailed || r.finished) {
            return;
        }
        Frame& f = r.record;
        if (s.pauseRequested) {
            f.input |= static_cast<uint16_t>(static_cast<unsigned>(pauseCauseOf(s.pauseSource))
                                             << replayfile::kPauseShift);
        }
        if (f.tickCount != 3 && f.tickCount != 4) {
            r.status = "dodgecrater: frame " + std::to_string(r.frame) + " read " +
                       std::to_string(f.tickCount) +
                       " ticks, which a replay cannot hold; recording stopped";
            r.writeFailed = true;
            std::fprintf(stderr, "%s\n", r.status.c_str());
            return;
        }
        r.writer.frame(f);
        if (r.writer.checkpointDue()) {
            const Digest d = digestOf(s);
            r.writer.checkpoint(d);
            noteDigest(r, d);
        }
        if (!roomForAFrame(s, r)) {
            return;
        }
        // Before a pause too, so that what was played is on disk while the game waits.
        if (s.pauseRequested || std::chrono::steady_clock::now() - r.lastFlush >= kFlushEvery) {
            stopRecordingOnFailure(r);
            if (!r.writeFailed) {
                watchFolder(r);
            }
        }
        return;
    }
    if (r.ticksGiven != r.record.tickCount) {
        diverge(r, "frame " + std::to_string(r.frame) +
                       " differs from the recording (it matched at frame " +
                       std::to_string(r.lastMatched) + "): it read " +
                       std::to_string(r.ticksGiven) + " ticks where the recording has " +
                       std::to_string(r.record.tickCount) + " (the clocks)");
    }
    countEvents(s, r);
    checkDigests(s, r);
    if (r.diverged) {
        if (r.mode == ReplayMode::Verify) {
            r.stopped = true;
        } else if (!r.status.empty()) {
            // Watching goes on, having said once where the replay left the recording.
            std::fprintf(stderr, "dodgecrater: %s: %s\n", shown(r.path).c_str(), r.status.c_str());
            r.status.clear();
        }
    }
    if (r.mode == ReplayMode::Watch) {
        keepRecordedPace(s, r);
    } else if (r.frame % kProgressFrames == 0) {
        showProgress(r);
    }
}

bool replayOver(const GameState& s) {
    const ReplaySession& r = *s.replay;
    if (r.mode == ReplayMode::Record) {
        return false;
    }
    if (r.stopped) {
        return true;
    }
    // A viewer who paused on the last frame sees the pause through.
    return r.frame >= r.file.frameCount() && !s.paused && !s.pauseRequested;
}

void drawEndOfReplay(GameState& s, const std::vector<GLubyte>& picture, const GLint size[2]) {
    drawKeptPicture(picture, size, 1.0f);
    if (s.hintFont) {
        // At the top, where it covers none of the game's own lines (a game over's).
        drawNotice(*s.hintFont, s.hud, "End of replay: Esc to quit");
    }
}

void holdLastPicture(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode != ReplayMode::Watch || r.lastPicture.empty()) {
        return;
    }
    // At once: the last frame was shown with the replay's label, not with its end.
    bool redraw = true;
    SDL_Event e;
    while (s.continuer) {
        if (redraw) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawEndOfReplay(s, r.lastPicture, r.lastPictureSize);
            if (s.screenshotDue) {
                takeGameScreenshot(s);
            }
            SDL_GL_SwapBuffers();
            redraw = false;
        }
        if (!SDL_WaitEvent(&e)) {
            SDL_Delay(kPacingWindowMs);
            continue;
        }
        switch (e.type) {
        case SDL_QUIT:
            s.continuer = 0;
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE) {
                s.continuer = 0;
            } else if (e.key.keysym.sym == SDLK_F12 || e.key.keysym.sym == SDLK_PRINT) {
                s.screenshotDue = true;
                redraw = true;
            }
            break;
        case SDL_VIDEOEXPOSE:
        case SDL_VIDEORESIZE:
            if (e.type == SDL_VIDEORESIZE) {
                s.resizeTo[0] = e.resize.w;
                s.resizeTo[1] = e.resize.h;
                applyWindowChanges(s);
            }
            redraw = true;
            break;
        case SDL_ACTIVEEVENT:
            redraw = e.active.gain != 0;
            break;
        default:
            break;
        }
    }
}

int finishReplay(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.pictureLog) {
        std::fclose(r.pictureLog);
        r.pictureLog = nullptr;
    }
    if (r.mode == ReplayMode::Record) {
        g_recording = nullptr;
        if (r.finished) {
            return r.exitStatus; // ended early, and said so then
        }
        if (r.writeFailed) {
            // Said when it happened; the game ends as a failure, with what was written left
            // in FILE.part.
            close(r.fd);
            r.fd = -1;
            return 1;
        }
        if (r.ending == replayfile::Ending::Unknown) {
            r.ending =
                s.closeRequested ? replayfile::Ending::WindowClosed : replayfile::Ending::Escape;
        }
        r.writer.end(digestOf(s), r.ending);
        std::string problem;
        if (!completeFile(r, problem)) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
        return 0;
    }
    if (r.mode == ReplayMode::Watch) {
        // The difference was said while watching.
        return r.diverged ? 1 : 0;
    }
    clearProgress(r);
    VerifyReport report = checkReport(s);
    return reportVerdict(report, r.json);
}

VerifyReport checkReport(const GameState& s) {
    const ReplaySession& r = *s.replay;
    const ReplaySummary& m = r.summary;
    VerifyReport v;
    v.file = r.path;
    v.haveSha256 = !r.sha256.empty();
    v.sha256 = r.sha256;
    // A check replays only a recording judged playable (game/verify.cpp).
    v.paceJudged = v.playable = true;
    v.gameId = r.gameId;
    v.format = r.file.format();
    v.haveGameVersion = true;
    v.gameVersion = r.file.header().gameVersion;
    v.frames = r.file.frameCount();
    v.playTimeMs = m.playTimeMs;
    v.matchedThrough = r.lastMatched;
    v.games = m.games;
    v.hits = s.hits;
    v.pickups = s.pickups;
    v.livesBack = s.livesGivenBack;
    v.gameOvers = m.gameOvers;
    v.restarts = m.restarts[0] + m.restarts[1] + m.restarts[2];
    v.pauses = m.pauses[0] + m.pauses[1] + m.pauses[2];
    const std::string name = shown(r.path);
    if (r.diverged) {
        v.verdict = Verdict::Diverged;
        v.message = name + ": " + r.status;
        return v;
    }
    if (r.frame < r.file.frameCount() || r.nextCheckpoint < r.file.checkpoints().size()) {
        v.verdict = Verdict::NotChecked;
        v.message = name + ": " + (r.stopReason.empty() ? "stopped" : r.stopReason) + " at frame " +
                    std::to_string(r.frame) + " of " + std::to_string(r.file.frameCount()) +
                    "; not checked";
        return v;
    }
    // 0 means it never happened: a frame counts from 1.
    auto first = [](const char* what, uint64_t frame) {
        return frame ? std::string("first ") + what + " at frame " + std::to_string(frame)
                     : std::string("no ") + what;
    };
    char tenths[32];
    std::snprintf(tenths, sizeof tenths, "%.1f", static_cast<double>(m.playTimeMs) / 1000.0);
    const size_t digests = r.file.checkpoints().size();
    const std::string counts =
        plural(s.hits, "hit", "hits") + ", " + plural(m.gameOvers, "game over", "game overs") +
        ", " + plural(v.restarts, "restart", "restarts") + " (Enter " +
        std::to_string(m.restarts[0]) + ", click " + std::to_string(m.restarts[1]) + ", pad " +
        std::to_string(m.restarts[2]) + "), " + plural(s.pickups, "pickup", "pickups") + " (" +
        plural(s.livesGivenBack, "life", "lives") + " back), " +
        plural(v.pauses, "pause", "pauses") + " (P " + std::to_string(m.pauses[0]) + ", pad " +
        std::to_string(m.pauses[1]) + ", focus " + std::to_string(m.pauses[2]) + "), " +
        plural(m.diagonalFrames, "frame", "frames") + " with a diagonal, " +
        std::to_string(m.padFrames) + " with the pad; " + first("hit", m.firstHit) + ", " +
        first("game over", m.firstGameOver) + ", " + first("pickup", m.firstPickup);
    if (r.file.cutShort()) {
        v.verdict = Verdict::CutShort;
        v.message = name + ": cut short at frame " + std::to_string(r.file.frameCount()) +
                    "; matched through frame " + std::to_string(r.lastMatched) + " (" +
                    plural(static_cast<long>(digests), "digest", "digests") + ", " + tenths +
                    " s of play): " + counts;
        return v;
    }
    v.verdict = Verdict::Matched;
    v.message = name + ": all " + std::to_string(digests) + " digests match over " +
                plural(static_cast<long>(r.file.frameCount()), "frame", "frames") + " (" + tenths +
                " s of play): " + counts;
    return v;
}

void abandonRecording(ReplaySession& r) {
    if (r.mode == ReplayMode::Record && r.fd >= 0) {
        close(r.fd);
        r.fd = -1;
        unlink(r.partPath.c_str());
    }
}
