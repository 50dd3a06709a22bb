// Image files from outside: which paths are read, which headers are trusted, and what the
// texture loader and the XPM tool do with the rest. Every file is made here, byte by byte.
#include "tests/support/gl_test.h"
#include "tests/support/hostile.h"
#include "tests/support/jpeg.h"
#include "tests/support/png.h"
#include "util/imagefile.h"
#include "util/picturefit.h"
#include "util/sdlglutils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using hostile::bmp;
using hostile::BmpShape;
using hostile::Bytes;
using hostile::jpegHeader;
using hostile::text;

// Gives the path back once the file is complete: the temporary stream is closed at the end of its
// statement. An existing file of that name is replaced, which lets a loop reuse one name for many
// pictures.
std::string writeBytes(const std::string& dir, const std::string& name, const Bytes& b) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

// A file that cannot be opened reads as an empty string, so callers notice it through their checks
// on the text.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 2 x 2 picture, top row red and green, bottom row blue and white.
Bytes smallBmp(bool topDown) {
    // Stored rows are 6 bytes of BGR plus 2 of padding.
    const Bytes top = {0, 0, 255, 0, 255, 0, 0, 0};
    const Bytes bottom = {255, 0, 0, 255, 255, 255, 0, 0};
    // A BMP stores its bottom row first unless its height is negative, so the two kinds need the
    // rows in opposite order to show the same picture.
    Bytes rows = topDown ? top : bottom;
    const Bytes& second = topDown ? bottom : top;
    rows.insert(rows.end(), second.begin(), second.end());
    return bmp(2, topDown ? -2 : 2, rows);
}

// The text in what labels failures, and the header test also compares it to find the one entry
// whose header is sound. Rewording that entry means changing both places.
struct Hostile {
    const char* what;
    Bytes bytes;
};

// The scans of a JPEG made by libjpeg, counted by libjpeg.
int jpegScans(const Bytes& file) {
    // Runs libjpeg over the whole file without producing pixels. The standard error handler ends
    // the process on a fatal error, so this is for files made by the test encoder, not for the
    // malformed ones.
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jerr.output_message = [](j_common_ptr) {}; // the empty scans are warned about
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // In buffered-image mode the input can be read ahead of any output, which is what lets the
    // loop below run through to the end marker. The number of the last scan read is then the
    // count.
    cinfo.buffered_image = TRUE;
    jpeg_start_decompress(&cinfo);
    while (jpeg_consume_input(&cinfo) != JPEG_REACHED_EOI) {
    }
    const int scans = cinfo.input_scan_number;
    jpeg_destroy_decompress(&cinfo);
    return scans;
}

// A 2 x 2 BMP of the given kind, pixels and palette still to fill in.
BmpShape bmpShape(uint32_t headerSize, uint16_t bits, uint32_t compression) {
    // Fields not set here keep the defaults of BmpShape. The caller must supply pixels, and a
    // palette or masks where the bit count and compression call for them.
    BmpShape s;
    s.headerSize = headerSize;
    s.bits = bits;
    s.compression = compression;
    return s;
}

// Bad BMP headers: each differs from a sound 2 x 2 24-bit BMP in one field.
std::vector<Hostile> badBmpHeaders() {
    const Bytes rows(16, 0x40);
    // Each call starts from a new sound shape and applies one change to it, so no fault carries
    // over into the next entry.
    auto with = [&rows](auto change) {
        BmpShape s = bmpShape(40, 24, 0);
        s.pixels = rows;
        change(s);
        return bmp(s);
    };
    // The sound file is 14 bytes of file header, 40 of info header and 16 of pixels, 70 in all. A
    // pixel offset of 70 therefore points just past the last byte, and 20 falls inside the info
    // header, which covers bytes 14 to 53.
    return {
        {"BMP info header of 0 bytes", with([](BmpShape& s) { s.headerSize = 0; })},
        {"BMP info header of 64 bytes", with([](BmpShape& s) { s.headerSize = 64; })},
        {"BMP info header claiming 6 MB", with([](BmpShape& s) { s.headerSize = 6u << 20; })},
        {"BMP of 0 planes", with([](BmpShape& s) { s.planes = 0; })},
        {"BMP of 2 planes", with([](BmpShape& s) { s.planes = 2; })},
        {"BMP of 0 bits a pixel", with([](BmpShape& s) { s.bits = 0; })},
        {"BMP of 2 bits a pixel", with([](BmpShape& s) { s.bits = 2; })},
        {"BMP of 64 bits a pixel", with([](BmpShape& s) { s.bits = 64; })},
        {"BMP RLE8 with 24 bits", with([](BmpShape& s) { s.compression = 1; })},
        {"BMP RLE4 with 8 bits", with([](BmpShape& s) {
             // Compression 2 is RLE4, which needs 4 bits a pixel. The bit count moves from 24 to 8
             // as well, so that the entry tests a palette depth that is close but still wrong.
             s.compression = 2;
             s.bits = 8;
         })},
        {"BMP bit fields with 24 bits", with([](BmpShape& s) { s.compression = 3; })},
        {"BMP compressed as JPEG", with([](BmpShape& s) { s.compression = 4; })},
        {"BMP pixel data past its end", with([](BmpShape& s) { s.offset = 70; })},
        {"BMP pixel data inside its header", with([](BmpShape& s) { s.offset = 20; })},
        {"BMP one byte short of its pixel data", with([](BmpShape& s) { s.pixels.pop_back(); })},
    };
}

