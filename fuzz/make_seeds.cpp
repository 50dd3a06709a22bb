// make_seeds.cpp -- writes the seed corpora of the file-gate fuzz targets: the default data
// and small files made here, one of each shape the gates accept.
//   make-fuzz-seeds DATA_DIR OUT_DIR
// Writes OUT_DIR/picture, OUT_DIR/wav and OUT_DIR/font.
#include "tests/support/hostile.h"
#include "tests/support/jpeg.h"
#include "tests/support/png.h"

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using hostile::Bytes;

// Cleared by write and copyData when something fails and never set again, so main can go on making
// the other seeds and still return 1 at the end.
bool g_ok = true;

// A stream that failed to open stays failed through the write, so the single test after it covers
// both cases.
void write(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!out) {
        std::fprintf(stderr, "make-fuzz-seeds: cannot write %s\n", path.c_str());
        g_ok = false;
    }
}

// Gives back an empty Bytes for a file that cannot be opened, just as for an empty one.
Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test has to come first: for a name shorter than the suffix, such as "." from
    // readdir, the subtraction would wrap round.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Copies the files of `dir` whose names end in `suffix` into `out`.
void copyData(const std::string& dir, const std::string& suffix, const std::string& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        std::fprintf(stderr, "make-fuzz-seeds: cannot read %s\n", dir.c_str());
        g_ok = false;
        return;
    }
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (endsWith(name, suffix)) {
            // The "data-" prefix keeps a copied file from overwriting one made here, whose names
            // start with bmp-, jpeg-, png-, pcm or the like.
            write(out + "/data-" + name, read(dir + "/" + name));
        }
    }
    closedir(d);
}

// Small BMPs of each header kind, bit count and compression, 3 x 2 pixels.
void bmps(const std::string& out) {
    // The name becomes part of the file name, and header is the header's size in bytes, which is
    // how BMP kinds are told apart. Compression is 0 for none, 1 for RLE8, 2 for RLE4 and 3 for
    // bit fields.
    struct Kind {
        const char* name;
        uint32_t header;
        uint16_t bits;
        uint32_t compression;
    } kinds[] = {{"os2-24", 12, 24, 0}, {"24", 40, 24, 0},     {"32", 40, 32, 0},
                 {"16", 40, 16, 0},     {"565", 40, 16, 3},    {"32-fields", 56, 32, 3},
                 {"v4-24", 108, 24, 0}, {"v5-32", 124, 32, 3}, {"8", 40, 8, 0},
                 {"4", 40, 4, 0},       {"1", 40, 1, 0},       {"rle8", 40, 8, 1},
                 {"rle4", 40, 4, 2}};
    for (const Kind& k : kinds) {
        hostile::BmpShape s;
        s.headerSize = k.header;
        s.w = 3;
        s.h = k.header == 124 ? -2 : 2; // one top-down picture
        s.bits = k.bits;
        s.compression = k.compression;
        // Only pictures of 8 bits or fewer are indexed; they get a full palette of 2, 16 or 256
        // entries, so no index can fall outside it.
        if (k.bits <= 8) {
            for (int i = 0; i < (1 << k.bits); ++i) {
                const Bytes entry = {static_cast<unsigned char>(i * 37),
                                     static_cast<unsigned char>(i * 91),
                                     static_cast<unsigned char>(255 - i), 0};
                // An entry takes four bytes, but three under a 12-byte header: the comparison
                // counts as 1 there and drops the last byte.
                s.palette.insert(s.palette.end(), entry.begin(), entry.end() - (k.header == 12));
            }
        }
        if (k.compression == 3) {
            // Red, green, blue, then a zero fourth mask. At 16 bits they split the pixel 5-6-5; at
            // 32 bits each colour has eight bits.
            const uint32_t masks[] = {k.bits == 16 ? 0xF800u : 0xFF0000u,
                                      k.bits == 16 ? 0x07E0u : 0xFF00u,
                                      k.bits == 16 ? 0x001Fu : 0xFFu, 0};
            for (uint32_t m : masks) {
                hostile::le(s.masks, m, 4);
            }
        }
        if (k.compression == 1) {
            // Pairs of count and index: three pixels of 1, end of line (0, 0), one of 2 and two of
            // 3, end of line, end of picture (0, 1). Each line adds up to the width of 3, so a
            // change of s.w needs new runs.
            s.pixels = {3, 1, 0, 0, 1, 2, 2, 3, 0, 0, 0, 1};
        } else if (k.compression == 2) {
            // In RLE4 the two halves of the second byte alternate: 3, 0x12 gives pixels 1, 2, 1.
            // The next line is 3, 4 from one run and 5 from another, again three pixels wide.
            s.pixels = {3, 0x12, 0, 0, 2, 0x34, 1, 0x50, 0, 0, 0, 1};
        } else {
            // Rows are padded to a multiple of four bytes: 24 bits give (72 + 31) / 32 * 4 = 12,
            // and 1 bit gives 34 / 32 * 4 = 4.
            const size_t row = (3 * k.bits + 31) / 32 * 4;
            for (size_t i = 0; i < 2 * row; ++i) {
                s.pixels.push_back(static_cast<unsigned char>(i * 53 + 7));
            }
        }
        write(out + "/bmp-" + k.name + ".bmp", hostile::bmp(s));
    }
}

