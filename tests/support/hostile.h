// hostile.h -- small damaged picture and sound files, byte by byte, for the tests of what reads
// them.
#ifndef DODGECRATER_TESTS_SUPPORT_HOSTILE_H
#define DODGECRATER_TESTS_SUPPORT_HOSTILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

using Bytes = std::vector<unsigned char>;

inline void le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

// A BMP of any header kind. `pixels` are the stored rows (padding included) or the RLE
// codes; the palette (4 bytes an entry, 3 for the 12-byte header) and the bit masks (after
// a 40-byte header) come between the headers and the pixels, where `offset` points by
// default.
struct BmpShape {
    uint32_t headerSize = 40;
    int32_t w = 2;
    int32_t h = 2;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    Bytes palette;
    Bytes masks;
    Bytes pixels;
    int64_t offset = -1;   // of the pixel data; -1 for right after the palette
    int64_t fileSize = -1; // as the file header says; -1 for the real size
};

inline Bytes bmp(const BmpShape& s) {
    Bytes info;
    le(info, s.headerSize, 4);
    if (s.headerSize == 12) {
        le(info, static_cast<uint32_t>(s.w), 2);
        le(info, static_cast<uint32_t>(s.h), 2);
        le(info, s.planes, 2);
        le(info, s.bits, 2);
    } else {
        le(info, static_cast<uint32_t>(s.w), 4);
        le(info, static_cast<uint32_t>(s.h), 4);
        le(info, s.planes, 2);
        le(info, s.bits, 2);
        le(info, s.compression, 4);
        le(info, static_cast<uint32_t>(s.pixels.size()), 4);
        le(info, 2835, 4);
        le(info, 2835, 4);
        le(info, 0, 4); // colours used: all that the bit count allows
        le(info, 0, 4);
        // The larger kinds carry the bit masks (and more) inside the header.
        for (size_t i = 40; i < s.headerSize; ++i) {
            info.push_back(i - 40 < s.masks.size() ? s.masks[i - 40] : 0);
        }
    }
    const Bytes& extraMasks = s.headerSize == 40 ? s.masks : Bytes();
    const size_t natural = 14 + info.size() + extraMasks.size() + s.palette.size();
    const size_t total = natural + s.pixels.size();
    Bytes b = {'B', 'M'};
    le(b, static_cast<uint32_t>(s.fileSize < 0 ? total : s.fileSize), 4);
    le(b, 0, 4);
    le(b, static_cast<uint32_t>(s.offset < 0 ? natural : s.offset), 4);
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), extraMasks.begin(), extraMasks.end());
    b.insert(b.end(), s.palette.begin(), s.palette.end());
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// A 24-bit BMP with a 40-byte info header; `pixels` are the stored rows, padding included.
inline Bytes bmp(int32_t w, int32_t h, const Bytes& pixels) {
    BmpShape s;
    s.w = w;
    s.h = h;
    s.pixels = pixels;
    return bmp(s);
}

// 30 bytes that once crashed the game: an info header claiming 0xFFFF0000 bytes, a bit
// count of 0xFF01, and the file ending where the compression field would start. The
// decoder made of it a surface of 225 bytes a pixel whose 16-bit pitch wrapped to 0.
inline Bytes bmpHugeBitCount() {
    Bytes b = {'B', 'M'};
    le(b, 30, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    le(b, 0xFFFF0000u, 4);
    le(b, 4096, 4);
    le(b, 1, 4);
    le(b, 1, 2);
    le(b, 0xFF01, 2);
    return b;
}

// The start of a baseline JPEG whose frame header gives the size; no scan follows.
inline Bytes jpegHeader(unsigned w, unsigned h) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
               0,    1,    1,    0,    0,    1,    0,   1,   0,   0};
    const Bytes sof = {0xFF,
                       0xC0,
                       0x00,
                       0x0B,
                       8,
                       static_cast<unsigned char>(h >> 8),
                       static_cast<unsigned char>(h),
                       static_cast<unsigned char>(w >> 8),
                       static_cast<unsigned char>(w),
                       1,
                       1,
                       0x11,
                       0};
    b.insert(b.end(), sof.begin(), sof.end());
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// A PCX header whose window ends before it starts (xmax < xmin), padded to 192 bytes.
inline Bytes pcxBackwards() {
    Bytes b = {0x0A, 5, 1, 8};
    le(b, 10, 2); // xmin
    le(b, 10, 2); // ymin
    le(b, 0, 2);  // xmax
    le(b, 0, 2);  // ymax
    b.resize(192, 0);
    return b;
}

