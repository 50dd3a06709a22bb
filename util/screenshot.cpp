// screenshot.cpp -- saving the GL viewport to a BMP file.
#include "util/atomicfile.h"
#include "util/rgbalayout.h"
#include "util/sdlglutils.h"

namespace {

// The capture is in the RGBA layout, which glReadPixels writes for GL_RGBA / GL_UNSIGNED_BYTE.
constexpr int kCaptureBitsPerPixel = 32;
// Rows of 4-byte pixels are always a multiple of 4 bytes long: no padding between them.
constexpr GLint kCapturePackAlignment = 4;

// Copies the viewport rectangle into a surface, rows as the GL gives them (bottom first).
SDL_Surface* captureViewport(const GLint viewport[4]) {
    SDL_Surface* capture = SDL_CreateRGBSurface(0, viewport[2], viewport[3], kCaptureBitsPerPixel,
                                                kRedMask, kGreenMask, kBlueMask, kAlphaMask);
    if (!capture) {
        return nullptr;
    }
    // A caller's pixel-store settings (row length, skips, alignment 8) would make the GL
    // write a different layout than the surface has, so the defaults are set for the read.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, kCapturePackAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    SDL_LockSurface(capture);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE,
                 capture->pixels);
    SDL_UnlockSurface(capture);
    glPopClientAttrib();
    return capture;
}

// SDL 1.2's BMP writer reports failure through SDL's error string, so a stale message
// must not be left there. The stream stays ours to close, which is where a late write
// error of the C library shows up.
bool writeBMP(SDL_Surface* picture, const char* filename) {
    AtomicFile file(filename);
    if (!file.stream()) {
        SDL_SetError("%s", file.error().c_str());
        return false;
    }
    SDL_RWops* rw = SDL_RWFromFP(file.stream(), 0);
    if (!rw) {
        return false;
    }
    SDL_ClearError();
    const bool saved = SDL_SaveBMP_RW(picture, rw, 1) == 0;
    if (!saved) {
        return false;
    }
    if (!file.commit()) {
        SDL_SetError("%s", file.error().c_str());
        return false;
    }
    return true;
}

} // namespace

int takeScreenshot(const char* filename) {
    if (!filename) {
        return -1;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) {
        SDL_SetError("empty viewport");
        return -1;
    }
    SDL_Surface* capture = captureViewport(viewport);
    if (!capture) {
        return -1;
    }
    // The GL hands rows over bottom first; the file must show the window upright.
    SDL_Surface* upright = flipSurface(capture);
    const bool ok = upright && writeBMP(upright, filename);
    SDL_FreeSurface(upright);
    SDL_FreeSurface(capture);
    return ok ? 0 : -1;
}
