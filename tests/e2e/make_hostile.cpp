// make_hostile.cpp -- writes one damaged (or merely huge) data file for the end-to-end runs
// of the game and for the measurements of what such files cost.
//   make-hostile-data KIND OUT [FONT]
// Kinds: bmp-min-height, pcx, gif, xpm, png-bomb (16000 x 16000 grey, about 250 KB),
//        bmp-bit-count (30 bytes that once crashed the game),
//        jpeg-scans=N (8192 x 8192 grey progressive JPEG followed by N empty scans),
//        jpeg-plain=SIDE (a plain-coloured baseline JPEG of SIDE x SIDE pixels),
//        wav-rate=N (a 16-bit mono WAV whose header says N Hz),
//        wav-silence=BYTES (8000 Hz 8-bit mono silence, BYTES of sound data),
//        wav-192k=SECONDS (192000 Hz 16-bit stereo silence),
//        font-em=N (FONT with its units per em set to N).
#include "tests/support/hostile.h"
#include "tests/support/jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <zlib.h>

namespace {

bool writeAll(const char* path, const hostile::Bytes& b) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

void put32(hostile::Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void chunk(hostile::Bytes& out, const char* type, const hostile::Bytes& body) {
    put32(out, static_cast<uint32_t>(body.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A real, valid PNG of side x side mid-grey pixels: a decoder that trusts its header needs
// side^2 bytes and the time to fill them.
hostile::Bytes pngBomb(uint32_t side) {
    hostile::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    hostile::Bytes ihdr;
    put32(ihdr, side);
    put32(ihdr, side);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0}); // 8-bit grey, deflate, no interlace
    chunk(out, "IHDR", ihdr);

    z_stream z{};
    deflateInit(&z, 9);
    hostile::Bytes row(side + 1, 0x80), idat, buf(1 << 16);
    row[0] = 0; // no filter
    for (uint32_t y = 0; y < side; ++y) {
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", {});
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make-hostile-data KIND OUT [FONT]\n");
        return 2;
    }
    const std::string kind = argv[1];
    hostile::Bytes b;
    if (kind == "bmp-min-height") {
        b = hostile::bmpMinHeight();
    } else if (kind == "pcx") {
        b = hostile::pcxBackwards();
    } else if (kind == "gif") {
        b = hostile::gifFlatFrame();
    } else if (kind == "xpm") {
        b = hostile::xpmHuge();
    } else if (kind == "png-bomb") {
        b = pngBomb(16000);
    } else if (kind == "bmp-bit-count") {
        b = hostile::bmpHugeBitCount();
    } else if (kind.rfind("jpeg-scans=", 0) == 0) {
        testjpeg::Options o;
        o.components = 1;
        o.progressive = true;
        o.quality = 50;
        b = testjpeg::withEmptyScans(testjpeg::plain(8192, 8192, 128, 128, 128, o),
                                     std::atoi(kind.c_str() + 11));
    } else if (kind.rfind("jpeg-plain=", 0) == 0) {
        const int side = std::atoi(kind.c_str() + 11);
        testjpeg::Options o;
        o.fullChroma = false;
        b = testjpeg::plain(side, side, 90, 120, 160, o);
    } else if (kind.rfind("wav-silence=", 0) == 0) {
        hostile::WavShape s;
        s.rate = 8000;
        s.bits = 8;
        s.blockAlign = 1;
        s.declaredData = static_cast<uint32_t>(std::strtoul(kind.c_str() + 12, nullptr, 10));
        s.actualData = s.declaredData;
        s.zeroData = true;
        b = hostile::wav(s);
        // 8-bit samples are unsigned: silence is 128.
        std::fill(b.end() - static_cast<long>(s.actualData), b.end(), 0x80);
    } else if (kind.rfind("wav-192k=", 0) == 0) {
        hostile::WavShape s;
        s.rate = 192000;
        s.channels = 2;
        s.blockAlign = 4;
        s.declaredData = static_cast<uint32_t>(std::atof(kind.c_str() + 9) * s.rate) * 4;
        s.actualData = s.declaredData;
        s.zeroData = true;
        b = hostile::wav(s);
    } else if (kind.rfind("font-em=", 0) == 0 && argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        const hostile::Bytes font((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        if (font.empty()) {
            std::fprintf(stderr, "make-hostile-data: cannot read %s\n", argv[3]);
            return 1;
        }
        b = hostile::withUnitsPerEm(font, static_cast<unsigned>(std::atoi(kind.c_str() + 8)));
    } else if (kind.rfind("wav-rate=", 0) == 0) {
        hostile::WavShape s;
        s.rate = static_cast<uint32_t>(std::strtoul(kind.c_str() + 9, nullptr, 10));
        s.declaredData = 44100;
        s.actualData = 44100;
        b = hostile::wav(s);
    } else {
        std::fprintf(stderr, "make-hostile-data: unknown kind %s\n", argv[1]);
        return 2;
    }
    if (!writeAll(argv[2], b)) {
        std::fprintf(stderr, "make-hostile-data: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
