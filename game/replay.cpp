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
#include "util/regularfile.h"

#include <GL/gl.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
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
// Behind the recorded pace by more than this (a slow machine, a stall), the replay takes
// up the pace from where it is instead of rushing to catch up.
constexpr int kMaxLagMs = 250;
constexpr int kMaxPaceWaitMs = 1000;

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
    if (r.previousLives > 0 && lives == 0) {
        ++m.gameOvers;
        m.firstGameOver = m.firstGameOver ? m.firstGameOver : r.frame;
    }
    if (s.hits > 0 && !m.firstHit) {
        m.firstHit = r.frame;
    }
    if (s.pickups > 0 && !m.firstPickup) {
        m.firstPickup = r.frame;
    }
    if (r.previousLives == 0 && lives > 0) {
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
    // Not following a link, and not waiting on a FIFO put there since the look above.
    r.fd = open(r.partPath.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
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
    fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK);
    r.lastFlush = std::chrono::steady_clock::now();
    return true;
}

bool loadReplay(ReplaySession& r, const std::string& path, ReplayMode mode, std::string& why) {
    r.mode = mode;
    r.path = path;
    std::vector<unsigned char> bytes;
    std::string reason;
    if (!readRegularFile(path.c_str(), replayfile::kMaxFileBytes, bytes, &reason) ||
        !r.file.read(std::move(bytes), reason)) {
        why = shown(path) + ": " + reason;
        return false;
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
        r.writer.checkpoint(digestOf(s));
        stopRecordingOnFailure(r);
        return;
    }
    checkDigests(s, r);
    if (r.mode == ReplayMode::Verify) {
        r.stopped = r.diverged;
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
            }
        }
    } else {
        pollEvents(s);
    }
    ++r.frame;
    if (r.mode == ReplayMode::Record) {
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
        if (r.writeFailed) {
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
            r.writer.checkpoint(digestOf(s));
        }
        // Before a pause too, so that what was played is on disk while the game waits.
        if (s.pauseRequested || std::chrono::steady_clock::now() - r.lastFlush >= kFlushEvery) {
            stopRecordingOnFailure(r);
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
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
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
        if (!r.writeFailed) {
            r.writer.end(digestOf(s));
            stopRecordingOnFailure(r);
        }
        if (!r.writeFailed && fsync(r.fd) != 0) {
            r.status = "dodgecrater: cannot write the replay " + shown(r.partPath) + ": " +
                       std::strerror(errno);
            r.writeFailed = true;
        }
        if (close(r.fd) != 0 && !r.writeFailed) {
            r.status = "dodgecrater: cannot write the replay " + shown(r.partPath) + ": " +
                       std::strerror(errno);
            r.writeFailed = true;
        }
        r.fd = -1;
        if (r.writeFailed) {
            // Said when it happened; the game ends as a failure, with what was written left
            // in FILE.part.
            return 1;
        }
        // Whatever came to stand at FILE during the game, only a regular file is replaced.
        struct stat st;
        if (lstat(r.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            std::fprintf(stderr,
                         "dodgecrater: %s is no longer a regular file; the replay stays in %s\n",
                         shown(r.path).c_str(), shown(r.partPath).c_str());
            return 1;
        }
        if (std::rename(r.partPath.c_str(), r.path.c_str()) != 0) {
            std::fprintf(stderr, "dodgecrater: cannot rename %s to %s: %s\n",
                         shown(r.partPath).c_str(), shown(r.path).c_str(), std::strerror(errno));
            return 1;
        }
        return 0;
    }
    const std::string name = shown(r.path);
    if (r.mode == ReplayMode::Watch) {
        // The difference was said while watching.
        return r.diverged ? 1 : 0;
    }
    if (r.diverged) {
        std::fprintf(stderr, "dodgecrater: %s: %s\n", name.c_str(), r.status.c_str());
        return 1;
    }
    if (r.frame < r.file.frameCount() || r.nextCheckpoint < r.file.checkpoints().size()) {
        std::fprintf(stderr, "dodgecrater: %s: stopped at frame %llu of %llu; not verified\n",
                     name.c_str(), static_cast<unsigned long long>(r.frame),
                     static_cast<unsigned long long>(r.file.frameCount()));
        return 1;
    }
    const ReplaySummary& m = r.summary;
    // 0 means it never happened: a frame counts from 1.
    auto first = [](const char* what, uint64_t frame) {
        return frame ? std::string("first ") + what + " at frame " + std::to_string(frame)
                     : std::string("no ") + what;
    };
    std::printf("%s: all %zu digests match over %llu frames (%.1f s of play): %d hits, "
                "%d game overs, %d restarts (Enter %d, click %d, pad %d), %d pickups "
                "(%d lives back), %d pauses (P %d, pad %d, focus %d), %ld frames with a "
                "diagonal, %ld with the pad; %s, %s, %s\n",
                name.c_str(), r.file.checkpoints().size(),
                static_cast<unsigned long long>(r.file.frameCount()),
                r.file.frameCount() ? r.record.ticks[1] / 1000.0 : 0.0, s.hits, m.gameOvers,
                m.restarts[0] + m.restarts[1] + m.restarts[2], m.restarts[0], m.restarts[1],
                m.restarts[2], s.pickups, s.livesGivenBack, m.pauses[0] + m.pauses[1] + m.pauses[2],
                m.pauses[0], m.pauses[1], m.pauses[2], m.diagonalFrames, m.padFrames,
                first("hit", m.firstHit).c_str(), first("game over", m.firstGameOver).c_str(),
                first("pickup", m.firstPickup).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void abandonRecording(ReplaySession& r) {
    if (r.mode == ReplayMode::Record && r.fd >= 0) {
        close(r.fd);
        r.fd = -1;
        unlink(r.partPath.c_str());
    }
}
