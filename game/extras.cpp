// extras.cpp -- the mute and screenshot keys, the notices and the replay's label.
#include "game/extras.h"

#include "game/keptpicture.h"
#include "game/onlineplay.h"
#include "game/replay.h"
#include "util/pngshot.h"

#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

namespace {

// The file is written beside the game: encoding a PNG costs more than a frame, reading the
// picture from the GL much less. One at a time; a second screenshot waits for the first.
std::thread g_writer;

} // namespace

void showNotice(GameState& s, const char* text) {
    s.notice = text;
    s.noticeUntil = sourceTicks(s) + kNoticeMs;
}

void toggleMute(GameState& s) {
    const bool muted = !allSoundsMuted();
    muteAllSounds(muted);
    showNotice(s, muted ? "Sound off" : "Sound on");
}

void takeGameScreenshot(GameState& s) {
    s.screenshotDue = false;
    std::vector<GLubyte> rgb;
    GLint size[2];
    keepBackBuffer(rgb, size);
    const std::time_t when = std::time(nullptr);
    finishScreenshots();
    g_writer = std::thread([rgb = std::move(rgb), w = size[0], h = size[1], when] {
        std::string path, why;
        if (saveScreenshot(picturesFolder(), when, rgb, w, h, path, why)) {
            std::printf("dodgecrater: screenshot saved to %s\n", path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "dodgecrater: no screenshot: %s\n", why.c_str());
        }
    });
}

void finishScreenshots() {
    if (g_writer.joinable()) {
        g_writer.join();
    }
}

void drawSurroundings(GameState& s) {
    if (!s.hintFont) {
        return;
    }
    if (s.replay && s.replay->mode == ReplayMode::Watch) {
        drawCornerLabel(*s.hintFont, s.hud, s.replay->live ? "Live" : "Replay");
    }
    if (s.online && s.gameOverShown) {
        const std::string line = onlineGameOverLine(s);
        if (!line.empty()) {
            drawGameOverStatus(*s.hintFont, s.hud, line.c_str());
        }
    }
    if (!s.notice.empty()) {
        if (tickDiff(static_cast<int>(sourceTicks(s)), static_cast<int>(s.noticeUntil)) < 0) {
            drawNotice(*s.hintFont, s.hud, s.notice.c_str());
        } else {
            s.notice.clear();
        }
    }
}
