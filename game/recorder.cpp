// recorder.cpp -- writes a game's replay file as it is played, and ends it however the game ends.
#include "game/recorder.h"

#include "game/digest.h"
#include "util/displaylost.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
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

namespace {

// The recording reaches the disk at least this often.
constexpr auto kFlushEvery = std::chrono::seconds(1);
// Disk space is held for the recording this far ahead of what it needs, so that the file
// can always take its end record, even on a disk that fills up meanwhile: about 7 s of
// play, so that a full disk ends the file soon after it fills.
constexpr uint64_t kReserveAhead = 4096;
// What must fit after the bytes so far to go on with one more frame: the frame, its digest,
// the length of a pause it begins and the end record.
constexpr uint64_t kRoomForAFrame =
    replayfile::kMaxFrameRecordBytes + replayfile::kMaxCheckpointRecordBytes +
    replayfile::kMaxPauseRecordBytes + replayfile::kMaxEndRecordBytes;

// The signal that asked a recorded game to end, or 0. Only set by the handler.
volatile sig_atomic_t g_endingSignal = 0;
// The recording that a lost display must finish.
ReplaySession* g_recording = nullptr;

extern "C" void onEndingSignal(int sig) {
    g_endingSignal = sig;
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

// A recording with no path has no file: its bytes go only to the sink.
bool hasFile(const ReplaySession& r) {
    return !r.partPath.empty();
}

// Hands the sink the bytes it has not had yet.
void feedSink(ReplaySession& r) {
    const std::vector<uint8_t>& bytes = r.writer.bytes();
    if (r.sink && r.sunk < bytes.size()) {
        r.sink(bytes.data() + r.sunk, bytes.size() - r.sunk);
    }
    r.sunk = bytes.size();
}

// Writes out what the writer holds; false (and the reason kept) when the disk refuses.
bool flushRecording(ReplaySession& r) {
    feedSink(r);
    std::vector<uint8_t>& bytes = r.writer.bytes();
    if (!hasFile(r)) {
        r.written += bytes.size();
        bytes.clear();
        r.sunk = 0;
        r.lastFlush = std::chrono::steady_clock::now();
        return true;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(r.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            r.status = "dodgecrater: cannot write the replay " + shownFileName(r.partPath) + ": " +
                       std::strerror(n < 0 ? errno : EIO) + "; recording stopped";
            r.writeFailed = true;
            return false;
        }
        done += static_cast<size_t>(n);
        r.written += static_cast<uint64_t>(n);
    }
    bytes.clear();
    r.sunk = 0;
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
    if (upTo <= r.reservedEnd || !r.reserving || !hasFile(r)) {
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
    if (!hasFile(r)) {
        flushRecording(r);
        r.finished = true;
        return true;
    }
    if (!flushRecording(r)) {
        problem = r.status;
    }
    if (r.reservedEnd > r.written) {
        fallocate(r.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(r.written),
                  static_cast<off_t>(r.reservedEnd - r.written));
    }
    if (problem.empty() && fsync(r.fd) != 0) {
        problem = "dodgecrater: cannot write the replay " + shownFileName(r.partPath) + ": " +
                  std::strerror(errno);
    }
    // Renamed while the lock is held, so that no other game takes the file in between.
    if (problem.empty() && !r.relocated) {
        struct stat st;
        if (lstat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            // Whatever came to stand at FILE during the game, only a regular file is replaced.
            problem = "dodgecrater: " + shownFileName(r.path) +
                      " is no longer a regular file; the replay stays in " +
                      shownFileName(r.partPath);
        } else if (std::rename(r.partPath.c_str(), r.path.c_str()) != 0) {
            problem = "dodgecrater: cannot rename " + shownFileName(r.partPath) + " to " +
                      shownFileName(r.path) + ": " + std::strerror(errno) +
                      "; the replay stays in " + shownFileName(r.partPath);
        }
    }
    if (close(r.fd) != 0 && problem.empty()) {
        problem = "dodgecrater: cannot write the replay " + shownFileName(r.partPath) + ": " +
                  std::strerror(errno);
    }
    r.fd = -1;
    r.finished = true;
    if (problem.empty() && r.relocated) {
        problem = "dodgecrater: the replay is in " + shownFileName(r.partPath) + ", not in " +
                  shownFileName(r.path);
    }
    return problem.empty();
}

// The file ends here, with the state after the frame just recorded, and the game plays
// on unrecorded: the disk or the size limit leaves no room for more.
void endRecordingEarly(GameState& s, ReplaySession& r, int error) {
    const bool full = error == ENOSPC || error == EDQUOT;
    r.ending = full ? replayfile::Ending::DiskFull : replayfile::Ending::SizeLimit;
    // A pause that the frame just written begins lies past the recording's end.
    if (r.writer.pauseDue()) {
        r.writer.pause(0);
    }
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
                 "dodgecrater: the replay%s%s ends at frame %llu: %s; the game goes on "
                 "unrecorded\n",
                 hasFile(r) ? " " : "", shownFileName(kept ? r.path : r.partPath).c_str(),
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

// The frame just recorded took the last life: the recording ends with it, and the game
// plays on unrecorded (its game-over view, a new game).
void endAtTheGameOver(GameState& s, ReplaySession& r) {
    r.ending = replayfile::Ending::GameOver;
    r.writer.end(digestOf(s), r.ending);
    std::string problem;
    if (!completeFile(r, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        r.exitStatus = 1;
    }
}

void noteDigest(ReplaySession& r, const Digest& d) {
    r.lastDigest = d;
    r.lastDigestFrames = r.writer.frames();
    r.lastDigestEnd = r.written + r.writer.bytes().size();
    r.lastDigestPaused = r.writer.pauseDue();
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
                     shownFileName(r.partPath).c_str());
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
                     shownFileName(r.partPath).c_str());
    } else {
        std::fprintf(stderr, "dodgecrater: the folder of %s is gone; the replay goes on in %s\n",
                     shownFileName(r.path).c_str(), shownFileName(r.partPath).c_str());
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
                     shownFileName(r.path).c_str(), std::strerror(errno),
                     shownFileName(r.partPath).c_str());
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
    // The sink has had frames past the last digest, which the file now loses: it gets no
    // end that would not follow them.
    r.sink = nullptr;
    if (!r.finished && !r.writeFailed && hasFile(r)) {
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
            if (r.lastDigestPaused) {
                const std::vector<uint8_t> pause = replayfile::pauseRecord(0);
                pending.insert(pending.end(), pause.begin(), pause.end());
            }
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
                     shownFileName(r.path).c_str(),
                     static_cast<unsigned long long>(r.lastDigestFrames));
    } else {
        std::fprintf(stderr, "dodgecrater: the display is gone\n");
        if (!problem.empty()) {
            std::fprintf(stderr, "%s\n", problem.c_str());
        }
    }
    std::fflush(stderr);
    _exit(1);
}

} // namespace

