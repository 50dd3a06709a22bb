// jpeg.h -- JPEG files made in memory with libjpeg, for the tests of what reads pictures and
// for the hostile data of the end-to-end runs.
#ifndef DODGECRATER_TESTS_SUPPORT_JPEG_H
#define DODGECRATER_TESTS_SUPPORT_JPEG_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <vector>

namespace testjpeg {

using Bytes = std::vector<unsigned char>;

// Sample c (0 to components - 1) of the pixel at x, y, row 0 at the top.
using Sample = std::function<unsigned char(int x, int y, int c)>;

struct Options {
    int components = 3; // 1 grey, 3 colour (stored as YCbCr), 4 CMYK
    bool progressive = false;
    int quality = 90;
    bool fullChroma = true; // colour detail at full resolution, as the game's own files
    int restartRows = 0;    // a restart marker after every so many rows of blocks
};

// Fills row y of the picture: w pixels of `components` samples each.
using Row = std::function<void(int y, JSAMPLE* row)>;

// A whole JPEG file of w x h pixels, a row at a time.
inline Bytes encodeRows(int w, int h, const Row& fill, const Options& o = Options()) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.components == 1   ? JCS_GRAYSCALE
                           : o.components == 4 ? JCS_CMYK
                                               : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.fullChroma) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    if (o.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    cinfo.restart_in_rows = o.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(w) * o.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes b(out, out + outSize);
    std::free(out);
    return b;
}

// A whole JPEG file of w x h pixels, sample by sample.
inline Bytes encode(int w, int h, const Sample& sample, const Options& o = Options()) {
    return encodeRows(
        w, h,
        [&](int y, JSAMPLE* row) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < o.components; ++c) {
                    row[static_cast<size_t>(x) * o.components + c] = sample(x, y, c);
                }
            }
        },
        o);
}

// One colour all over (the first `components` of red, green, blue).
inline Bytes plain(int w, int h, unsigned char r, unsigned char g, unsigned char b,
                   const Options& o = Options()) {
    std::vector<JSAMPLE> pixelRow(static_cast<size_t>(w) * o.components);
    for (size_t k = 0; k < pixelRow.size(); ++k) {
        const size_t c = k % static_cast<size_t>(o.components);
        pixelRow[k] = c == 0 ? r : c == 1 ? g : b;
    }
    return encodeRows(
        w, h, [&](int, JSAMPLE* row) { std::memcpy(row, pixelRow.data(), pixelRow.size()); }, o);
}

// The file with `count` more copies of its first scan header, each with no data after
// it, just before its end marker: every one costs a decoder a pass over the picture.
inline Bytes withEmptyScans(Bytes jpeg, int count) {
    size_t sos = 0;
    for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    }
    if (sos == 0 || jpeg.size() < 2) {
        return jpeg;
    }
    const size_t length = (static_cast<size_t>(jpeg[sos + 2]) << 8) | jpeg[sos + 3];
    const Bytes header(jpeg.begin() + static_cast<long>(sos),
                       jpeg.begin() + static_cast<long>(sos + 2 + length));
    Bytes extra;
    for (int k = 0; k < count; ++k) {
        extra.insert(extra.end(), header.begin(), header.end());
    }
    jpeg.insert(jpeg.end() - 2, extra.begin(), extra.end());
    return jpeg;
}

} // namespace testjpeg

#endif