// Malformed pictures of every kind that ever crashed or froze a decoder, under a .jpg name
// as a player's damaged data would be.
std::vector<Hostile> hostileFiles() {
    // The one pixel that the PNG entries really hold. The last two arguments of testpng::encode
    // set the size written in the header, so a file of a few bytes can claim 16000 x 16000.
    const std::vector<uint32_t> grey(1, 0x808080FF);
    testjpeg::Options progressive;
    progressive.components = 1;
    progressive.progressive = true;
    const Bytes grey16 = testjpeg::plain(16, 16, 128, 128, 128, progressive);
    // Most entries carry a size or field that the header check must refuse before a decoder sees
    // it. The scan entry tops up the real scans of grey16 with empty ones to reach kMaxJpegScans +
    // 1. The width of 8193 is one more than the 8192 that the halving test below decodes whole. A
    // PNG width of 2^31 turns negative if it is read as a signed 32-bit number.
    std::vector<Hostile> files = {
        {"BMP whose bit count 0xFF01 once crashed the game", hostile::bmpHugeBitCount()},
        {"JPEG of one scan too many",
         testjpeg::withEmptyScans(grey16, kMaxJpegScans + 1 - jpegScans(grey16))},
        {"BMP of height -2^31", hostile::bmpMinHeight()},
        {"BMP of width 0", bmp(0, 2, Bytes(16, 0))},
        {"BMP of negative width", bmp(-2, 2, Bytes(16, 0))},
        {"BMP 8193 wide", bmp(8193, 1, Bytes(16, 0))},
        {"BMP cut inside its header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}},
        {"PCX with xmax < xmin", hostile::pcxBackwards()},
        {"GIF with a frame of height 0", hostile::gifFlatFrame()},
        {"XPM of 16383 x 65535", hostile::xpmHuge()},
        {"PNG header of 16000 x 16000", testpng::encode(1, 1, grey, false, 16000, 16000)},
        {"PNG header of 0 x 1", testpng::encode(1, 1, grey, false, 0, 1)},
        {"PNG of width 2^31", testpng::encode(1, 1, grey, false, 0x80000000u, 1)},
        {"PNG cut after its signature", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"JPEG of height 0", jpegHeader(16, 0)},
        {"JPEG of 30000 x 30000", jpegHeader(30000, 30000)},
        {"JPEG without a frame header", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
        {"JPEG with a marker length of 0", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}},
        {"JPEG header fine, no picture data", jpegHeader(16, 16)},
        {"empty file", Bytes{}},
    };
    const std::vector<Hostile> bmps = badBmpHeaders();
    files.insert(files.end(), bmps.begin(), bmps.end());
    return files;
}

// The colour of the pixel at x, y as 0xRRGGBB, whatever the surface's layout.
Uint32 rgbAt(SDL_Surface* s, int x, int y) {
    // Zeroed first because a pixel may fill fewer than four bytes: the copy takes BytesPerPixel
    // bytes and the rest must stay 0 for SDL_GetRGB. Rows are stepped by pitch, not by width,
    // since they can end in padding.
    Uint32 v = 0;
    std::memcpy(&v, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (static_cast<Uint32>(r) << 16) | (g << 8) | b;
}

// Largest difference of one channel between two 0xRRGGBB colours.
int colourDistance(Uint32 a, Uint32 b) {
    // Compares blue, green and red in turn at shifts 0, 8 and 16. For 0xC81E28 and 0xC01C28 the
    // differences are 0, 2 and 8, so the result is 8.
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
    }
    return worst;
}

TEST(ProbeImage, ReadsFormatAndSizeFromTheHeader) {
    ImageInfo info{};
    Bytes b = smallBmp(true);
    ASSERT_TRUE(probeImage(b.data(), b.size(), info));
    EXPECT_EQ(info.format, ImageFormat::Bmp);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2) << "a top-down BMP is as tall as its height's absolute value";

    // Made of headers without picture data, so the size can come from nowhere but the frame
    // header.
    b = jpegHeader(320, 200);
    ASSERT_TRUE(probeImage(b.data(), b.size(), info));
    EXPECT_EQ(info.format, ImageFormat::Jpeg);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 200);

    // One pixel of data under a header that claims the largest side: the limit itself is still
    // accepted, and the probe does not miss the absent pixels.
    b = testpng::encode(1, 1, {0}, true, kMaxImageSide, 7);
    ASSERT_TRUE(probeImage(b.data(), b.size(), info));
    EXPECT_EQ(info.format, ImageFormat::Png);
    EXPECT_EQ(info.width, kMaxImageSide);
    EXPECT_EQ(info.height, 7);
}

