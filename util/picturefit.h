// picturefit.h -- pictures made smaller on the way in: a JPEG decoded at a fraction of its
// size by libjpeg's scaled inverse DCT, and any decoded picture through a box filter.
#ifndef DODGECRATER_UTIL_PICTUREFIT_H
#define DODGECRATER_UTIL_PICTUREFIT_H

#include <SDL.h>
#include <cstddef>
#include <string>

// Decodes a JPEG at 1/`denominator` of its size (1, 2, 4 or 8), each side rounded up, into
// a surface laid out as SDL_image lays out the same picture: 3 bytes a pixel in the order
// red, green, blue (grey and colour pictures), or for a CMYK picture its four stored bytes
// as a 32-bit pixel. No full-size picture is made: a baseline JPEG is decoded a band of
// rows at a time, a progressive one from its coefficients, which libjpeg keeps whole.
// Null (and `why`) for data libjpeg refuses or a picture of more than kMaxJpegScans scans.
// Warnings about damaged data do not stop it: what could be decoded is kept.
SDL_Surface* decodeJpegScaled(const unsigned char* data, size_t size, int denominator,
                              std::string* why);

// A new surface in the upload layout (32 bits, red in the low byte, alpha in the high one),
// top row first, of the picture's size divided by `factor` and rounded up: each pixel the
// rounded mean of its factor x factor block, or of the part of it inside the picture at
// the right and bottom edges. Pixels are read as SDL's conversion reads them (palettes,
// colour keys, 16-bit layouts; a picture without alpha is opaque), one band of `factor` rows
// at a time. Null when out of memory or for a factor below 1.
SDL_Surface* boxReduce(SDL_Surface* picture, int factor);

#endif
