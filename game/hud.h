// hud.h -- the texts laid over the picture: where the score goes and how large for a
// picture's size, the paused picture's lines, and the score drawn over a finished frame.
#ifndef DODGECRATER_GAME_HUD_H
#define DODGECRATER_GAME_HUD_H

#include "text/polices.h"

// Places in pixels from the picture's lower-left corner, sizes in points. The defaults are
// the 640 x 480 window's.
struct HudLayout {
    int fontPoints = 37;      // the score, and the paused picture's word
    int hintPoints = 18;      // the paused picture's smaller line under the word
    int scoreX = 220;         // the score's pen: its left edge ...
    int scoreY = 10;          // ... and its baseline
    double pausedRise = 18.0; // the word's baseline below the centre: half its capitals
    double hintDrop = 46.0;   // the smaller line's baseline below the word's
};

// The window's layout for a picture of up to 640 x 480. A larger picture (the full screen)
// gets it scaled by its height / 480, as the 3D scene around the texts grows with it, and
// the score's left edge by its width / 640; the fonts are then built at the scaled sizes,
// so the glyphs stay sharp. Places are rounded to whole pixels for the same reason.
HudLayout hudLayout(int width, int height);

// The layout for the current GL viewport, the picture the overlay texts are drawn in.
HudLayout viewportHudLayout();

// Draws the score in white at its place, over whatever the picture holds: with no depth
// test, nothing of the scene hides it, and it hides nothing but its own glyphs. Every GL
// state is left as it was.
void drawScore(GPFont& font, const HudLayout& layout, long score);

#endif