namespace {

// Everything of a recording but what the session keeps from one to the next: the sink,
// whether it ends at the game over, and a failure's exit status.
void clearRecording(ReplaySession& r) {
    if (r.fd >= 0) {
        close(r.fd); // a recording whose writes failed: its FILE.part stays as it is
        r.fd = -1;
    }
    r.status.clear();
    r.writer = replayfile::Writer();
    r.sunk = 0;
    r.writeFailed = false;
    r.written = 0;
    r.processLimit = false;
    r.reservedEnd = 0;
    r.reserving = true;
    r.lastDigestEnd = 0;
    r.lastDigestFrames = 0;
    r.lastDigestPaused = false;
    r.ending = replayfile::Ending::Unknown;
    r.finished = false;
    r.relocated = false;
    r.folderWarned = false;
}

// Opens FILE.part for the recording, locked, emptied; false with the reason.
bool openRecordingFile(ReplaySession& r, const std::string& path, std::string& why) {
    struct stat st;
    for (const std::string& p : {path, r.partPath}) {
        if (lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = shownFileName(p) + " exists and is not a regular file";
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
            why = "cannot write " + shownFileName(r.partPath) + ": " + std::strerror(errno);
            return false;
        }
        if (fstat(r.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(r.fd);
            r.fd = -1;
            why = shownFileName(r.partPath) + " is not a regular file";
            return false;
        }
        const int locked = lockRecording(r.fd, r.partPath);
        if (locked == 1) {
            break;
        }
        close(r.fd);
        r.fd = -1;
        if (locked == 0 || attempt == 3) {
            why = shownFileName(path) + " is being recorded by another game";
            return false;
        }
    }
    if (ftruncate(r.fd, 0) != 0) {
        why = "cannot write " + shownFileName(r.partPath) + ": " + std::strerror(errno);
        close(r.fd);
        r.fd = -1;
        return false;
    }
    fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

} // namespace

bool beginRecording(ReplaySession& r, const std::string& path, std::string& why) {
    if (r.begun && !r.finished && !r.writeFailed) {
        why = "a recording is still under way";
        return false;
    }
    clearRecording(r);
    r.mode = ReplayMode::Record;
    r.path = path;
    r.partPath = path.empty() ? std::string() : path + ".part";
    if (hasFile(r) && !openRecordingFile(r, path, why)) {
        return false;
    }
    r.begun = true;
    r.lastFlush = std::chrono::steady_clock::now();

    // The reader's limit, or the process's own file size limit when lower: the file ends
    // before either, with room kept for its end record. Bytes that go to a sink alone are
    // held to the reader's limit too: whoever gets them reads them.
    r.limit = replayfile::kMaxFileBytes;
#ifdef DODGECRATER_TEST_HOOKS
    // The tests' way to reach the limit in seconds of play, not days.
    if (const char* test = std::getenv("DODGECRATER_TEST_REPLAY_LIMIT")) {
        r.limit = std::min<uint64_t>(r.limit, std::strtoull(test, nullptr, 10));
    }
#endif
    struct rlimit fsize;
    if (hasFile(r) && getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != RLIM_INFINITY &&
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
void startRecording(GameState& s) {
    ReplaySession& r = *s.replay;
    replayfile::Header h;
    h.gameVersion = DODGECRATER_VERSION;
    h.seed = s.seed;
    h.fullScreen = s.ecran && s.ecran->w > 640;
    r.writer.header(h);
    r.livesBefore = static_cast<int>(s.controle->getCubeLife());
    const Digest start = digestOf(s);
    r.writer.checkpoint(start);
    noteDigest(r, start);
    if (roomForAFrame(s, r)) {
        stopRecordingOnFailure(r);
    }
}

void recordInput(GameState& s) {
    ReplaySession& r = *s.replay;
    replayEndingSignalled(s);
    r.record = Frame();
    r.record.input = inputBits(s);
    s.clicSources = 0;
}

void recordPauseEnded(ReplaySession& r, uint32_t lastedMs) {
    if (r.writeFailed || r.finished || !r.writer.pauseDue()) {
        return;
    }
    r.writer.pause(lastedMs);
    // The file has it with the next flush; whoever follows the sink learns at once that the
    // game goes on.
    feedSink(r);
}

int recordTick(ReplaySession& r, int now) {
    Frame& f = r.record;
    if (f.tickCount < replayfile::kMaxTicksPerFrame) {
        f.ticks[f.tickCount] = static_cast<uint32_t>(now);
    }
    ++f.tickCount;
    return now;
}

void recordFrameEnd(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.writeFailed || r.finished) {
        return;
    }
    Frame& f = r.record;
    const int lives = static_cast<int>(s.controle->getCubeLife());
    const bool gameOver = r.endAtGameOver && r.livesBefore > 0 && lives == 0;
    r.livesBefore = lives;
    // A pause that begins at the end of the frame that ends the recording lies past its
    // end: the recording does not say it.
    if (s.pauseRequested && !gameOver) {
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
    if (gameOver) {
        endAtTheGameOver(s, r);
        return;
    }
    if (!roomForAFrame(s, r)) {
        return;
    }
    // Before a pause too, so that what was played is on disk while the game waits.
    if (s.pauseRequested || std::chrono::steady_clock::now() - r.lastFlush >= kFlushEvery) {
        stopRecordingOnFailure(r);
        if (!r.writeFailed && hasFile(r)) {
            watchFolder(r);
        }
    } else {
        feedSink(r);
    }
}

int finishRecording(GameState& s) {
    ReplaySession& r = *s.replay;
    g_recording = nullptr;
    if (r.finished) {
        return r.exitStatus; // ended early, and said so then
    }
    if (r.writeFailed) {
        // Said when it happened; the game ends as a failure, with what was written left
        // in FILE.part.
        if (r.fd >= 0) {
            close(r.fd);
            r.fd = -1;
        }
        return 1;
    }
    if (r.ending == replayfile::Ending::Unknown) {
        r.ending = s.closeRequested ? replayfile::Ending::WindowClosed : replayfile::Ending::Escape;
    }
    // A game that ends during a pause: the pause lasted up to now.
    if (r.writer.pauseDue()) {
        r.writer.pause(s.paused ? sourceTicks(s) - s.pauseStartedAt : 0);
    }
    r.writer.end(digestOf(s), r.ending);
    std::string problem;
    if (!completeFile(r, problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    return 0;
}

void abandonRecording(ReplaySession& r) {
    if (r.mode == ReplayMode::Record && r.fd >= 0) {
        close(r.fd);
        r.fd = -1;
        unlink(r.partPath.c_str());
    }
}