TEST(ProbeImage, RefusesOtherFormatsAndSizesOutOfRange) {
    for (const Hostile& h : hostileFiles()) {
        if (std::strcmp(h.what, "JPEG header fine, no picture data") == 0) {
            continue; // its header is sound: the decoder is the one that refuses it
        }
        SCOPED_TRACE(h.what);
        // Starts with a plausible format and size, so that the zeros expected below prove that a
        // refusal clears the old size instead of leaving it for a careless caller.
        ImageInfo info{ImageFormat::Png, 5, 5};
        std::string why;
        EXPECT_FALSE(probeImage(h.bytes.data(), h.bytes.size(), info, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.height, 0);
    }
}

TEST(ReadImageFile, OnlyRegularFilesAfterLinksAndWithinTheCap) {
    // The directory gets a regular file, a link to it, a FIFO, a link to the FIFO, a folder and an
    // oversized file. The two links show that the type that counts is that of the link's target,
    // not of the link.
    const std::string dir = testgl::tempDir("imgpaths");
    const std::string file = writeBytes(dir, "real.jpg", text("abc"));
    ASSERT_EQ(symlink(file.c_str(), (dir + "/link.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.jpg").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir + "/fifo.jpg").c_str(), (dir + "/fifolink.jpg").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.jpg").c_str(), 0755), 0);
    // A sparse file just over the cap: costs no disk.
    const std::string big = dir + "/big.jpg";
    // ftruncate extends the new file by a hole, so its size is kMaxImageFileBytes + 1 although no
    // data is written. One byte over the cap is the smallest size that must be refused.
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxImageFileBytes) + 1), 0);
    close(fd);

    std::vector<unsigned char> bytes;
    ASSERT_TRUE(readImageFile(file.c_str(), bytes));
    EXPECT_EQ(bytes, text("abc"));
    ASSERT_TRUE(readImageFile((dir + "/link.jpg").c_str(), bytes));
    EXPECT_EQ(bytes, text("abc"));

    // A FIFO that nobody writes to would block an ordinary open for ever.
    for (const char* name : {"fifo.jpg", "fifolink.jpg", "folder.jpg", "big.jpg", "missing.jpg"}) {
        SCOPED_TRACE(name);
        // Filled before each call so that the empty vector expected afterwards shows that a failed
        // read drops what the caller had there.
        bytes = text("stale");
        std::string why;
        EXPECT_FALSE(readImageFile((dir + "/" + name).c_str(), bytes, &why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(why.empty());
    }
    // A character device that delivers zeros without end: reading until end of file would not
    // finish, so it has to be refused by its type. The null path next to it must fail as an
    // ordinary error.
    EXPECT_FALSE(readImageFile("/dev/zero", bytes));
    EXPECT_FALSE(readImageFile(nullptr, bytes));
}

TEST(LoadTrustedImage, DecodesBottomUpAndTopDownBmpAlike) {
    const std::string dir = testgl::tempDir("imgbmp");
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top down" : "bottom up");
        // The file is a BMP under a .jpg name, so decoding it also shows that the format is taken
        // from the bytes and not from the extension.
        const std::string path = writeBytes(dir, "p.jpg", smallBmp(topDown));
        SDL_Surface* s = loadTrustedImage(path.c_str());
        ASSERT_TRUE(s) << SDL_GetError();
        ASSERT_EQ(s->w, 2);
        ASSERT_EQ(s->h, 2);
        // The first row in memory is the picture's top: red, then green.
        auto pixel = [s](int x, int y) {
            // The same steps as rgbAt: copy the pixel's own bytes into a zeroed value and let SDL
            // unpack them by the surface's format.
            Uint32 v = 0;
            std::memcpy(
                &v, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
            Uint8 r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            return (static_cast<Uint32>(r) << 16) | (g << 8) | b;
        };
        EXPECT_EQ(pixel(0, 0), 0xFF0000u);
        EXPECT_EQ(pixel(1, 0), 0x00FF00u);
        EXPECT_EQ(pixel(0, 1), 0x0000FFu);
        EXPECT_EQ(pixel(1, 1), 0xFFFFFFu);
        SDL_FreeSurface(s);
    }
}

TEST(LoadTrustedImage, TheGameOwnJpegsDecode) {
    // The build's data set, in the working directory the tests run in.
    SDL_Surface* s = loadTrustedImage("data/crate03.jpg");
    ASSERT_TRUE(s) << SDL_GetError();
    EXPECT_GT(s->w, 0);
    SDL_FreeSurface(s);
}

TEST(HostileImages, TextureIsZeroAndTheToolRefusesInOneLine) {
    // loadTexture makes GL calls, so a window with its context has to exist before the first
    // picture.
    testgl::ensureWindow();
    const std::string dir = testgl::tempDir("imghostile");
    const std::string out = dir + "/out.xpm";
    // Each picture goes through two routes, loadTexture in this process and the XPM tool in one of
    // its own, where a crash would not take the tests down. All rounds share one file name, which
    // writeBytes overwrites.
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.what);
        const std::string path = writeBytes(dir, "hostile.jpg", h.bytes);
        EXPECT_EQ(loadTexture(path.c_str(), true), 0u);
        EXPECT_EQ(loadTexture(path.c_str(), false), 0u);

        // The shell splits this line, and only the tool's own path is quoted, so the temporary
        // directory's name must be free of spaces and shell characters. Output and errors go to
        // separate files, since the message is checked on its own.
        const std::string command = std::string("'") + XPM_FROM_IMAGE + "' " + path + " " + out +
                                    " >" + dir + "/stdout 2>" + dir + "/stderr";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "the tool died of a signal";
        // A shell reports a child that died of a signal as 128 plus the signal's number, 139 for a
        // segmentation fault on Linux. Asking for exactly 1 thus tells a refusal from that kind of
        // crash too.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = readText(dir + "/stderr");
        // Counting line ends holds the tool to a single message; the check after it wants the
        // tool's name and the path of the picture in that message.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("xpm-from-image: cannot read " + path), std::string::npos) << err;
        EXPECT_EQ(access(out.c_str(), F_OK), -1) << "no output for a refused picture";
    }
}

