// hud.cpp -- the overlay texts' places and sizes for a picture, and the score's drawing.
#include "game/hud.h"

#include <GL/gl.h>
#include <cmath>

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
    return l;
}

HudLayout viewportHudLayout() {
    GLint viewport[4] = {0, 0, kWindowWidth, kWindowHeight};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return hudLayout(viewport[2], viewport[3]);
}

void drawScore(GPFont& font, const HudLayout& layout, long score) {
    // The depth test goes for the text alone: with it, each glyph's whole quad, clear
    // texels included, would hide what lies farther and be hidden by what lies nearer.
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_DEPTH_TEST);
    // The colour is put back by hand: Mesa's attribute stack does not restore the current
    // colour when an inner push and pop (the font's) ran display lists in between.
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glColor3ub(255, 255, 255);
    // The model-view places the pen in window pixels; the frame's camera is set aside.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(layout.scoreX, layout.scoreY, 0);
    font.Print2D("%ld", score);
    glPopMatrix();
    glPopAttrib();
    glColor4fv(colour);
}
