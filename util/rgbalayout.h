// rgbalayout.h -- the one 32-bit pixel layout the GL code trades in: bytes red, green, blue,
// alpha in memory on this little-endian target, which is what GL_RGBA with
// GL_UNSIGNED_BYTE reads and glReadPixels writes.
#ifndef DODGECRATER_UTIL_RGBALAYOUT_H
#define DODGECRATER_UTIL_RGBALAYOUT_H

#include <SDL.h>
#include <cstring>

constexpr Uint32 kRedMask = 0x000000FF;
constexpr Uint32 kGreenMask = 0x0000FF00;
constexpr Uint32 kBlueMask = 0x00FF0000;
constexpr Uint32 kAlphaMask = 0xFF000000;

// The layout as SDL_ConvertSurface takes it.
inline SDL_PixelFormat rgbaPixelFormat() {
    SDL_PixelFormat format;
    std::memset(&format, 0, sizeof format);
    format.BitsPerPixel = 32;
    format.BytesPerPixel = 4;
    format.Rmask = kRedMask;
    format.Gmask = kGreenMask;
    format.Bmask = kBlueMask;
    format.Amask = kAlphaMask;
    format.Rshift = 0;
    format.Gshift = 8;
    format.Bshift = 16;
    format.Ashift = 24;
    format.alpha = 255;
    return format;
}

#endif
