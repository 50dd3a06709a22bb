// sdlglutils.cpp -- image files to OpenGL textures, and the vertical flip they need.
#include "util/sdlglutils.h"

#include <GL/glu.h>
#include <SDL_image.h>
#include <cstring>

namespace {

// The upload layout: 4 bytes a pixel, red first in memory on this little-endian target,
// which is what GL_RGBA with GL_UNSIGNED_BYTE reads.
constexpr Uint32 kRedMask = 0x000000FF;
constexpr Uint32 kGreenMask = 0x0000FF00;
constexpr Uint32 kBlueMask = 0x00FF0000;
constexpr Uint32 kAlphaMask = 0xFF000000;

SDL_Surface* toUploadFormat(SDL_Surface* picture) {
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
    return SDL_ConvertSurface(picture, &format, SDL_SWSURFACE);
}

} // namespace

GLuint loadTexture(const char* filename, bool useMipMap) {
    SDL_Surface* picture = filename ? IMG_Load(filename) : nullptr;
    if (!picture) {
        return 0;
    }
    SDL_Surface* converted = toUploadFormat(picture);
    SDL_Surface* flipped = converted ? flipSurface(converted) : nullptr;
    if (!flipped) {
        // Out of memory: nothing to upload, and callers already live with 0.
        SDL_FreeSurface(converted);
        SDL_FreeSurface(picture);
        return 0;
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (useMipMap) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, flipped->w, flipped->h, GL_RGBA, GL_UNSIGNED_BYTE,
                          flipped->pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, 4, flipped->w, flipped->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     flipped->pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    SDL_FreeSurface(flipped);
    SDL_FreeSurface(converted);
    SDL_FreeSurface(picture);
    return name;
}

SDL_Surface* flipSurface(SDL_Surface* surface) {
    if (!surface) {
        return nullptr;
    }
    const SDL_PixelFormat* f = surface->format;
    SDL_Surface* flipped = SDL_CreateRGBSurface(0, surface->w, surface->h, f->BitsPerPixel,
                                                f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!flipped) {
        return nullptr;
    }
    SDL_LockSurface(surface);
    SDL_LockSurface(flipped);
    // Both surfaces share a format, so their pitches agree; copy the smaller to be safe.
    const size_t rowBytes = surface->pitch < flipped->pitch ? surface->pitch : flipped->pitch;
    const Uint8* src = static_cast<const Uint8*>(surface->pixels);
    Uint8* dst = static_cast<Uint8*>(flipped->pixels);
    for (int r = 0; r < surface->h; ++r) {
        std::memcpy(dst + static_cast<size_t>(r) * flipped->pitch,
                    src + static_cast<size_t>(surface->h - 1 - r) * surface->pitch, rowBytes);
    }
    SDL_UnlockSurface(flipped);
    SDL_UnlockSurface(surface);
    return flipped;
}
