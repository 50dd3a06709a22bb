// hud.cpp -- the overlay texts' places and sizes for a picture, and their drawing.
#include "game/hud.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kWindowWidth = 640; // pixels: the picture the window layout is drawn for
constexpr int kWindowHeight = 480;

int scaled(double value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

} // namespace

HudLayout hudLayout(int width, int height) {
    const HudLayout window;
    if (width < kWindowWidth || height < kWindowHeight) {
        return window;
    }
    const double scale = static_cast<double>(height) / kWindowHeight;
    HudLayout l;
    l.fontPoints = scaled(window.fontPoints, scale);
    l.hintPoints = scaled(window.hintPoints, scale);
    l.scoreX = scaled(window.scoreX, static_cast<double>(width) / kWindowWidth);
    l.scoreY = scaled(window.scoreY, scale);
    l.pausedRise = window.pausedRise * scale;
    l.hintDrop = window.hintDrop * scale;
    l.outline = scaled(window.outline, scale);
    l.margin = scaled(window.margin, scale);
    return l;
}

HudLayout viewportHudLayout() {
    GLint viewport[4] = {0, 0, kWindowWidth, kWindowHeight};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return hudLayout(viewport[2], viewport[3]);
}

void drawOverlayText(GPFont& font, const HudLayout& layout, double x, double y, const char* text) {
    // The depth test goes for the text alone: with it, each glyph's whole quad, clear
    // texels included, would hide what lies farther and be hidden by what lies nearer.
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_DEPTH_TEST);
    // The colour is put back by hand: Mesa's attribute stack does not restore the current
    // colour when an inner push and pop (the font's) ran display lists in between.
    GLfloat colour[4] = {1, 1, 1, 1};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    // The model-view places the pen in viewport pixels; the frame's camera is set aside.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The outline: the glyphs in near black, moved one pixel at a time around the pen in
    // every direction up to the outline's width, so that whatever lies behind, a dark
    // ring parts each glyph from it. The copies share one colour, so their order changes
    // the picture only by the rounding of blends where copies overlap: the font draws them
    // glyph by glyph, which keeps a software GL's memory for the frame small. The ring is
    // kept from frame to frame (one thread draws), so drawing allocates nothing once it has
    // grown to the outline's width.
    glColor3ub(16, 16, 16);
    const int w = layout.outline;
    static std::vector<std::array<int, 2>> ring;
    ring.clear();
    for (int dy = -w; dy <= w; ++dy) {
        for (int dx = -w; dx <= w; ++dx) {
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= w * w + 1) {
                ring.push_back({dx, dy});
            }
        }
    }
    glLoadIdentity();
    glTranslated(x, y, 0);
    font.Print2DAt(text, ring);
    glColor3ub(255, 255, 255);
    glLoadIdentity();
    glTranslated(x, y, 0);
    font.Print2D("%s", text);
    glPopMatrix();
    glPopAttrib();
    glColor4fv(colour);
}

namespace {

GLint viewportWidth() {
    GLint viewport[4] = {0, 0, 640, 480};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[2];
}

GLint viewportHeight() {
    GLint viewport[4] = {0, 0, 640, 480};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[3];
}

} // namespace

void drawCentredText(GPFont& font, const HudLayout& layout, double y, const char* text) {
    const double x = std::floor((viewportWidth() - font.GetStringPixelWidth(text)) / 2.0);
    drawOverlayText(font, layout, x, y, text);
}

void drawScore(GPFont& font, const HudLayout& layout, long score) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", score);
    drawOverlayText(font, layout, layout.scoreX, layout.scoreY, text);
}

void drawGameOver(GPFont& big, GPFont& small, const HudLayout& layout, bool gamepad, long score,
                  long bestEarlier) {
    // Where the paused picture puts its lines: the word across the centre, the rest under it.
    const double word = std::floor(viewportHeight() / 2.0 - layout.pausedRise);
    drawCentredText(big, layout, word, "Game over");
    const double hint = std::floor(word - layout.hintDrop);
    drawCentredText(small, layout, hint,
                    gamepad ? "Enter, Space, a click or any button to play again"
                            : "Enter, Space or a click to play again");
    if (bestEarlier > score) {
        char best[48];
        std::snprintf(best, sizeof best, "Best of this run: %ld", bestEarlier);
        drawCentredText(small, layout, std::floor(hint - layout.hintDrop * 0.7), best);
    }
}

namespace {

// The tests' way to read what the overlay said: each line, the first time it is drawn,
// appended to the file DODGECRATER_HUD_LOG names.
void logOverlayLine([[maybe_unused]] const char* text) {
#ifdef DODGECRATER_TEST_HOOKS
    static std::set<std::string> logged;
    const char* log = std::getenv("DODGECRATER_HUD_LOG");
    if (log && logged.insert(text).second) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", text);
            std::fclose(f);
        }
    }
#endif
}

} // namespace

void drawNotice(GPFont& font, const HudLayout& layout, const char* text) {
    logOverlayLine(text);
    drawCentredText(font, layout, viewportHeight() - layout.margin - layout.hintPoints, text);
}

void drawCornerLabel(GPFont& font, const HudLayout& layout, const char* text) {
    logOverlayLine(text);
    drawOverlayText(font, layout, layout.margin,
                    viewportHeight() - layout.margin - layout.hintPoints, text);
}