TEST(XpmFromImage, PicturesLargerThanACursorAreRefused) {
    const std::string out = testgl::tempDir("imgcursor") + "/out.xpm";
    // Exactly 1024 wide, the largest side allowed. It serves as the accepted case, and its output
    // is what the loop below removes and makes again.
    const std::string fits = testgl::writeImage("fits", 1024, 1, std::vector<Uint32>(1024), true);
    EXPECT_EQ(XPMFromImage(fits.c_str(), out.c_str()), 0) << SDL_GetError();
    // One pixel too many in the width, then in the height, so that both sides are seen to be
    // checked.
    for (const auto& size : {std::pair<int, int>{1025, 1}, {1, 1025}}) {
        const std::string path = testgl::writeImage(
            "big", size.first, size.second,
            std::vector<Uint32>(static_cast<size_t>(size.first) * size.second), true);
        // The output of the picture that fits must go first, or the later check that a refusal
        // leaves no file would find the old one. The conversion at the end of the round puts it
        // back for the next round's unlink.
        ASSERT_EQ(unlink(out.c_str()), 0);
        EXPECT_EQ(XPMFromImage(path.c_str(), out.c_str()), -1);
        EXPECT_NE(std::string(SDL_GetError()).find("larger than the limit of 1024"),
                  std::string::npos)
            << SDL_GetError();
        EXPECT_EQ(access(out.c_str(), F_OK), -1);
        ASSERT_EQ(XPMFromImage(fits.c_str(), out.c_str()), 0);
    }
}

// Every kind of info header and every bit count in use, with the compressions that fit
// them: a 2 x 2 picture whose top row is one colour and bottom row another.
TEST(LoadTrustedImage, EveryKnownBmpKindDecodes) {
    // Red, green and blue are 200, 30, 40 on top and 10, 220, 90 below. The two are far apart in
    // each channel, so swapped rows or swapped channels cannot pass the tolerance of 8.
    const Uint32 top = 0xC81E28, bottom = 0x0ADC5A;
    auto bgr0 = [](Uint32 c) {
        return Bytes{static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                     static_cast<unsigned char>(c >> 16), 0};
    };
    // Palette entry 0 is the bottom colour, 1 the top one; the rest black.
    auto palette = [&](int entries, bool os2) {
        // The 12-byte header goes with palette entries of 3 bytes, blue, green and red; the larger
        // headers use 4. Leaving off the last byte of bgr0 gives the short form.
        Bytes p;
        for (int i = 0; i < entries; ++i) {
            Bytes e = bgr0(i == 0 ? bottom : i == 1 ? top : 0);
            p.insert(p.end(), e.begin(), e.end() - (os2 ? 1 : 0));
        }
        return p;
    };
    // Two stored rows (bottom first), each padded to 4 bytes.
    auto rows = [](const Bytes& bottomRow, const Bytes& topRow) {
        // The length is rounded up to a multiple of 4: 6 bytes give (6 + 3) / 4 = 2 words, so 8
        // bytes. The top row is then resized to match, so both arguments must describe rows of
        // equal length.
        Bytes r = bottomRow;
        r.resize(4 * ((bottomRow.size() + 3) / 4), 0);
        Bytes t = topRow;
        t.resize(r.size(), 0);
        r.insert(r.end(), t.begin(), t.end());
        return r;
    };
    auto rgb555 = [](Uint32 c) {
        // Keeps the top 5 bits of each channel and stores the low byte first. The top colour 200,
        // 30, 40 becomes 25, 3, 5, packed as 0x6465.
        const unsigned v = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    };
    auto rgb565 = [](Uint32 c) {
        // Green has 6 bits here, hence its shift by 10 and mask of 63. The top colour becomes 25,
        // 7, 5, packed as 0xC8E5.
        const unsigned v = ((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31);
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    };
    auto twice = [](const Bytes& px) {
        Bytes b = px;
        b.insert(b.end(), px.begin(), px.end());
        return b;
    };
    auto masks = [](std::initializer_list<uint32_t> m) {
        Bytes b;
        for (uint32_t v : m) {
            hostile::le(b, v, 4);
        }
        return b;
    };
    const Bytes bgr24Bottom = {0x5A, 0xDC, 0x0A, 0x5A, 0xDC, 0x0A};
    const Bytes bgr24Top = {0x28, 0x1E, 0xC8, 0x28, 0x1E, 0xC8};

    std::vector<std::pair<std::string, BmpShape>> cases;
    // With 24 bits there is neither palette nor mask, so these cases differ in nothing but the
    // length of the info header, and with it in where the pixels begin.
    for (uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
        BmpShape s = bmpShape(header, 24, 0);
        s.pixels = rows(bgr24Bottom, bgr24Top);
        cases.push_back({"24 bits, header " + std::to_string(header), s});
    }
    BmpShape s = bmpShape(40, 32, 0);
    s.pixels = rows(twice(bgr0(bottom)), twice(bgr0(top)));
    cases.push_back({"32 bits", s});
    // Sixteen bits without compression mean 5 bits a channel with the top bit unused, hence rgb555
    // and no masks.
    s = bmpShape(40, 16, 0);
    s.pixels = rows(twice(rgb555(bottom)), twice(rgb555(top)));
    cases.push_back({"16 bits", s});
    // Compression 3 says that masks give the place of each channel. These three describe 5, 6 and
    // 5 bits, so the pixels must come from rgb565 to match.
    s = bmpShape(40, 16, 3);
    s.masks = masks({0xF800, 0x07E0, 0x001F});
    s.pixels = rows(twice(rgb565(bottom)), twice(rgb565(top)));
    cases.push_back({"16 bits in bit fields", s});
    s = bmpShape(40, 32, 3);
    s.masks = masks({0xFF0000, 0xFF00, 0xFF});
    s.pixels = rows(twice(bgr0(bottom)), twice(bgr0(top)));
    cases.push_back({"32 bits in bit fields", s});
    // Four masks of 4 bytes bring the header from 40 to 56 bytes. The fourth is for alpha, and 0
    // means that the picture has none.
    s = bmpShape(56, 32, 3);
    s.masks = masks({0xFF0000, 0xFF00, 0xFF, 0});
    s.pixels = rows(twice(bgr0(bottom)), twice(bgr0(top)));
    cases.push_back({"32 bits in bit fields, header 56", s});
    s = bmpShape(40, 8, 0);
    s.palette = palette(256, false);
    s.pixels = rows({0, 0}, {1, 1});
    cases.push_back({"8 bits", s});
    s = bmpShape(12, 8, 0);
    s.palette = palette(256, true);
    s.pixels = rows({0, 0}, {1, 1});
    cases.push_back({"8 bits, header 12", s});
    // Both pixels of a row share one byte, a half each, so 0x11 is palette entry 1 twice.
    s = bmpShape(40, 4, 0);
    s.palette = palette(16, false);
    s.pixels = rows({0x00}, {0x11});
    cases.push_back({"4 bits", s});
    // The leftmost pixel is the highest bit. 0xC0 is 11000000, so the two pixels of the top row
    // take entry 1, and the six remaining bits are unused.
    s = bmpShape(40, 1, 0);
    s.palette = palette(2, false);
    s.pixels = rows({0x00}, {0xC0});
    cases.push_back({"1 bit", s});
    // Compressed data comes in pairs and needs no row padding: 2, 0 is a run of two pixels of
    // entry 0; 0, 0 ends the row; 2, 1 is a run of two of entry 1; 0, 0 ends that row and 0, 1 the
    // picture.
    s = bmpShape(40, 8, 1);
    s.palette = palette(256, false);
    s.pixels = {2, 0, 0, 0, 2, 1, 0, 0, 0, 1};
    cases.push_back({"RLE8", s});
    // The same pairs as for RLE8, except that the second byte holds two entries of 4 bits that the
    // run takes in turn: 2, 0x11 gives two pixels of entry 1.
    s = bmpShape(40, 4, 2);
    s.palette = palette(16, false);
    s.pixels = {2, 0x00, 0, 0, 2, 0x11, 0, 0, 0, 1};
    cases.push_back({"RLE4", s});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Bytes file = bmp(c.second);
        SDL_Surface* picture = decodeTrustedImage(file.data(), file.size(), kMaxImageSide);
        ASSERT_TRUE(picture) << SDL_GetError();
        ASSERT_EQ(picture->w, 2);
        ASSERT_EQ(picture->h, 2);
        // 16-bit pixels keep 5 or 6 bits of each channel.
        EXPECT_LE(colourDistance(rgbAt(picture, 1, 0), top), 8);
        // Taken from the other column as well as the other row, so the two samples between them
        // look at both columns and would catch a picture that came out upside down.
        EXPECT_LE(colourDistance(rgbAt(picture, 0, 1), bottom), 8);
        SDL_FreeSurface(picture);
    }
}

