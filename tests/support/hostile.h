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

// A 24-bit BMP with a 40-byte info header; `pixels` are the stored rows, padding included.
inline Bytes bmp(int32_t w, int32_t h, const Bytes& pixels) {
    Bytes b = {'B', 'M'};
    le(b, static_cast<uint32_t>(54 + pixels.size()), 4);
    le(b, 0, 4);
    le(b, 54, 4);
    le(b, 40, 4);
    le(b, static_cast<uint32_t>(w), 4);
    le(b, static_cast<uint32_t>(h), 4);
    le(b, 1, 2);
    le(b, 24, 2);
    le(b, 0, 4); // no compression
    le(b, static_cast<uint32_t>(pixels.size()), 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    b.insert(b.end(), pixels.begin(), pixels.end());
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
    for (size_t i = 0; i < s.actualData; ++i) {
        data.push_back(s.zeroData ? 0 : static_cast<unsigned char>((i / 20) % 2 ? 0x40 : 0xC0));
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

} // namespace hostile

#endif
