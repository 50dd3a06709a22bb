// sdlglutils.h -- SDL and OpenGL helpers: textures, screenshots, XPM cursors, display tools.
#ifndef DODGECRATER_UTIL_SDLGLUTILS_H
#define DODGECRATER_UTIL_SDLGLUTILS_H

#include <GL/gl.h>
#include <SDL.h>
#include <cstddef>
#include <string>
#include <vector>

// Decodes an image file into a new 2D texture, bottom row first so that t = 0 is the
// image's bottom edge. Returns 0 (and makes no texture name) when the file cannot be
// decoded. The new texture stays bound.
GLuint loadTexture(const char* filename, bool useMipMap = true);

// Between these two calls each distinct image file becomes one texture: a second
// loadTexture of the same file (and mipmap choice) returns, and binds, the name the first
// one made, without reading the file again. The game loads the same rocket images for each
// of its rockets, and the flame image for the particles and the pickup. Names shared this
// way must not be deleted. Outside the two calls every loadTexture makes a new name and
// reads the file afresh.
void beginTextureCache();
void endTextureCache();

// The picture in the upload layout (4 bytes a pixel: red, green, blue, alpha; rows packed)
// with its bottom row first, which is what loadTexture hands the GL. A picture without an
// alpha channel comes out opaque. False when the copy cannot be made; what `rgba` then
// holds is not to be used.
bool uploadPixels(SDL_Surface* picture, std::vector<Uint8>& rgba);

// A new surface holding the same image upside down; the caller frees it. Returns null
// when the copy cannot be made.
SDL_Surface* flipSurface(SDL_Surface* surface);

// Saves the current viewport to a BMP file. 0 on success, -1 on failure (no file left).
int takeScreenshot(const char* filename);

// Writes a picture as XPM source text for a two-colour cursor. 0 on success, -1 when
// the picture cannot be read or the output cannot be written (no partial file left).
int XPMFromImage(const char* imagefile, const char* XPMfile);

// Builds a cursor from XPM data laid out as XPMFromImage writes it. Null when the data
// is not a valid cursor or SDL refuses it (SDL_GetError says why); SDL video must be
// initialised. The caller owns the cursor.
// The array must hold the entries the format calls for; the strings are checked, but only
// a null entry can show that the array ends early, so data of unknown length goes
// through the overload below.
SDL_Cursor* cursorFromXPM(const char* xpm[]);

// Same, for an array whose length is known: nothing past xpm[count - 1] is read.
SDL_Cursor* cursorFromXPM(const char* const* xpm, size_t count);

// Why the data cannot make a cursor ("width 10 is not a positive multiple of 8", ...), or
// an empty string when cursorFromXPM would hand it to SDL. Reads nothing past
// xpm[count - 1].
std::string xpmCursorProblem(const char* const* xpm, size_t count);

// Switches to the largest full-screen OpenGL mode. 0 when switched (or when SDL offers
// no list of modes), -1 when the switch failed or SDL video is not initialised. Either
// pointer may be null.
int initFullScreen(GLuint* width = nullptr, GLuint* height = nullptr);

// Draws red, green and blue axis lines of length scale from the current origin;
// leaves every GL state as it found it.
void drawAxis(double scale);

#endif