// A surface as a decoder could hand it over from a header that made no sense.
TEST(ReadableSurface, RefusesPixelSizesPitchesAndPixelsNothingCanRead) {
    // Each row has 4096 pixels of 3 bytes, 12288 bytes. That is already a multiple of 4, so the
    // pitch has no padding and 12287 in the table below is really one byte short.
    SDL_Surface* good = SDL_CreateRGBSurface(0, 4096, 1, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    ASSERT_TRUE(good);
    EXPECT_TRUE(readableSurface(good));
    // Where possible the other fields are kept harmless so that one fault decides. Five bytes a
    // pixel need 20480 bytes a row and get 40960, so the refusal must come from the pixel size,
    // which does not fit the four bytes of a Uint32.
    const struct {
        const char* what;
        Uint8 bytesPerPixel;
        Uint16 pitch;
        bool pixels;
    } cases[] = {
        {"225 bytes a pixel and a pitch wrapped to 0", 225, 0, true},
        {"0 bytes a pixel", 0, 12288, true},
        {"5 bytes a pixel", 5, 40960, true},
        {"no pixels", 3, 12288, false},
        {"rows one byte short", 3, 12287, true},
    };
    // The surface is damaged in place, so its format, pixel pointer and pitch are saved first.
    // They go back after each case, both to keep faults from adding up and because SDL_FreeSurface
    // needs the original pointer to release the pixels.
    const SDL_PixelFormat kept = *good->format;
    void* const pixels = good->pixels;
    const Uint16 pitch = good->pitch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        good->format->BytesPerPixel = c.bytesPerPixel;
        good->pitch = c.pitch;
        good->pixels = c.pixels ? pixels : nullptr;
        std::string why;
        EXPECT_FALSE(readableSurface(good, &why));
        EXPECT_FALSE(why.empty());
        *good->format = kept;
        good->pitch = pitch;
        good->pixels = pixels;
    }
    SDL_FreeSurface(good);
}

