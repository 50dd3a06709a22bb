// keptpicture.h -- a frame's picture kept from the back buffer before the swap, and drawn
// back later: the paused game's dimmed picture, a replay's last one, the pictures a replay
// compares with its game.
#ifndef DODGECRATER_GAME_KEPTPICTURE_H
#define DODGECRATER_GAME_KEPTPICTURE_H

#include <GL/gl.h>
#include <vector>

// Reads the viewport of the back buffer, whose content is only defined until the swap, as
// RGB rows, bottom first; `size` gets its width and height.
void keepBackBuffer(std::vector<GLubyte>& rgb, GLint size[2]);

// Draws a kept picture over the viewport from its lower-left corner, each channel scaled
// by `light`, stretched if the viewport's size changed since; the GL state is left as it
// was.
void drawKeptPicture(const std::vector<GLubyte>& rgb, const GLint size[2], float light);

// Around drawings in the viewport's pixels, over whatever the picture holds: a projection
// of one unit a pixel from the lower-left corner, no depth test, texture or blending.
// endPixelOverlay puts back the matrices and the GL state as they were.
void beginPixelOverlay();
void endPixelOverlay();

#endif
