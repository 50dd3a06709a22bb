// hud.h -- the texts laid over the picture: where the score goes and how large for a
// picture's size, the paused picture's lines, the score and the game-over lines drawn
// over a finished frame, and the short notices. Every one is drawn the same way: white
// glyphs over a dark outline, after the scene, with no depth test.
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
    int outline = 2;          // the dark ring around every glyph, in pixels
    int margin = 10;          // a corner label's distance from the picture's edges
};

// The window's layout for a picture of up to 640 x 480. A larger picture (the full screen)
// gets it scaled by its height / 480, as the 3D scene around the texts grows with it, and
// the score's left edge by its width / 640; the fonts are then built at the scaled sizes,
// so the glyphs stay sharp. Places are rounded to whole pixels for the same reason.
HudLayout hudLayout(int width, int height);

// The layout for the current GL viewport, the picture the overlay texts are drawn in.
HudLayout viewportHudLayout();

// Draws a text in white over a dark outline `layout.outline` pixels wide, its pen at
// (x, y) in the viewport's pixels from its lower-left corner, over whatever the picture
// holds: with no depth test, nothing of the scene hides it, and it hides nothing but its
// glyphs and their outline. Every GL state is left as it was.
void drawOverlayText(GPFont& font, const HudLayout& layout, double x, double y, const char* text);
// The same, centred across the viewport.
void drawCentredText(GPFont& font, const HudLayout& layout, double y, const char* text);

// The score at its place, drawn as above.
void drawScore(GPFont& font, const HudLayout& layout, long score);

// What the game-over view says: that the game is over, how to play again (a gamepad's
// buttons named when there is one), and the best score of the run when an earlier game
// scored more than this one (`bestEarlier` is -1 before any game ended).
void drawGameOver(GPFont& big, GPFont& small, const HudLayout& layout, bool gamepad, long score,
                  long bestEarlier);

// A line under the game-over lines: what became of the game online ("Rank 4 of 120").
void drawGameOverStatus(GPFont& small, const HudLayout& layout, const char* text);

// A short line at the top of the picture ("Sound off"), and a label in its top-left corner
// ("Replay").
void drawNotice(GPFont& font, const HudLayout& layout, const char* text);
void drawCornerLabel(GPFont& font, const HudLayout& layout, const char* text);

#endif
