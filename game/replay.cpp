// replay.cpp -- the frame's hooks of a recorded or replayed game, handed on by its mode.
//
// A game is fixed once three things are: the seed of the random generator, every tick a
// frame reads, and the input state each frame takes from its events. A recording writes
// those, frame by frame, and a digest of the state every 30 frames; a replay seeds the
// generator the same, hands each frame the recorded input and ticks, and compares digests.
#include "game/replay.h"

#include "game/checkreport.h"
#include "game/input.h"
#include "game/keptpicture.h"
#include "game/playback.h"
#include "game/recorder.h"

#include <cstdlib>
#include <string>

using replayfile::Hash;

// A file name as a message shows it: on one line.
std::string shownFileName(const std::string& name) {
    std::string s = name;
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return s;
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
        startRecording(s);
    } else {
        startPlayback(s);
    }
}

void replayEvents(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.mode == ReplayMode::Verify) {
        pollCheckEvents(s);
    } else {
        pollEvents(s);
    }
    ++r.frame;
    if (r.mode == ReplayMode::Record) {
        recordInput(s);
    } else {
        playRecordedInput(s);
    }
}

int replayTick(GameState& s, int now) {
    ReplaySession& r = *s.replay;
    return r.mode == ReplayMode::Record ? recordTick(r, now) : playedTick(r, now);
}

void replayPauseEnded(GameState& s, uint32_t lastedMs) {
    if (s.replay->mode == ReplayMode::Record) {
        recordPauseEnded(*s.replay, lastedMs);
    }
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
    if (s.replay->mode == ReplayMode::Record) {
        recordFrameEnd(s);
    } else {
        playbackFrameEnd(s);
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

int finishReplay(GameState& s) {
    ReplaySession& r = *s.replay;
    if (r.pictureLog) {
        std::fclose(r.pictureLog);
        r.pictureLog = nullptr;
    }
    if (r.mode == ReplayMode::Record) {
        return finishRecording(s);
    }
    if (r.mode == ReplayMode::Watch) {
        // The difference was said while watching.
        return r.diverged ? 1 : 0;
    }
    return giveCheckVerdict(s);
}
