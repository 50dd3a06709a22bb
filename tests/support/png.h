// png.h -- a minimal PNG encoder for tests: 8-bit RGB or RGBA, stored (uncompressed) deflate.
#ifndef DODGECRATER_TESTS_SUPPORT_PNG_H
#define DODGECRATER_TESTS_SUPPORT_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace testpng {

inline uint32_t crc32(const unsigned char* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

inline void chunk(std::vector<unsigned char>& out, const char* type,
                  const std::vector<unsigned char>& body) {
    put32(out, static_cast<uint32_t>(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// The PNG file of a picture whose pixels are 0xRRGGBBAA, rows top first. The header may
// claim another size than the pixels given (`headerW`, `headerH` when not negative), for
// tests of what a reader does with a header that lies.
inline std::vector<unsigned char> encode(int w, int h, const std::vector<uint32_t>& rgba,
                                         bool withAlpha, int64_t headerW = -1,
                                         int64_t headerH = -1) {
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<uint32_t>(headerW >= 0 ? headerW : w));
    put32(ihdr, static_cast<uint32_t>(headerH >= 0 ? headerH : h));
    ihdr.push_back(8);                 // bits per channel
    ihdr.push_back(withAlpha ? 6 : 2); // RGBA or RGB
    ihdr.push_back(0);                 // deflate
    ihdr.push_back(0);                 // adaptive filtering
    ihdr.push_back(0);                 // no interlace
    chunk(out, "IHDR", ihdr);

    // Each row: filter byte 0, then the channels.
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = rgba[static_cast<size_t>(y) * w + x];
            raw.push_back(static_cast<unsigned char>(p >> 24));
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            if (withAlpha) {
                raw.push_back(static_cast<unsigned char>(p));
            }
        }
    }
    // A zlib stream of stored blocks of at most 65535 bytes, then the Adler-32 of the data.
    std::vector<unsigned char> z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n));
        z.push_back(static_cast<unsigned char>(n >> 8));
        z.push_back(static_cast<unsigned char>(~n));
        z.push_back(static_cast<unsigned char>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at),
                 raw.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// A palette PNG of 8-bit indices, rows top first; `palette` holds 0xRRGGBB entries and
// `alpha`, when not empty, the tRNS alpha of the first entries.
inline std::vector<unsigned char> encodePalette(int w, int h, const std::vector<uint8_t>& indices,
                                                const std::vector<uint32_t>& palette,
                                                const std::vector<uint8_t>& alpha) {
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> ihdr;
    put32(ihdr, static_cast<uint32_t>(w));
    put32(ihdr, static_cast<uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0}); // 8-bit indices
    chunk(out, "IHDR", ihdr);
    std::vector<unsigned char> plte;
    for (uint32_t c : palette) {
        plte.insert(plte.end(),
                    {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                     static_cast<unsigned char>(c)});
    }
    chunk(out, "PLTE", plte);
    if (!alpha.empty()) {
        chunk(out, "tRNS", std::vector<unsigned char>(alpha.begin(), alpha.end()));
    }
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), indices.begin() + y * w, indices.begin() + (y + 1) * w);
    }
    std::vector<unsigned char> z = {0x78,
                                    0x01,
                                    1,
                                    static_cast<unsigned char>(raw.size()),
                                    static_cast<unsigned char>(raw.size() >> 8),
                                    static_cast<unsigned char>(~raw.size()),
                                    static_cast<unsigned char>(~raw.size() >> 8)};
    z.insert(z.end(), raw.begin(), raw.end());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

} // namespace testpng

#endif