// Scans are counted as a decoder meets them: marker segments are skipped whole, and a
// stuffed 0xFF in the coded data is no marker.
TEST(ProbeImage, CountsJpegScansAsTheDecoderMeetsThem) {
    testjpeg::Options o;
    o.progressive = true;
    o.components = 1;
    const Bytes base = testjpeg::plain(16, 16, 90, 90, 90, o);
    const int scans = jpegScans(base);
    ASSERT_GT(scans, 1);
    // Filled up with empty scans to exactly the limit, which is still accepted. libjpeg's own
    // count confirms the number before the probe is asked, so a mistake in the helper would not
    // pass for one in the probe.
    const Bytes atLimit = testjpeg::withEmptyScans(base, kMaxJpegScans - scans);
    ASSERT_EQ(jpegScans(atLimit), kMaxJpegScans);
    ImageInfo info{};
    std::string why;
    EXPECT_TRUE(probeImage(atLimit.data(), atLimit.size(), info, &why)) << why;
    const Bytes over = testjpeg::withEmptyScans(base, kMaxJpegScans + 1 - scans);
    EXPECT_FALSE(probeImage(over.data(), over.size(), info, &why));
    EXPECT_NE(why.find("scans"), std::string::npos) << why;

    // A comment full of scan markers, before and after the frame header, counts for nothing.
    Bytes comment = {0xFF, 0xFE, 0x00, 0x00};
    // Twice the limit in scan markers: a search for the bytes FF DA that ignored segment lengths
    // would refuse the file.
    for (int k = 0; k < 2 * kMaxJpegScans; ++k) {
        comment.insert(comment.end(), {0xFF, 0xDA});
    }
    // A segment's length is stored high byte first and counts its own two bytes but not the
    // marker, hence size minus 2. It has 16 bits, so the comment must stay below 64 KB; a much
    // larger kMaxJpegScans would need a shorter filler.
    comment[2] = static_cast<unsigned char>((comment.size() - 2) >> 8);
    comment[3] = static_cast<unsigned char>(comment.size() - 2);
    Bytes commented = base;
    // Two bytes in is just after the start-of-image marker, and two bytes before the end is just
    // ahead of the end-of-image marker. The comment thus lies once before the frame header and
    // once after the coded data.
    commented.insert(commented.begin() + 2, comment.begin(), comment.end());
    commented.insert(commented.end() - 2, comment.begin(), comment.end());
    EXPECT_TRUE(probeImage(commented.data(), commented.size(), info, &why)) << why;

    // Coded data of noise holds many stuffed 0xFF 0x00 pairs, and restart markers.
    o.progressive = false;
    o.quality = 100;
    o.restartRows = 1;
    // A fixed start value makes the noise, and so the file, the same on each run. The high byte of
    // the generator is used because the low bits of such a sequence repeat after short periods.
    Uint32 seed = 7;
    const Bytes noisy = testjpeg::encode(
        256, 256,
        [&seed](int, int, int) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<unsigned char>(seed >> 24);
        },
        o);
    // Makes sure that the file really tests the rule: there are more FF bytes than twice the
    // limit, so taking them for scan markers would lead to a refusal.
    ASSERT_GT(std::count(noisy.begin(), noisy.end(), 0xFF), 2 * kMaxJpegScans);
    EXPECT_TRUE(probeImage(noisy.data(), noisy.size(), info, &why)) << why;
}

// A JPEG of several scans holds the whole picture's coefficients and visits them at every
// scan: its scans times pixels are bounded, while a small picture may use every scan the
// count allows and a single-scan picture may be as large as any.
TEST(ProbeImage, BoundsTheScansOfLargeMultiScanJpegsByTheirPixels) {
    testjpeg::Options o;
    o.progressive = true;
    o.components = 1;
    const int side = 2048; // 2^22 pixels: the budget allows 16 scans
    const Bytes large = testjpeg::plain(side, side, 90, 90, 90, o);
    const int scans = jpegScans(large);
    // The most scans the pixel budget allows at this size: with 2^22 pixels and 16 scans the
    // budget is 2^26. The two assertions below put this number above the scans already present, so
    // that empty ones can be added, and below kMaxJpegScans, so that the pixel budget and not the
    // plain count is what refuses.
    const int allowed = static_cast<int>(kMaxJpegScanPixels / (side * side));
    ASSERT_GT(allowed, scans);
    ASSERT_LT(allowed, kMaxJpegScans);
    ImageInfo info{};
    std::string why;
    const Bytes atBudget = testjpeg::withEmptyScans(large, allowed - scans);
    EXPECT_TRUE(probeImage(atBudget.data(), atBudget.size(), info, &why)) << why;
    const Bytes overBudget = testjpeg::withEmptyScans(large, allowed + 1 - scans);
    ASSERT_EQ(jpegScans(overBudget), allowed + 1);
    EXPECT_FALSE(probeImage(overBudget.data(), overBudget.size(), info, &why));
    EXPECT_NE(why.find("scans times pixels"), std::string::npos) << why;

    // The same total of allowed + 1 scans that was just refused, now over 256 x 256 pixels: 17
    // times 65536 is about 1.1 million, far under the budget. It relies on the encoder giving both
    // sizes the same number of scans for the same options.
    const Bytes small =
        testjpeg::withEmptyScans(testjpeg::plain(256, 256, 90, 90, 90, o), allowed + 1 - scans);
    EXPECT_TRUE(probeImage(small.data(), small.size(), info, &why)) << why;

    // Without progressive mode the one-component picture has a single scan, which the assertion
    // confirms. Even the largest side must then pass.
    o.progressive = false;
    const Bytes baseline = testjpeg::plain(kMaxImageSide, kMaxImageSide, 90, 90, 90, o);
    ASSERT_EQ(jpegScans(baseline), 1);
    EXPECT_TRUE(probeImage(baseline.data(), baseline.size(), info, &why)) << why;
}

