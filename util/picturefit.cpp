// picturefit.cpp -- scaled JPEG decoding through libjpeg, and the box filter for the rest.
#include "util/picturefit.h"

#include "util/imagefile.h"
#include "util/rgbalayout.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <memory>
#include <vector>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoding function with the message kept.
struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo) {
    JpegFailure* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, failure->message);
    std::longjmp(failure->back, 1);
}

// Warnings about damaged data stay off the terminal; decoding goes on, as SDL_image's does.
void onJpegMessage(j_common_ptr) {}

// Called as the decoder works through the file; stops it once the scans pass the limit,
// whatever the header check counted.
void onJpegProgress(j_common_ptr cinfo) {
    const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        JpegFailure* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
        std::snprintf(failure->message, sizeof failure->message, "JPEG with more than %d scans",
                      kMaxJpegScans);
        std::longjmp(failure->back, 1);
    }
}

struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegFailure failure;
    jpeg_progress_mgr progress;
    SDL_Surface* out = nullptr;
    bool ok = false;
};

// The part that libjpeg may leave by a jump: no C++ object with a destructor lives here.
bool runJpegDecode(JpegDecode& j, const unsigned char* data, size_t size, int denominator) {
    jpeg_create_decompress(&j.cinfo);
    j.progress.progress_monitor = onJpegProgress;
    j.cinfo.progress = &j.progress;
    jpeg_mem_src(&j.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&j.cinfo, TRUE);
    j.cinfo.scale_num = 1;
    j.cinfo.scale_denom = static_cast<unsigned>(denominator);
    // SDL_image hands four-component pictures over as their stored bytes.
    const bool cmyk = j.cinfo.num_components == 4;
    j.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&j.cinfo);
    const int w = static_cast<int>(j.cinfo.output_width);
    const int h = static_cast<int>(j.cinfo.output_height);
    j.out = cmyk ? SDL_CreateRGBSurface(0, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
                 : SDL_CreateRGBSurface(0, w, h, 24, kRedMask, kGreenMask, kBlueMask, 0);
    if (!j.out) {
        std::snprintf(j.failure.message, sizeof j.failure.message, "no memory for a %dx%d picture",
                      w, h);
        return false;
    }
    while (j.cinfo.output_scanline < j.cinfo.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(j.out->pixels) +
                       static_cast<size_t>(j.cinfo.output_scanline) * j.out->pitch;
        jpeg_read_scanlines(&j.cinfo, &row, 1);
    }
    return true;
}

} // namespace

SDL_Surface* decodeJpegScaled(const unsigned char* data, size_t size, int denominator,
                              std::string* why) {
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
        if (why) {
            *why = "JPEG scale 1/" + std::to_string(denominator) + " is not 1, 1/2, 1/4 or 1/8";
        }
        return nullptr;
    }
    // On the heap: libjpeg jumps back here from deep inside, and what the jump finds must
    // not be a local changed since setjmp.
    const std::unique_ptr<JpegDecode> j(new JpegDecode());
    j->cinfo.err = jpeg_std_error(&j->failure.mgr);
    j->failure.mgr.error_exit = onJpegError;
    j->failure.mgr.output_message = onJpegMessage;
    j->failure.message[0] = '\0';
    if (setjmp(j->failure.back) == 0) {
        j->ok = runJpegDecode(*j, data, size, denominator);
    }
    // The rest of the file (what follows the last row) is not read: nothing in it changes
    // the picture.
    jpeg_destroy_decompress(&j->cinfo);
    if (!j->ok) {
        SDL_FreeSurface(j->out);
        if (why) {
            *why = std::string("JPEG data libjpeg refused: ") + j->failure.message;
        }
        return nullptr;
    }
    return j->out;
}

SDL_Surface* boxReduce(SDL_Surface* picture, int factor) {
    if (!picture || factor < 1) {
        return nullptr;
    }
    const int w = (picture->w + factor - 1) / factor;
    const int h = (picture->h + factor - 1) / factor;
    SDL_Surface* out =
        SDL_CreateRGBSurface(0, w, h, 32, kRedMask, kGreenMask, kBlueMask, kAlphaMask);
    if (!out) {
        return nullptr;
    }
    SDL_PixelFormat rgba = rgbaPixelFormat();

    const SDL_PixelFormat* f = picture->format;
    // 64 bits: a block of a picture reduced to a single pixel sums 8192^2 values of 255.
    std::vector<Uint64> sums(static_cast<size_t>(w) * 4);
    SDL_LockSurface(picture);
    bool ok = true;
    for (int oy = 0; oy < h && ok; ++oy) {
        const int y0 = oy * factor;
        const int rows = std::min(factor, picture->h - y0);
        // A band of the picture's rows, sharing its pixels, read the way SDL reads the
        // whole picture: same palette, colour key and surface alpha.
        SDL_Surface* band = SDL_CreateRGBSurfaceFrom(
            static_cast<Uint8*>(picture->pixels) + static_cast<size_t>(y0) * picture->pitch,
            picture->w, rows, f->BitsPerPixel, picture->pitch, f->Rmask, f->Gmask, f->Bmask,
            f->Amask);
        SDL_Surface* converted = nullptr;
        if (band) {
            if (f->palette) {
                SDL_SetColors(band, f->palette->colors, 0, f->palette->ncolors);
            }
            if (picture->flags & SDL_SRCCOLORKEY) {
                SDL_SetColorKey(band, SDL_SRCCOLORKEY, f->colorkey);
            }
            if (picture->flags & SDL_SRCALPHA) {
                SDL_SetAlpha(band, SDL_SRCALPHA, f->alpha);
            } else {
                SDL_SetAlpha(band, 0, SDL_ALPHA_OPAQUE);
            }
            converted = SDL_ConvertSurface(band, &rgba, SDL_SWSURFACE);
            SDL_FreeSurface(band);
        }
        if (!converted) {
            ok = false;
            break;
        }
        std::fill(sums.begin(), sums.end(), Uint64{0});
        SDL_LockSurface(converted);
        for (int y = 0; y < rows; ++y) {
            const Uint8* src = static_cast<const Uint8*>(converted->pixels) +
                               static_cast<size_t>(y) * converted->pitch;
            for (int x = 0; x < picture->w; ++x, src += 4) {
                Uint64* sum = &sums[static_cast<size_t>(x / factor) * 4];
                sum[0] += src[0];
                sum[1] += src[1];
                sum[2] += src[2];
                sum[3] += src[3];
            }
        }
        SDL_UnlockSurface(converted);
        SDL_FreeSurface(converted);
        Uint8* dst = static_cast<Uint8*>(out->pixels) + static_cast<size_t>(oy) * out->pitch;
        for (int ox = 0; ox < w; ++ox) {
            const Uint64 cols = static_cast<Uint64>(std::min(factor, picture->w - ox * factor));
            const Uint64 count = cols * static_cast<Uint64>(rows);
            for (int c = 0; c < 4; ++c) {
                dst[ox * 4 + c] =
                    static_cast<Uint8>((sums[static_cast<size_t>(ox) * 4 + c] + count / 2) / count);
            }
        }
    }
    SDL_UnlockSurface(picture);
    if (!ok) {
        SDL_FreeSurface(out);
        return nullptr;
    }
    return out;
}
