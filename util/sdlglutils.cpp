// sdlglutils.cpp -- image files to OpenGL textures, and the vertical flip they need.
#include "util/sdlglutils.h"

#include "util/imagefile.h"
#include "util/rgbalayout.h"

#include <GL/glu.h>
#include <SDL_image.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Into the upload layout, which GL_RGBA with GL_UNSIGNED_BYTE reads.
SDL_Surface* toUploadFormat(SDL_Surface* picture) {
    SDL_PixelFormat format = rgbaPixelFormat();
    return SDL_ConvertSurface(picture, &format, SDL_SWSURFACE);
}

// One level of pixels in the upload layout, rows packed, bottom row first.
struct Level {
    int w = 0, h = 0;
    std::vector<Uint8> rgba;
};

// A decoded image: level 0, and, once asked for, the rest of its mipmap chain.
struct Decoded {
    std::vector<Level> levels;
    bool chainBuilt = false;
};

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// The next level down: each texel the rounded mean of the 2 x 2 (or, once one side is
// a single texel, 2 x 1) block above it, the box filter GLU uses for power-of-two sizes.
Level halve(const Level& a) {
    Level b;
    b.w = a.w > 1 ? a.w / 2 : 1;
    b.h = a.h > 1 ? a.h / 2 : 1;
    b.rgba.resize(static_cast<size_t>(b.w) * b.h * 4);
    const int dx = a.w > 1 ? 4 : 0;
    const size_t rowBytes = static_cast<size_t>(a.w) * 4;
    const size_t dy = a.h > 1 ? rowBytes : 0;
    const bool both = dx != 0 && dy != 0;
    for (int y = 0; y < b.h; ++y) {
        const Uint8* src = a.rgba.data() + static_cast<size_t>(y) * (a.h > 1 ? 2 : 1) * rowBytes;
        Uint8* dst = b.rgba.data() + static_cast<size_t>(y) * b.w * 4;
        for (int x = 0; x < b.w; ++x) {
            const Uint8* p = src + static_cast<size_t>(x) * (a.w > 1 ? 8 : 4);
            for (int c = 0; c < 4; ++c) {
                if (both) {
                    dst[c] =
                        static_cast<Uint8>((p[c] + p[dx + c] + p[dy + c] + p[dy + dx + c] + 2) / 4);
                } else {
                    const size_t step = dx != 0 ? static_cast<size_t>(dx) : dy;
                    dst[c] = static_cast<Uint8>((p[c] + p[step + c] + 1) / 2);
                }
            }
            dst += 4;
        }
    }
    return b;
}

// True for the layouts that uploadPixels reads directly: no palette, colour key or alpha
// for the whole surface, 8 bits in each channel, 3 or 4 bytes a pixel. The JPEG decoder
// gives 3-byte RGB.
bool readsDirectly(const SDL_Surface* picture) {
    const SDL_PixelFormat* f = picture->format;
    auto wholeByte = [](Uint8 loss, Uint8 shift) { return loss == 0 && shift % 8 == 0; };
    const bool surfaceAlpha = f->Amask == 0 && (picture->flags & SDL_SRCALPHA) != 0;
    return SDL_BYTEORDER == SDL_LIL_ENDIAN && !f->palette && !surfaceAlpha &&
           (picture->flags & SDL_SRCCOLORKEY) == 0 &&
           (f->BytesPerPixel == 3 || f->BytesPerPixel == 4) && wholeByte(f->Rloss, f->Rshift) &&
           wholeByte(f->Gloss, f->Gshift) && wholeByte(f->Bloss, f->Bshift) &&
           (f->Amask == 0 || wholeByte(f->Aloss, f->Ashift));
}

// One pass from the decoded picture to the upload layout, bottom row first: each channel
// is taken from its own byte in the pixel, and a picture without alpha comes out opaque.
void readDirectly(SDL_Surface* picture, Uint8* out) {
    const SDL_PixelFormat* f = picture->format;
    const int bpp = f->BytesPerPixel;
    const bool alpha = f->Amask != 0;
    // Byte offset of each channel within a pixel, as it lies in memory (little-endian).
    const int r = f->Rshift / 8, g = f->Gshift / 8, b = f->Bshift / 8, a = f->Ashift / 8;
    const size_t rowBytes = static_cast<size_t>(picture->w) * 4;
    SDL_LockSurface(picture);
    const Uint8* pixels = static_cast<const Uint8*>(picture->pixels);
    for (int y = 0; y < picture->h; ++y) {
        const Uint8* src = pixels + static_cast<size_t>(picture->h - 1 - y) * picture->pitch;
        Uint8* dst = out + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < picture->w; ++x, src += bpp, dst += 4) {
            dst[0] = src[r];
            dst[1] = src[g];
            dst[2] = src[b];
            dst[3] = alpha ? src[a] : 255;
        }
    }
    SDL_UnlockSurface(picture);
}

