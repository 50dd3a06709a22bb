// extras.cpp -- the mute and screenshot keys, the notices and the replay's label.
#include "game/extras.h"

#include "game/keptpicture.h"
#include "game/replay.h"
#include "util/pngshot.h"

#include <cstdio>
#include <ctime>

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
    std::string path, why;
    if (saveScreenshot(picturesFolder(), std::time(nullptr), rgb, size[0], size[1], path, why)) {
        std::printf("dodgecrater: screenshot saved to %s\n", path.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "dodgecrater: no screenshot: %s\n", why.c_str());
    }
}

void drawSurroundings(GameState& s) {
    if (!s.hintFont) {
        return;
    }
    if (s.replay && s.replay->mode == ReplayMode::Watch) {
        drawCornerLabel(*s.hintFont, s.hud, "Replay");
    }
    if (!s.notice.empty()) {
        if (tickDiff(static_cast<int>(sourceTicks(s)), static_cast<int>(s.noticeUntil)) < 0) {
            drawNotice(*s.hintFont, s.hud, s.notice.c_str());
        } else {
            s.notice.clear();
        }
    }
}