// A GIF whose one frame is 0 pixels high: 29 bytes.
inline Bytes gifFlatFrame() {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    le(b, 1, 2);
    le(b, 1, 2);
    b.insert(b.end(), {0x00, 0, 0});
    b.push_back(0x2C); // image descriptor
    le(b, 0, 2);
    le(b, 0, 2);
    le(b, 1, 2);
    le(b, 0, 2); // height 0
    b.insert(b.end(), {0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return b;
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// 70 bytes: a BMP of height -2^31, which has no absolute value as an int.
inline Bytes bmpMinHeight() {
    return bmp(2, INT32_MIN, Bytes(16, 0));
}

// An XPM whose values string says 16383 x 65535.
inline Bytes xpmHuge() {
    return text(
        "/* XPM */\nstatic char *x[] = {\n\"16383 65535 1 1\",\n\". c #000000\",\n\"..\"\n};\n");
}

// A WAV file of the given shape; the data chunk may claim more than follows it.
struct WavShape {
    unsigned format = 1;
    unsigned channels = 1;
    uint32_t rate = 44100;
    unsigned bits = 16;
    unsigned blockAlign = 2;
    uint32_t declaredData = 400; // what the data chunk's header says
    size_t actualData = 400;     // what follows it
    bool dataBeforeFormat = false;
    std::vector<unsigned char> formatExtra = {}; // after the 16 common format bytes
    bool zeroData = false;                       // data bytes all 0 instead of a tone
};

// The format extension of IMA ADPCM for a block size, and of Microsoft ADPCM with its
// standard 7 coefficient pairs.
inline Bytes imaExtra(unsigned blockAlign, unsigned channels) {
    Bytes b;
    le(b, 2, 2);
    le(b, (blockAlign - 4 * channels) * 8 / (4 * channels) + 1, 2);
    return b;
}

inline Bytes msExtra(unsigned blockAlign, unsigned channels) {
    Bytes b;
    le(b, 32, 2);
    le(b, (blockAlign - 7 * channels) * 2 / channels + 2, 2);
    le(b, 7, 2);
    const int16_t coefficients[14] = {256, 0,   512, -256, 0,    0,   192,
                                      64,  240, 0,   460,  -208, 392, -232};
    for (int16_t c : coefficients) {
        le(b, static_cast<uint16_t>(c), 2);
    }
    return b;
}

inline Bytes wav(const WavShape& s) {
    Bytes fmt = {'f', 'm', 't', ' '};
    le(fmt, static_cast<uint32_t>(16 + s.formatExtra.size()), 4);
    le(fmt, s.format, 2);
    le(fmt, s.channels, 2);
    le(fmt, s.rate, 4);
    le(fmt, s.rate * s.blockAlign, 4);
    le(fmt, s.blockAlign, 2);
    le(fmt, s.bits, 2);
    fmt.insert(fmt.end(), s.formatExtra.begin(), s.formatExtra.end());
    Bytes data = {'d', 'a', 't', 'a'};
    le(data, s.declaredData, 4);
    if (s.zeroData) {
        data.resize(data.size() + s.actualData, 0);
    }
    for (size_t i = 0; i < s.actualData && !s.zeroData; ++i) {
        data.push_back(static_cast<unsigned char>((i / 20) % 2 ? 0x40 : 0xC0));
    }
    Bytes b = {'R', 'I', 'F', 'F'};
    le(b, static_cast<uint32_t>(4 + fmt.size() + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    if (s.dataBeforeFormat) {
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), fmt.begin(), fmt.end());
    } else {
        b.insert(b.end(), fmt.begin(), fmt.end());
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

// The TrueType or OpenType font with its head table's units per em set to `em`: every
// glyph then scales up by the ratio of the old value to the new. The checksums are left
// as they were (FreeType does not check them). Unchanged when there is no head table.
inline Bytes withUnitsPerEm(Bytes font, unsigned em) {
    auto be = [&font](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = v << 8 | font[at + i];
        }
        return v;
    };
    if (font.size() < 12) {
        return font;
    }
    const uint32_t tables = be(4, 2);
    for (uint32_t t = 0; t < tables && 12 + 16 * (t + 1) <= font.size(); ++t) {
        const size_t record = 12 + 16 * t;
        if (std::string(font.begin() + record, font.begin() + record + 4) == "head") {
            const size_t at = be(record + 8, 4) + 18; // unitsPerEm, 16 bits
            if (at + 2 <= font.size()) {
                font[at] = static_cast<unsigned char>(em >> 8);
                font[at + 1] = static_cast<unsigned char>(em);
            }
        }
    }
    return font;
}

} // namespace hostile

#endif
