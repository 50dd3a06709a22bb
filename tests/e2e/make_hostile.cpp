// make_hostile.cpp -- writes one damaged data file for the end-to-end runs of the game.
//   make-hostile-data KIND OUT
// Kinds: bmp-min-height, pcx, gif, xpm, png-bomb (16000 x 16000 grey, about 250 KB),
//        wav-rate=N (a 16-bit mono WAV whose header says N Hz).
#include "tests/support/hostile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-hostile-data KIND OUT\n");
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
