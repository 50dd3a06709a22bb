// playback.cpp -- plays a recording again: its input and ticks, its digests, its pace, its end.
#include "game/playback.h"

#include "game/checkreport.h"
#include "game/digest.h"
#include "game/extras.h"
#include "game/input.h"
#include "game/keptpicture.h"
#include "game/replayfetch.h"
#include "game/window.h"
#include "util/regularfile.h"

#include <GL/gl.h>
#include <cstdlib>
#include <string>

using replayfile::Digest;
using replayfile::Frame;

namespace {

// Behind the recorded pace by more than this (a slow machine, a stall), the replay takes
// up the pace from where it is instead of rushing to catch up.
constexpr int kMaxLagMs = 250;
constexpr int kMaxPaceWaitMs = 1000;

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

bool loadReplay(ReplaySession& r, const std::string& path, ReplayMode mode, std::string& why) {
    r.mode = mode;
    // An address is named, in every message and in the verdict, without its password or
    // query; it is read into memory, and from there on played exactly as a file.
    const bool fetched = isReplayUrl(path);
    r.path = fetched ? shownReplayUrl(path) : path;
    std::vector<unsigned char> bytes;
    std::string reason;
    if (fetched ? !fetchReplay(path, FetchLimits(), bytes, reason)
                : !readRegularFile(path.c_str(), replayfile::kMaxFileBytes, bytes, &reason)) {
        why = shownFileName(r.path) + ": " + reason;
        return false;
    }
    r.sha256 = sha256Hex(bytes);
    // A recording cut short (a game killed, a machine that stopped) still plays and checks
    // up to its last whole frame.
    if (!r.file.read(std::move(bytes), reason, true)) {
        why = shownFileName(r.path) + ": " + reason;
        return false;
    }
    if (r.file.cutShort() && mode == ReplayMode::Watch) {
        std::fprintf(stderr, "dodgecrater: %s: cut short at frame %llu (%s); playing it to there\n",
                     shownFileName(r.path).c_str(),
                     static_cast<unsigned long long>(r.file.frameCount()),
                     r.file.cutReason().c_str());
    }
    r.frames.emplace(r.file);
    return true;
}

void startPlayback(GameState& s) {
    ReplaySession& r = *s.replay;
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

void pollCheckEvents(GameState& s) {
    ReplaySession& r = *s.replay;
#ifdef DODGECRATER_TEST_HOOKS
    // The tests' way to stop a check in the window by a key whatever the speed of the
    // check: it waits at its first frame for the window's first key (which the loop below
    // then reads as it reads any key), instead of ending before the key arrives.
    if (r.frame == 0 && s.ecran && std::getenv("DODGECRATER_TEST_CHECK_WAITS_FOR_A_KEY")) {
        SDL_Event first{};
        while (SDL_WaitEvent(&first) && first.type != SDL_KEYDOWN && first.type != SDL_QUIT) {
        }
        SDL_PushEvent(&first);
    }
#endif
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
}

void playRecordedInput(GameState& s) {
    ReplaySession& r = *s.replay;
    // The player's arrows, Enter and clicks give way to the recorded ones; P and Escape
    // were handled with the frame's events.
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

int playedTick(ReplaySession& r, int now) {
    const Frame& f = r.record;
    const int given = r.ticksGiven++;
    if (given < f.tickCount) {
        return static_cast<int>(f.ticks[given]);
    }
    return f.tickCount > 0 ? static_cast<int>(f.ticks[f.tickCount - 1]) : now;
}

void playbackFrameEnd(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.ticksGiven != r.record.tickCount) {
        diverge(r, "frame " + std::to_string(r.frame) +
                       " differs from the recording (it matched at frame " +
                       std::to_string(r.lastMatched) + "): it read " +
                       std::to_string(r.ticksGiven) + " ticks where the recording has " +
                       std::to_string(r.record.tickCount) + " (the clocks)");
    }
    countReplayEvents(s, r);
    checkDigests(s, r);
    if (r.diverged) {
        if (r.mode == ReplayMode::Verify) {
            r.stopped = true;
        } else if (!r.status.empty()) {
            // Watching goes on, having said once where the replay left the recording.
            std::fprintf(stderr, "dodgecrater: %s: %s\n", shownFileName(r.path).c_str(),
                         r.status.c_str());
            r.status.clear();
        }
    }
    if (r.mode == ReplayMode::Watch) {
        keepRecordedPace(s, r);
    } else {
        showCheckProgress(r);
    }
}

void checkArrivedDigests(GameState& s) {
    ReplaySession& r = *s.replay;
    checkDigests(s, r);
    if (r.diverged && r.mode == ReplayMode::Verify) {
        r.stopped = true;
    }
}

void drawEndOfReplay(GameState& s, const std::vector<GLubyte>& picture, const GLint size[2]) {
    drawKeptPicture(picture, size, 1.0f);
    if (s.hintFont) {
        // At the top, where it covers none of the game's own lines (a game over's).
        const ReplaySession* r = s.replay;
        const std::string text =
            r && r->endText ? r->endText() : std::string("End of replay: Esc to quit");
        drawNotice(*s.hintFont, s.hud, text.c_str());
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
    std::string shownText = r.endText ? r.endText() : std::string();
    while (s.continuer) {
        // A line that changes as it is held (a watched run's rank) is looked at between
        // events; otherwise the hold sleeps until one comes.
        if (r.endText) {
            const std::string text = r.endText();
            redraw = redraw || text != shownText;
            shownText = text;
        }
        if (redraw) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            drawEndOfReplay(s, r.lastPicture, r.lastPictureSize);
            if (s.screenshotDue) {
                takeGameScreenshot(s);
            }
            SDL_GL_SwapBuffers();
            redraw = false;
        }
        if (r.endText ? !SDL_PollEvent(&e) : !SDL_WaitEvent(&e)) {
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