// The largest side a texture is made at: ours, or the GL's if it takes less.
int textureSideLimit() {
    GLint glMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    return glMax > 0 && glMax < kMaxTextureSide ? glMax : kMaxTextureSide;
}

// Decodes a file into level 0, halved until it fits the texture size limit, or returns
// false.
bool decode(const char* filename, Decoded& out) {
    SDL_Surface* picture = loadTrustedImage(filename, textureSideLimit(), Oversize::Reduce);
    if (!picture) {
        return false;
    }
    Level l;
    l.w = picture->w;
    l.h = picture->h;
    const bool ok = uploadPixels(picture, l.rgba);
    SDL_FreeSurface(picture);
    if (!ok) {
        return false;
    }
    out.levels.clear();
    out.levels.push_back(std::move(l));
    out.chainBuilt = false;
    return true;
}

// Builds the chain down to 1 x 1 for a power-of-two image no larger than the GL takes;
// other sizes are left to GLU, which rescales them first.
bool buildChain(Decoded& d) {
    if (d.chainBuilt) {
        return true;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const Level& base = d.levels.front();
    if (!isPowerOfTwo(base.w) || !isPowerOfTwo(base.h) || base.w > maxSize || base.h > maxSize) {
        return false;
    }
    while (d.levels.back().w > 1 || d.levels.back().h > 1) {
        d.levels.push_back(halve(d.levels.back()));
    }
    d.chainBuilt = true;
    return true;
}

// Start-up's texture names, one per image file and mipmap choice.
std::unique_ptr<std::map<std::pair<std::string, bool>, GLuint>> g_cache;

} // namespace

bool uploadPixels(SDL_Surface* picture, std::vector<Uint8>& rgba) {
    if (!picture || picture->w < 0 || picture->h < 0) {
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(picture->w) * 4;
    if (readsDirectly(picture)) {
        rgba.resize(rowBytes * static_cast<size_t>(picture->h));
        readDirectly(picture, rgba.data());
        return true;
    }
    // Other layouts (palettes, colour keys, 16-bit pixels) go the long way: SDL's
    // conversion knows what each of them means.
    SDL_Surface* converted = toUploadFormat(picture);
    SDL_Surface* flipped = converted ? flipSurface(converted) : nullptr;
    if (flipped) {
        rgba.resize(rowBytes * static_cast<size_t>(picture->h));
        SDL_LockSurface(flipped);
        for (int y = 0; y < flipped->h; ++y) {
            std::memcpy(rgba.data() + static_cast<size_t>(y) * rowBytes,
                        static_cast<const Uint8*>(flipped->pixels) +
                            static_cast<size_t>(y) * flipped->pitch,
                        rowBytes);
        }
        SDL_UnlockSurface(flipped);
    }
    // Out of memory on the way: nothing to upload, and callers already live with 0.
    const bool ok = flipped != nullptr;
    SDL_FreeSurface(flipped);
    SDL_FreeSurface(converted);
    return ok;
}

void beginTextureCache() {
    g_cache = std::make_unique<std::map<std::pair<std::string, bool>, GLuint>>();
}

void endTextureCache() {
    g_cache.reset();
}

GLuint loadTexture(const char* filename, bool useMipMap) {
    // No current GL context (a replay checked without a display draws nothing): nowhere to
    // put a texture, and GLU would fail on the GL's missing version string.
    if (!filename || !glGetString(GL_VERSION)) {
        return 0;
    }
    if (g_cache) {
        const auto found = g_cache->find({filename, useMipMap});
        if (found != g_cache->end()) {
            glBindTexture(GL_TEXTURE_2D, found->second);
            return found->second;
        }
    }
    Decoded d;
    if (!decode(filename, d)) {
        return 0; // a file that cannot be read is tried again by the next caller
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    if (g_cache) {
        g_cache->emplace(std::make_pair(std::string(filename), useMipMap), name);
    }
    glBindTexture(GL_TEXTURE_2D, name);
    // The filters go in before the first level. Mesa sizes a texture's storage when level 0
    // arrives, from the filter in force then: under the default filter it stores that level
    // alone, and on level 1 allocates the whole chain and copies level 0 into it. Set first,
    // the chain is allocated once, and loading the game takes about a third fewer page
    // faults. The texture ends in the same state either way.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    useMipMap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint unpackAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const Level& base = d.levels.front();
    if (useMipMap) {
        if (buildChain(d)) {
            for (size_t i = 0; i < d.levels.size(); ++i) {
                const Level& l = d.levels[i];
                glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), 4, l.w, l.h, 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, l.rgba.data());
            }
        } else {
            gluBuild2DMipmaps(GL_TEXTURE_2D, 4, base.w, base.h, GL_RGBA, GL_UNSIGNED_BYTE,
                              base.rgba.data());
        }
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, 4, base.w, base.h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     base.rgba.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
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