// A picture of four quadrants, each its own colour (0xRRGGBB): top left, top right, bottom
// left, bottom right.
constexpr Uint32 kQuadrants[4] = {0xDC1E1E, 0x1EC828, 0x2832D2, 0xE6E6E6};

Uint32 quadrantAt(int x, int y, int w, int h) {
    // The row adds 0 or 2 and the column 0 or 1. In a 2048 x 8 picture the point 1500, 1 gives 0 +
    // 1, the top right colour. With an odd size the middle row or column belongs to the lower or
    // right half.
    return kQuadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
}

Bytes quadrantJpeg(int w, int h, const testjpeg::Options& o) {
    return testjpeg::encode(
        w, h,
        [w, h, &o](int x, int y, int c) {
            // Component c picks its byte by shifting: 16 for red, 8 for green, 0 for blue, and the
            // cast drops the higher bits. A grey picture takes the green byte alone, which still
            // differs between the four quadrants.
            const Uint32 rgb = quadrantAt(x, y, w, h);
            // CMYK pictures carry the colour's bytes and a fourth of 40.
            return static_cast<unsigned char>(c == 3              ? 40
                                              : o.components == 1 ? (rgb >> 8) & 0xFF
                                                                  : rgb >> (16 - 8 * c));
        },
        o);
}

Bytes quadrantPng(int w, int h) {
    // Pixels are 0xRRGGBBAA. Alpha is 255 in the first column and 0 in the last; at x = 512 of
    // 2048 it is 255 - 63 = 192. The division by w - 1 needs a width of at least 2.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Alpha falls from the left edge to the right one.
            px[static_cast<size_t>(y) * w + x] =
                quadrantAt(x, y, w, h) << 8 | static_cast<uint32_t>(255 - 255 * x / (w - 1));
        }
    }
    return testpng::encode(w, h, px, true);
}

Bytes quadrantBmp(int w, int h, bool palette) {
    BmpShape s = bmpShape(40, palette ? 8 : 24, 0);
    s.w = w;
    s.h = h;
    // Bytes of a stored row, rounded up to a multiple of 4. A width of 3 at 24 bits gives 9 bytes
    // and so 12 with padding; 4000 gives 12000 and needs none.
    const size_t rowBytes = (static_cast<size_t>(w) * s.bits / 8 + 3) / 4 * 4;
    if (palette) {
        // Written low byte first, 0xRRGGBB becomes blue, green, red and a zero, which is the
        // layout of a 4-byte palette entry. The resize then fills the table up to 256 black
        // entries.
        for (Uint32 c : kQuadrants) {
            hostile::le(s.palette, c, 4);
        }
        s.palette.resize(256 * 4, 0);
    }
    for (int stored = 0; stored < h; ++stored) {
        const int y = h - 1 - stored; // bottom row first
        Bytes row;
        for (int x = 0; x < w; ++x) {
            const Uint32 c = quadrantAt(x, y, w, h);
            if (palette) {
                // A pixel's palette index is the position of its colour in kQuadrants, which works
                // because the four colours differ and were put into the palette in that order.
                row.push_back(static_cast<unsigned char>(std::find(kQuadrants, kQuadrants + 4, c) -
                                                         kQuadrants));
            } else {
                hostile::le(row, c, 3);
            }
        }
        row.resize(rowBytes, 0);
        s.pixels.insert(s.pixels.end(), row.begin(), row.end());
    }
    return bmp(s);
}