void jpegs(const std::string& out) {
    // The cast wraps at 256, so larger pictures repeat the ramp; c shifts each component by 60 so
    // that they differ.
    auto gradient = [](int x, int y, int c) {
        return static_cast<unsigned char>(x * 9 + y * 5 + c * 60);
    };
    testjpeg::Options o;
    write(out + "/jpeg-colour.jpg", testjpeg::encode(24, 16, gradient, o));
    o.components = 1;
    write(out + "/jpeg-grey.jpg", testjpeg::encode(16, 16, gradient, o));
    o.components = 4;
    write(out + "/jpeg-cmyk.jpg", testjpeg::encode(16, 8, gradient, o));
    // Starts again from the defaults, or the progressive picture would keep the four components of
    // the CMYK one.
    o = testjpeg::Options();
    o.progressive = true;
    write(out + "/jpeg-progressive.jpg", testjpeg::encode(40, 24, gradient, o));
    o = testjpeg::Options();
    o.fullChroma = false;
    o.restartRows = 1;
    // 33 x 17 is one past a multiple of 16 both ways, so the last blocks of each row and column
    // are only partly covered by the picture.
    write(out + "/jpeg-subsampled-restarts.jpg", testjpeg::encode(33, 17, gradient, o));
    // Larger than 16 a side, so that the target's small limit reduces it.
    write(out + "/jpeg-64.jpg", testjpeg::encode(64, 48, gradient, testjpeg::Options()));
}

void pngs(const std::string& out) {
    std::vector<uint32_t> px(20 * 12);
    for (size_t i = 0; i < px.size(); ++i) {
        // The cast keeps the low 32 bits of the product, which spreads the values over all four
        // bytes of a pixel.
        px[i] = static_cast<uint32_t>(i * 2654435761u);
    }
    write(out + "/png-rgba.png", testpng::encode(20, 12, px, true));
    write(out + "/png-rgb.png", testpng::encode(20, 12, px, false));
}

void wavs(const std::string& out) {
    hostile::WavShape s;
    write(out + "/pcm16-mono.wav", hostile::wav(s));
    // A chunk the mixer skips, longer than the first bytes a header check may look at.
    Bytes listed = hostile::wav(s);
    Bytes list = {'L', 'I', 'S', 'T'};
    hostile::le(list, 100, 4);
    list.resize(list.size() + 100, 'x');
    // Offset 12 is just past RIFF, its size and WAVE, so the list comes before every other chunk
    // and moves them 108 bytes on: 8 of tag and length, 100 of body. An even body needs no pad
    // byte.
    listed.insert(listed.begin() + 12, list.begin(), list.end());
    write(out + "/pcm16-list.wav", listed);
    s.channels = 2;
    s.bits = 8;
    // Must match the two fields above: two channels of one byte each make a 2-byte frame.
    s.blockAlign = 2;
    s.rate = 8000;
    write(out + "/pcm8-stereo.wav", hostile::wav(s));
    for (unsigned channels : {1u, 2u}) {
        // Format 2 is Microsoft ADPCM and 0x11 is IMA ADPCM, both with 4-bit samples; with one and
        // two channels that makes four files.
        for (unsigned format : {2u, 0x11u}) {
            hostile::WavShape a;
            a.format = format;
            a.channels = channels;
            a.rate = 22050;
            a.bits = 4;
            a.blockAlign = 256 * channels;
            // Two whole blocks, 512 bytes for mono and 1024 for stereo, with as many bytes present
            // as declared.
            a.declaredData = 2 * a.blockAlign;
            a.actualData = a.declaredData;
            a.zeroData = true;
            // The extra format bytes depend on the block size and channels, so both must be set
            // before this.
            a.formatExtra = format == 2 ? hostile::msExtra(a.blockAlign, channels)
                                        : hostile::imaExtra(a.blockAlign, channels);
            write(out + "/" + (format == 2 ? "ms" : "ima") + "-adpcm-" + std::to_string(channels) +
                      ".wav",
                  hostile::wav(a));
        }
    }
}

// A small bitmap font in BDF, the text format FreeType reads beside TrueType.
const char* const kBdf = R"(STARTFONT 2.1
FONT -seed-fixed-medium-r-normal--8-80-75-75-c-40-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 4 8 0 -1
STARTPROPERTIES 2
FONT_ASCENT 7
FONT_DESCENT 1
ENDPROPERTIES
CHARS 2
STARTCHAR one
ENCODING 49
SWIDTH 500 0
DWIDTH 4 0
BBX 3 7 0 0
BITMAP
40
C0
40
40
40
40
E0
ENDCHAR
STARTCHAR A
ENCODING 65
SWIDTH 500 0
DWIDTH 4 0
BBX 4 7 0 0
BITMAP
60
90
90
F0
90
90
90
ENDCHAR
ENDFONT
)";

void fonts(const std::string& data, const std::string& out) {
    const Bytes dejavu = read(data + "/font.ttf");
    write(out + "/data-font.ttf", dejavu);
    write(out + "/font-em-128.ttf", hostile::withUnitsPerEm(dejavu, 128));
    // The length leaves out the string's closing NUL, so the file holds the text alone.
    write(out + "/font.bdf", Bytes(kBdf, kBdf + std::char_traits<char>::length(kBdf)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-fuzz-seeds DATA_DIR OUT_DIR\n");
        return 2;
    }
    const std::string data = argv[1], out = argv[2];
    // mkdir makes one level at a time, so the empty name comes first to make OUT_DIR itself. The
    // result is ignored because the directories may be there already; one that is really missing
    // shows when write fails.
    for (const char* sub : {"", "/picture", "/wav", "/font"}) {
        mkdir((out + sub).c_str(), 0755);
    }
    copyData(data, ".jpg", out + "/picture");
    bmps(out + "/picture");
    jpegs(out + "/picture");
    pngs(out + "/picture");
    copyData(data, ".wav", out + "/wav");
    wavs(out + "/wav");
    fonts(data, out + "/font");
    return g_ok ? 0 : 1;
}
