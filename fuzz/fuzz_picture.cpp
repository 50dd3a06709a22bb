// fuzz_picture.cpp -- fuzz target for the picture gate, the decoders behind it, the reduction
// of large pictures and the upload conversion, all from memory.
//
// Each input that passes the header check is decoded twice, reduced to fit 1024 and to fit
// 16 pixels a side (so that small inputs take the scaled JPEG decode and the box filter
// too), and each picture is converted to the upload layout. A picture must come out
// readable, within the side asked for, at its header's size divided by the smallest power
// of two that makes it fit; a refusal for being too large must happen exactly when the
// header says so; and libjpeg must never meet more scans in a JPEG than the check allowed.
// Inputs whose header claims more than a million pixels are skipped: they are accepted
// (up to 8192 a side) but each would take a second, and the small ones reach the same code.
//
// With clang, a libFuzzer build runs it for as long as one likes (see fuzz/CMakeLists.txt
// and the README); fuzz_picture_driver runs it for a few seconds in the tests.
#include "fuzz/fuzz_target.h"
#include "util/imagefile.h"
#include "util/sdlglutils.h"

#include <SDL.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

constexpr long long kMaxPixels = 1 << 20;
constexpr int kSmallSide = 16;
long long g_accepted = 0;

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_picture: %s\n", what);
    std::abort();
}

struct Jump {
    jpeg_error_mgr mgr;
    jmp_buf back;
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Jump*>(cinfo->err)->back, 1);
}

void quiet(j_common_ptr) {}

// The scans libjpeg reads from the data before it stops, counted by libjpeg itself.
int scansLibjpegReads(const uint8_t* data, size_t size) {
    jpeg_decompress_struct cinfo;
    Jump jump;
    cinfo.err = jpeg_std_error(&jump.mgr);
    jump.mgr.error_exit = onError;
    jump.mgr.output_message = quiet;
    volatile int scans = 0;
    jpeg_create_decompress(&cinfo);
    if (setjmp(jump.back) == 0) {
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.buffered_image = TRUE;
        jpeg_start_decompress(&cinfo);
        // One more than the limit is enough to tell.
        while (jpeg_consume_input(&cinfo) != JPEG_REACHED_EOI &&
               cinfo.input_scan_number <= kMaxJpegScans) {
            scans = cinfo.input_scan_number;
        }
        scans = cinfo.input_scan_number;
    }
    jpeg_destroy_decompress(&cinfo);
    return scans;
}

int fittedSide(int side, int factor) {
    return (side + factor - 1) / factor;
}

void tryFit(const uint8_t* data, size_t size, const ImageInfo& info, int fit) {
    SDL_Surface* s = decodeTrustedImage(data, size, fit, Oversize::Reduce);
    if (!s) {
        return; // the decoder refused it
    }
    int factor = 1;
    while (fittedSide(info.width, factor) > fit || fittedSide(info.height, factor) > fit) {
        factor *= 2;
    }
    if (!readableSurface(s)) {
        finding("a decoded picture nothing can read");
    }
    if (s->w != fittedSide(info.width, factor) || s->h != fittedSide(info.height, factor)) {
        finding("a picture not of its header's size over the smallest power of two that fits");
    }
    std::vector<Uint8> rgba;
    if (!uploadPixels(s, rgba) || rgba.size() != static_cast<size_t>(s->w) * s->h * 4) {
        finding("a decoded picture the upload conversion cannot read");
    }
    SDL_FreeSurface(s);
    ++g_accepted;
}

} // namespace

const char* fuzzTargetName() {
    return "picture";
}

long long fuzzTargetAccepted() {
    return g_accepted;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageInfo info;
    if (!probeImage(data, size, info)) {
        return 0;
    }
    if (static_cast<long long>(info.width) * info.height > kMaxPixels) {
        return 0;
    }
    if (info.format == ImageFormat::Jpeg && scansLibjpegReads(data, size) > kMaxJpegScans) {
        finding("libjpeg read more scans than the header check counted");
    }
    tryFit(data, size, info, kMaxTextureSide);
    tryFit(data, size, info, kSmallSide);
    SDL_Surface* refused = decodeTrustedImage(data, size, kSmallSide);
    if (refused && (info.width > kSmallSide || info.height > kSmallSide)) {
        finding("a picture larger than the limit was not refused");
    }
    SDL_FreeSurface(refused);
    return 0;
}