// Pictures larger than the side asked for are halved, both sides alike, until they fit,
// each side rounded up; the decoder's picture shows through at each quadrant's centre
// (alpha included), the right way up. A picture that fits is SDL_image's own, byte for byte.
TEST(DecodeTrustedImage, LargerPicturesAreHalvedUntilTheyFit) {
    testjpeg::Options colour, grey, progressive, cmyk, subsampled;
    grey.components = 1;
    progressive.progressive = true;
    cmyk.components = 4;
    subsampled.fullChroma = false;
    // The fields w and h are the size expected after reduction to fit. The 1600 x 800 JPEG becomes
    // 200 x 100 at 1/8 and needs one more halving to reach 100 x 50. A width of 2049 rounds up to
    // 1025 at 1/2, one too many for 1024, so it goes on to 513. The 4000 wide BMP passes through
    // 2000 to 1000.
    const struct {
        const char* what;
        Bytes file;
        int fit, w, h;
    } cases[] = {
        {"JPEG that fits", quadrantJpeg(1024, 16, colour), 1024, 1024, 16},
        {"PNG that fits", quadrantPng(1024, 16), 1024, 1024, 16},
        {"JPEG at 1/2", quadrantJpeg(2048, 64, colour), 1024, 1024, 32},
        {"grey JPEG at 1/2", quadrantJpeg(2048, 64, grey), 1024, 1024, 32},
        {"CMYK JPEG at 1/2", quadrantJpeg(2048, 64, cmyk), 1024, 1024, 32},
        {"subsampled JPEG at 1/4", quadrantJpeg(64, 4096, subsampled), 1024, 16, 1024},
        {"progressive JPEG at 1/4", quadrantJpeg(4096, 64, progressive), 1024, 1024, 16},
        {"JPEG at 1/8", quadrantJpeg(8192, 64, colour), 1024, 1024, 8},
        {"JPEG at 1/8, then halved", quadrantJpeg(1600, 800, colour), 100, 100, 50},
        {"JPEG a pixel too wide for 1/2", quadrantJpeg(2049, 64, colour), 1024, 513, 16},
        {"PNG halved", quadrantPng(2048, 8), 1024, 1024, 4},
        {"PNG a pixel too wide for 1/2", quadrantPng(2049, 8), 1024, 513, 2},
        {"BMP halved twice", quadrantBmp(4000, 8, false), 1024, 1000, 2},
        {"BMP with a palette halved", quadrantBmp(2048, 4, true), 1024, 1024, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The unreduced picture is the reference. Comparing with it, and not with kQuadrants,
        // leaves out what JPEG loss and the conversions from grey and CMYK do to the colours by
        // themselves.
        SDL_Surface* whole = decodeTrustedImage(c.file.data(), c.file.size(), kMaxImageSide);
        ASSERT_NE(whole, nullptr) << SDL_GetError();
        SDL_Surface* fitted =
            decodeTrustedImage(c.file.data(), c.file.size(), c.fit, Oversize::Reduce);
        ASSERT_NE(fitted, nullptr) << SDL_GetError();
        EXPECT_EQ(fitted->w, c.w);
        EXPECT_EQ(fitted->h, c.h);
        EXPECT_TRUE(readableSurface(fitted));
        for (int q = 0; q < 4; ++q) {
            const int qx = q % 2, qy = q / 2;
            // The middle of quadrant q in either picture. For widths 2048 and 1024 the right-hand
            // samples lie at 512 + 1024 = 1536 and 256 + 512 = 768. Staying away from the borders
            // keeps colours mixed by the averaging out of the comparison.
            const int wx = whole->w / 4 + qx * whole->w / 2, wy = whole->h / 4 + qy * whole->h / 2;
            const int fx = fitted->w / 4 + qx * fitted->w / 2,
                      fy = fitted->h / 4 + qy * fitted->h / 2;
            auto rgbaAt = [](SDL_Surface* s, int x, int y) {
                Uint32 v = 0;
                std::memcpy(&v,
                            static_cast<Uint8*>(s->pixels) + y * s->pitch +
                                x * s->format->BytesPerPixel,
                            s->format->BytesPerPixel);
                Uint8 r, g, b, a;
                // Unlike rgbAt this reads alpha too, so that the PNG's slope is compared. A
                // surface without an alpha channel gives 255, which then matches on both sides.
                SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
                return std::array<int, 4>{r, g, b, a};
            };
            const std::array<int, 4> expected = rgbaAt(whole, wx, wy), got = rgbaAt(fitted, fx, fy);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(got[k], expected[k], 6) << "quadrant " << q << ", channel " << k;
            }
        }
        // Nothing had to be reduced here, so the pixels must be identical. Depth and pitch are
        // asserted first, since memcmp reads pitch times height bytes from both buffers and needs
        // them laid out alike.
        if (c.fit >= whole->w && c.fit >= whole->h) {
            ASSERT_EQ(fitted->format->BitsPerPixel, whole->format->BitsPerPixel);
            ASSERT_EQ(fitted->pitch, whole->pitch);
            EXPECT_EQ(std::memcmp(fitted->pixels, whole->pixels,
                                  static_cast<size_t>(whole->pitch) * whole->h),
                      0);
        }
        // Refused instead when the caller has a hard limit.
        SDL_Surface* refused = decodeTrustedImage(c.file.data(), c.file.size(), c.fit);
        // Without the Oversize argument a picture that is too large on either side gives null, and
        // one that fits still decodes. SDL_FreeSurface accepts the null of the refused cases.
        EXPECT_EQ(refused == nullptr, c.fit < whole->w || c.fit < whole->h);
        SDL_FreeSurface(refused);
        SDL_FreeSurface(fitted);
        SDL_FreeSurface(whole);
    }
}

// Damaged JPEG data on the scaled path: refused or decoded, never more.
TEST(DecodeJpegScaled, DamagedDataIsRefusedOrDecodedQuietly) {
    const Bytes good = quadrantJpeg(256, 256, testjpeg::Options());
    std::string why;
    // The third argument divides the size: 256 / 8 = 32. This sound decode comes first, so that
    // the refusals below can be put down to the damage or to the unsupported divisor 3.
    SDL_Surface* s = decodeJpegScaled(good.data(), good.size(), 8, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(s->w, 32);
    SDL_FreeSurface(s);
    EXPECT_EQ(decodeJpegScaled(good.data(), good.size(), 3, &why), nullptr);
    EXPECT_EQ(decodeJpegScaled(good.data(), 100, 2, &why), nullptr) << "cut in its tables";
    EXPECT_FALSE(why.empty());
    // Cut in its coded data: libjpeg warns and fills the rest; the picture is kept.
    s = decodeJpegScaled(good.data(), good.size() / 2, 2, &why);
    ASSERT_NE(s, nullptr) << why;
    SDL_FreeSurface(s);
    // The scan limit holds on this path too, even for data the header check never saw.
    testjpeg::Options o;
    o.progressive = true;
    // The encoder's own scans come on top of kMaxJpegScans empty ones, so the total is over the
    // limit however many the encoder made. The data goes straight to decodeJpegScaled, without a
    // call to probeImage before it.
    const Bytes many = testjpeg::withEmptyScans(testjpeg::plain(64, 64, 1, 2, 3, o), kMaxJpegScans);
    EXPECT_EQ(decodeJpegScaled(many.data(), many.size(), 2, &why), nullptr);
    EXPECT_NE(why.find("scans"), std::string::npos) << why;
}

} // namespace
