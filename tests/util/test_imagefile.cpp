// Image files from outside: which paths are read, which headers are trusted, and what the
// texture loader and the XPM tool do with the rest. Every file is made here, byte by byte.
#include "tests/support/gl_test.h"
#include "tests/support/hostile.h"
#include "tests/support/png.h"
#include "util/imagefile.h"
#include "util/sdlglutils.h"

#include <algorithm>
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
using hostile::Bytes;
using hostile::jpegHeader;
using hostile::text;

std::string writeBytes(const std::string& dir, const std::string& name, const Bytes& b) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 2 x 2 picture, top row red and green, bottom row blue and white.
Bytes smallBmp(bool topDown) {
    // Stored rows are 6 bytes of BGR plus 2 of padding.
    const Bytes top = {0, 0, 255, 0, 255, 0, 0, 0};
    const Bytes bottom = {255, 0, 0, 255, 255, 255, 0, 0};
    Bytes rows = topDown ? top : bottom;
    const Bytes& second = topDown ? bottom : top;
    rows.insert(rows.end(), second.begin(), second.end());
    return bmp(2, topDown ? -2 : 2, rows);
}

struct Hostile {
    const char* what;
    Bytes bytes;
};

// Malformed pictures of every kind that ever crashed or froze a decoder, under a .jpg name
// as a player's damaged data would be.
std::vector<Hostile> hostileFiles() {
    const std::vector<uint32_t> grey(1, 0x808080FF);
    return {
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
}

TEST(ProbeImage, ReadsFormatAndSizeFromTheHeader) {
    ImageInfo info{};
    Bytes b = smallBmp(true);
    ASSERT_TRUE(probeImage(b.data(), b.size(), info));
    EXPECT_EQ(info.format, ImageFormat::Bmp);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2) << "a top-down BMP is as tall as its height's absolute value";

    b = jpegHeader(320, 200);
    ASSERT_TRUE(probeImage(b.data(), b.size(), info));
    EXPECT_EQ(info.format, ImageFormat::Jpeg);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 200);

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
        ImageInfo info{ImageFormat::Png, 5, 5};
        std::string why;
        EXPECT_FALSE(probeImage(h.bytes.data(), h.bytes.size(), info, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(info.width, 0);
        EXPECT_EQ(info.height, 0);
    }
}

TEST(ReadImageFile, OnlyRegularFilesAfterLinksAndWithinTheCap) {
    const std::string dir = testgl::tempDir("imgpaths");
    const std::string file = writeBytes(dir, "real.jpg", text("abc"));
    ASSERT_EQ(symlink(file.c_str(), (dir + "/link.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.jpg").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir + "/fifo.jpg").c_str(), (dir + "/fifolink.jpg").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.jpg").c_str(), 0755), 0);
    // A sparse file just over the cap: costs no disk.
    const std::string big = dir + "/big.jpg";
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
        bytes = text("stale");
        std::string why;
        EXPECT_FALSE(readImageFile((dir + "/" + name).c_str(), bytes, &why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(readImageFile("/dev/zero", bytes));
    EXPECT_FALSE(readImageFile(nullptr, bytes));
}

TEST(LoadTrustedImage, DecodesBottomUpAndTopDownBmpAlike) {
    const std::string dir = testgl::tempDir("imgbmp");
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top down" : "bottom up");
        const std::string path = writeBytes(dir, "p.jpg", smallBmp(topDown));
        SDL_Surface* s = loadTrustedImage(path.c_str());
        ASSERT_TRUE(s) << SDL_GetError();
        ASSERT_EQ(s->w, 2);
        ASSERT_EQ(s->h, 2);
        // The first row in memory is the picture's top: red, then green.
        auto pixel = [s](int x, int y) {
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
    testgl::ensureWindow();
    const std::string dir = testgl::tempDir("imghostile");
    const std::string out = dir + "/out.xpm";
    for (const Hostile& h : hostileFiles()) {
        SCOPED_TRACE(h.what);
        const std::string path = writeBytes(dir, "hostile.jpg", h.bytes);
        EXPECT_EQ(loadTexture(path.c_str(), true), 0u);
        EXPECT_EQ(loadTexture(path.c_str(), false), 0u);

        const std::string command = std::string("'") + XPM_FROM_IMAGE + "' " + path + " " + out +
                                    " >" + dir + "/stdout 2>" + dir + "/stderr";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "the tool died of a signal";
        EXPECT_NE(WEXITSTATUS(status), 0);
        const std::string err = readText(dir + "/stderr");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("xpm-from-image: cannot read " + path), std::string::npos) << err;
        EXPECT_EQ(access(out.c_str(), F_OK), -1) << "no output for a refused picture";
    }
}

TEST(XpmFromImage, PicturesLargerThanACursorAreRefused) {
    const std::string out = testgl::tempDir("imgcursor") + "/out.xpm";
    const std::string fits = testgl::writeImage("fits", 1024, 1, std::vector<Uint32>(1024), true);
    EXPECT_EQ(XPMFromImage(fits.c_str(), out.c_str()), 0) << SDL_GetError();
    for (const auto& size : {std::pair<int, int>{1025, 1}, {1, 1025}}) {
        const std::string path = testgl::writeImage(
            "big", size.first, size.second,
            std::vector<Uint32>(static_cast<size_t>(size.first) * size.second), true);
        ASSERT_EQ(unlink(out.c_str()), 0);
        EXPECT_EQ(XPMFromImage(path.c_str(), out.c_str()), -1);
        EXPECT_NE(std::string(SDL_GetError()).find("larger than the limit of 1024"),
                  std::string::npos)
            << SDL_GetError();
        EXPECT_EQ(access(out.c_str(), F_OK), -1);
        ASSERT_EQ(XPMFromImage(fits.c_str(), out.c_str()), 0);
    }
}

} // namespace
