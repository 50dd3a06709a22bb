// Texture loading and the vertical flip, against the real GL.
#include "data_files.h"
#include "tests/support/gl_test.h"
#include "util/imagefile.h"
#include "util/picturefit.h"
#include "util/sdlglutils.h"

#include <GL/glu.h>
#include <SDL_image.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Checks pictures on their way from decoder to texture: image files written by the tests, or the
// game's own, go through loadTexture, and the texels read back are compared with values worked out
// by hand, by GLU or by SDL_image. The fixture asks for a window before each of its tests, since
// they need a current GL context. The tests outside it work on surfaces in memory and check
// uploadPixels, boxReduce and flipSurface without the GL. The fixture's tests share the GL's
// state, above all the current binding: readTexture binds what it reads, so a check of the binding
// that loadTexture leaves must come first.
class LoadTexture : public ::testing::Test {
  protected:
    void SetUp() override { testgl::ensureWindow(); }
};

// Reads level 0 of the bound texture as RGBA bytes.
std::vector<Uint8> readTexture(GLuint name, int& w, int& h, int level = 0) {
    // The texture stays bound on return, and callers rely on that when they query its parameters
    // afterwards.
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // The cast comes first so that the product is worked out in size_t rather than int. A level
    // that does not exist reports size 0 by 0 and gives an empty vector.
    std::vector<Uint8> px(static_cast<size_t>(w) * h * 4);
    // Rows are packed without padding, so texel (x, y) starts at byte (y * w + x) * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST_F(LoadTexture, MissingFileGivesZeroAndMakesNoName) {
    GLuint before = 0;
    glGenTextures(1, &before);
    // Binding a known texture first lets the test see whether a failed load changes the binding,
    // whichever mipmap choice it was given.
    glBindTexture(GL_TEXTURE_2D, before);
    EXPECT_EQ(loadTexture("no/such/file.jpg", true), 0u);
    EXPECT_EQ(loadTexture("no/such/file.jpg", false), 0u);
    // No name was used up and the binding is untouched.
    GLuint next = 0;
    glGenTextures(1, &next);
    // Two names in direct succession show that neither failed load generated one in between. This
    // counts on the GL handing out names in sequence.
    EXPECT_EQ(next, before + 1);
    EXPECT_EQ(testgl::boundTexture2D(), static_cast<GLint>(before));
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &next);
}

TEST_F(LoadTexture, BottomRowIsUploadedFirstAndAlphaIsKept) {
    // 2 x 2: top row red (opaque) and green (alpha 0), bottom row blue and white.
    const std::string path =
        testgl::writeImage("quad", 2, 2, {0xFF0000FF, 0x00FF0000, 0x0000FFFF, 0xFFFFFF80}, true);
    // Pixels are given as 0xRRGGBBAA, top row first: 0xFFFFFF80 is white with alpha 0x80 = 128.
    // The green pixel 0x00FF0000 has alpha 0 and must still come back with green 255, so colour
    // may not be multiplied by alpha or dropped where it is transparent.
    for (bool mip : {false, true}) {
        SCOPED_TRACE(mip ? "mipmapped" : "plain");
        GLuint name = loadTexture(path.c_str(), mip);
        ASSERT_NE(name, 0u);
        // Must stand before readTexture, which binds the name itself and would make this check
        // pass whatever the loader did.
        EXPECT_EQ(testgl::boundTexture2D(), static_cast<GLint>(name));
        int w = 0, h = 0;
        std::vector<Uint8> px = readTexture(name, w, h);
        ASSERT_EQ(w, 2);
        ASSERT_EQ(h, 2);
        // First texel row (t = 0) is the image's bottom row: blue, then white at alpha 128.
        const std::vector<Uint8> expected = {0,   0, 255, 255, 255, 255, 255, 128,
                                             255, 0, 0,   255, 0,   255, 0,   0};
        EXPECT_EQ(px, expected);
        GLint minFilter = 0, magFilter = 0, wrapS = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        EXPECT_EQ(minFilter, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(wrapS, GL_REPEAT);
        glDeleteTextures(1, &name);
    }
}

TEST_F(LoadTexture, OpaqueImageWithoutAlphaChannelIsOpaque) {
    // The last byte of 0x10203000 is 00, but the file is written without alpha, so the texel must
    // read back as 255 there and not as 0.
    const std::string path = testgl::writeImage("rgb", 1, 1, {0x10203000}, false);
    GLuint name = loadTexture(path.c_str(), false);
    ASSERT_NE(name, 0u);
    int w = 0, h = 0;
    std::vector<Uint8> px = readTexture(name, w, h);
    EXPECT_EQ(px, (std::vector<Uint8>{0x10, 0x20, 0x30, 255}));
    glDeleteTextures(1, &name);
}

TEST_F(LoadTexture, NonPowerOfTwoImageGetsAFullMipmapChain) {
    std::vector<Uint32> px(3 * 5, 0x808080FF);
    const std::string path = testgl::writeImage("odd", 3, 5, px, false);
    GLuint name = loadTexture(path.c_str(), true);
    ASSERT_NE(name, 0u);
    int w = 0, h = 0;
    readTexture(name, w, h);
    // A power of two has a single bit set, so w & (w - 1) is 0 for 4 (100 & 011) but 2 for 3 (11 &
    // 10).
    EXPECT_EQ(w & (w - 1), 0) << "level 0 scaled to a power of two";
    EXPECT_EQ(h & (h - 1), 0);
    int lw = 0, lh = 0, level = 0;
    // Walks down from level 1 until a level has a single texel. A gap in the chain reads as 0 by
    // 0, which also ends the loop and then fails the checks for 1 by 1; the bound of 16 stops a
    // chain that never shrinks.
    do {
        ++level;
        readTexture(name, lw, lh, level);
    } while (lw * lh > 1 && level < 16);
    EXPECT_EQ(lw, 1);
    EXPECT_EQ(lh, 1);
    glDeleteTextures(1, &name);
}

// A picture wider than the texture side limit is halved until it fits, whatever larger
// side the GL would take: a 2048-pixel picture is made at 1024, a quarter of its memory.
TEST_F(LoadTexture, PictureOverTheSideLimitIsHalvedToFit) {
    GLint glMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    // The GL has to accept the picture at full width, or a smaller result could come from the GL's
    // limit instead of the loader's own.
    ASSERT_GE(glMax, 2 * kMaxTextureSide) << "this GL could not show a doubled limit";
    const std::string path = testgl::writeImage(
        "wide", 2 * kMaxTextureSide, 8,
        std::vector<Uint32>(static_cast<size_t>(2 * kMaxTextureSide) * 8, 0x4080C0FF), false);
    for (bool mip : {false, true}) {
        SCOPED_TRACE(mip ? "mipmapped" : "one level");
        GLuint name = loadTexture(path.c_str(), mip);
        ASSERT_NE(name, 0u);
        int w = 0, h = 0;
        const std::vector<Uint8> px = readTexture(name, w, h);
        EXPECT_EQ(w, kMaxTextureSide);
        // Both sides are halved together to keep the proportions: the height goes from 8 to 4
        // although it was far below the limit.
        EXPECT_EQ(h, 4);
        // The picture has one colour, so averaging leaves it unchanged. Red and blue differ, 0x40
        // against 0xC0, so swapped channels would show.
        EXPECT_EQ(px[0], 0x40);
        EXPECT_EQ(px[2], 0xC0);
        glDeleteTextures(1, &name);
    }
}

// Whichever way the levels reach the GL, and whenever the loader sets its parameters, the
// texture ends with the filters of its mipmap choice and every other parameter at the GL's
// default: repeat wrapping (the arena's tiling needs it) and the whole level range.
TEST_F(LoadTexture, EveryUploadPathEndsInTheSameParameters) {
    // The path member only labels the upload route in a failure message; it is not a file path.
    // The sides and the mipmap choice are what steer the loader.
    struct Case {
        const char* path;
        int w, h;
        bool mip;
        GLint minFilter;
    } cases[] = {
        {"one level", 4, 2, false, GL_LINEAR},
        {"our chain, power-of-two sides", 4, 2, true, GL_LINEAR_MIPMAP_LINEAR},
        {"GLU's chain, other sides", 3, 5, true, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string file = testgl::writeImage(
            "params", c.w, c.h, std::vector<Uint32>(static_cast<size_t>(c.w * c.h), 0x336699FF),
            false);
        GLuint name = loadTexture(file.c_str(), c.mip);
        ASSERT_NE(name, 0u);
        // 1000 is the GL's initial value for the highest level. A loader that narrows the level
        // range while it uploads has to put it back.
        const std::pair<GLenum, GLint> expected[] = {
            {GL_TEXTURE_MIN_FILTER, c.minFilter}, {GL_TEXTURE_MAG_FILTER, GL_LINEAR},
            {GL_TEXTURE_WRAP_S, GL_REPEAT},       {GL_TEXTURE_WRAP_T, GL_REPEAT},
            {GL_TEXTURE_BASE_LEVEL, 0},           {GL_TEXTURE_MAX_LEVEL, 1000},
        };
        for (const auto& e : expected) {
            GLint value = -1;
            // Asks about the texture that loadTexture left bound, as nothing here binds it again.
            // The starting value of -1 matches none of the expected values, so a query that writes
            // nothing is noticed.
            glGetTexParameteriv(GL_TEXTURE_2D, e.first, &value);
            EXPECT_EQ(value, e.second) << "parameter 0x" << std::hex << e.first;
        }
        glDeleteTextures(1, &name);
    }
}

TEST_F(LoadTexture, DrawnWithTZeroAtTheBottomTheImageIsUpright) {
    // Top half red, bottom half blue, drawn on a full-window quad with t = 0 at the bottom.
    std::vector<Uint32> px(4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            px[static_cast<size_t>(y * 4 + x)] = y < 2 ? 0xFF0000FF : 0x0000FFFF;
    const std::string path = testgl::writeImage("halves", 4, 4, px, false);
    GLuint name = loadTexture(path.c_str(), false);
    ASSERT_NE(name, 0u);
    // With both matrices at identity, corners from -1 to 1 cover the whole 640 by 480 viewport, so
    // window height maps straight to t.
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Depth values left by earlier drawing could otherwise reject the quad.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // Under the GL's default modulate mode the texel is multiplied by the current colour, so white
    // shows it unchanged.
    glColor3ub(255, 255, 255);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2d(-1, -1);
    glTexCoord2d(1, 0);
    glVertex2d(1, -1);
    glTexCoord2d(1, 1);
    glVertex2d(1, 1);
    glTexCoord2d(0, 1);
    glVertex2d(-1, 1);
    glEnd();
    Uint8 top[4], bottom[4];
    // Window rows count from the bottom. Row 400 lies at t = 400.5 / 480, about 0.83, and row 80
    // at about 0.17. On a texture 4 texels high, linear filtering there blends two rows of the
    // same half, so red and blue do not mix at the sample points.
    glReadPixels(320, 400, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
    glReadPixels(320, 80, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 50);
    EXPECT_GT(bottom[2], 200);
    EXPECT_LT(bottom[0], 50);
    // Texturing is switched off again so that it does not leak into later drawing in the same
    // context.
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &name);
}

TEST_F(LoadTexture, MipmapChainMatchesGlusForPowerOfTwoImages) {
    // Noise in every channel, alpha included, in square and oblong power-of-two sizes.
    for (auto size : {std::pair<int, int>{32, 32}, {64, 8}, {4, 16}, {1, 2}}) {
        // The oblong sizes reach 1 on one side before the other: 64 x 8 goes through 8 x 1, 4 x 1
        // and 2 x 1 before 1 x 1, so the filter must also average along a single row or column.
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<Uint32> px(static_cast<size_t>(w * h));
        // A fixed seed gives the same noise on every run, so a failure can be repeated. The
        // unsigned multiplication below wraps by definition.
        Uint32 seed = 12345;
        for (Uint32& p : px) {
            seed = seed * 1103515245u + 12345u;
            p = seed;
        }
        const std::string path = testgl::writeImage("noise", w, h, px, true);
        GLuint ours = loadTexture(path.c_str(), true);
        // What GLU builds from the same upload: level 0 of a plain load.
        GLuint plain = loadTexture(path.c_str(), false);
        int pw = 0, ph = 0;
        // Starting GLU from texels read back from the GL, not from the source pixels, gives both
        // chains the same row order and the same level 0.
        std::vector<Uint8> base = readTexture(plain, pw, ph);
        GLuint glu = 0;
        glGenTextures(1, &glu);
        glBindTexture(GL_TEXTURE_2D, glu);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, base.data());
        // Back to 4, the GL's default, so later uploads see the usual row alignment.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        int level = 0, lw = 0, lh = 0;
        // Compares level 0 as well as the reduced ones. The size checks come before the texels, so
        // a level missing from one chain stops the test, and the loop ends after 1 x 1.
        do {
            int gw = 0, gh = 0;
            const std::vector<Uint8> mine = readTexture(ours, lw, lh, level);
            const std::vector<Uint8> theirs = readTexture(glu, gw, gh, level);
            ASSERT_EQ(lw, gw) << "level " << level;
            ASSERT_EQ(lh, gh) << "level " << level;
            // The same box filter; rounding at each level may drift by a unit or two.
            int worst = 0;
            for (size_t k = 0; k < mine.size() && k < theirs.size(); ++k) {
                worst = std::max(worst, std::abs(int(mine[k]) - int(theirs[k])));
            }
            EXPECT_LE(worst, 2) << "level " << level;
            ++level;
        } while (lw * lh > 1);
        GLuint names[3] = {ours, plain, glu};
        glDeleteTextures(3, names);
    }
}

// The game's own pictures are far within the size limit: each texture holds exactly the
// texels of SDL_image's decode, bottom row first, as it always has.
TEST_F(LoadTexture, TheGamesOwnPicturesKeepTheDecodersTexels) {
    int pictures = 0;
    for (const char* name : dodgecrater::kDataFiles) {
        // The path is relative, so the test has to run from the directory that holds data.
        const std::string path = std::string("data/") + name;
        // The length test comes first because size() - 4 would wrap round for a shorter path.
        // Entries other than .jpg are skipped.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".jpg") != 0) {
            continue;
        }
        SCOPED_TRACE(path);
        SDL_Surface* decoded = IMG_Load(path.c_str());
        ASSERT_NE(decoded, nullptr) << IMG_GetError();
        std::vector<Uint8> expected;
        ASSERT_TRUE(uploadPixels(decoded, expected));
        // The size is copied out because the surface is freed on the next line, before the
        // comparison.
        const int dw = decoded->w, dh = decoded->h;
        SDL_FreeSurface(decoded);
        const GLuint name = loadTexture(path.c_str(), false);
        ASSERT_NE(name, 0u);
        int w = 0, h = 0;
        const std::vector<Uint8> texels = readTexture(name, w, h);
        EXPECT_EQ(w, dw);
        EXPECT_EQ(h, dh);
        // Comparing inside EXPECT_TRUE keeps a failure to one line; EXPECT_EQ would print from
        // vectors as large as the picture.
        EXPECT_TRUE(texels == expected) << "the texels differ from the decoder's";
        glDeleteTextures(1, &name);
        ++pictures;
    }
    // Without this count, a list with no pictures would let the test pass having compared nothing.
    EXPECT_GT(pictures, 0) << "no picture in the data list";
}

TEST_F(LoadTexture, DuringStartUpEachFileIsOneTextureSharedByItsUsers) {
    std::vector<Uint32> red(4, 0xFF0000FF), blue(4, 0x0000FFFF);
    const std::string path = testgl::writeImage("shared", 2, 2, red, false);
    // All loads run and the cache is closed before the first ASSERT, so a failed assertion cannot
    // leave caching switched on for the tests that follow.
    beginTextureCache();
    const GLuint first = loadTexture(path.c_str(), true);
    testgl::writeImage("shared", 2, 2, blue, false); // changed on disk while shared
    // The binding is cleared so that the value read after the next load can only come from that
    // load, even when it is answered from the cache.
    glBindTexture(GL_TEXTURE_2D, 0);
    const GLuint again = loadTexture(path.c_str(), true);
    const GLint boundAfterAgain = testgl::boundTexture2D();
    const GLuint plain = loadTexture(path.c_str(), false);
    const GLuint missing = loadTexture("no/such/file.jpg", true);
    endTextureCache();
    const GLuint after = loadTexture(path.c_str(), true);
    const GLuint afterAgain = loadTexture(path.c_str(), true);

    ASSERT_NE(first, 0u);
    EXPECT_EQ(again, first) << "the same file gives the same name";
    EXPECT_EQ(boundAfterAgain, static_cast<GLint>(first)) << "and leaves it bound";
    EXPECT_NE(plain, first) << "a different mipmap choice is a texture of its own";
    EXPECT_EQ(missing, 0u);
    EXPECT_NE(after, first) << "outside start-up every load makes a new name";
    EXPECT_NE(afterAgain, after);
    int w = 0, h = 0;
    // Byte 0 is red and byte 2 is blue. The file was rewritten from red to blue after the first
    // load, so red here means the old texture was kept, and blue below means the file was read
    // again.
    EXPECT_EQ(readTexture(first, w, h)[0], 255) << "the shared texture is the first read";
    // Level 1 of a 2 x 2 texture is one texel, hence 4 bytes; without a chain the vector would be
    // empty.
    EXPECT_EQ(readTexture(first, w, h, 1).size(), 4u) << "with its whole mipmap chain";
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(readTexture(plain, w, h)[2], 255) << "read afresh";
    EXPECT_EQ(readTexture(after, w, h)[2], 255) << "read afresh once start-up is over";
    // The name in again is left out because it equals first.
    GLuint names[4] = {first, plain, after, afterAgain};
    glDeleteTextures(4, names);
}

// The layouts a decoder can hand over.
struct Layout {
    const char* name;
    int bits;
    // Channel masks as SDL_CreateRGBSurface takes them. An alpha mask of 0 means the pixels carry
    // no alpha, and the palette layout has all four at 0 because its bytes are indices.
    Uint32 r, g, b, a;
    Uint32 flags; // SDL_SRCALPHA, SDL_SRCCOLORKEY or 0
};

// Pixel alpha, surface alpha and colour key appear as separate cases because SDL's conversion
// treats them differently. "RGBA, alpha not in use" has an alpha mask without the flag.
const Layout kLayouts[] = {
    {"RGB, 3 bytes (the JPEG decoder)", 24, 0xFF, 0xFF00, 0xFF0000, 0, 0},
    {"BGR, 3 bytes (TGA, BMP)", 24, 0xFF0000, 0xFF00, 0xFF, 0, 0},
    {"RGBA with alpha", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, SDL_SRCALPHA},
    {"BGRA with alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, SDL_SRCALPHA},
    {"ARGB with alpha", 32, 0xFF00, 0xFF0000, 0xFF000000, 0xFF, SDL_SRCALPHA},
    {"RGBA, alpha not in use", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0},
    {"XRGB, no alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0, 0},
    {"XRGB, per-surface alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0, SDL_SRCALPHA},
    {"RGB, colour key", 24, 0xFF, 0xFF00, 0xFF0000, 0, SDL_SRCCOLORKEY},
    {"RGB 565", 16, 0xF800, 0x07E0, 0x001F, 0, 0},
    {"palette", 8, 0, 0, 0, 0, 0},
};

// A surface of the layout with noise in every byte of every row, padding included.
SDL_Surface* noiseSurface(const Layout& l, int w, int h) {
    // The caller owns the returned surface and must free it; null means that SDL could not create
    // it.
    SDL_Surface* picture = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, l.bits, l.r, l.g, l.b, l.a);
    if (!picture) {
        return nullptr;
    }
    if (l.bits == 8) {
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i) {
            // Red rises while green falls, so the 256 entries all differ and a wrong index shows.
            // The blue value wraps within a byte: entry 40 gives 280 - 256 = 24.
            colours[i] = {static_cast<Uint8>(i), static_cast<Uint8>(255 - i),
                          static_cast<Uint8>(i * 7), 0};
        }
        SDL_SetColors(picture, colours, 0, 256);
    }
    Uint32 seed = 99;
    SDL_LockSurface(picture);
    Uint8* bytes = static_cast<Uint8*>(picture->pixels);
    // Runs over pitch, not width, so padding holds noise too. Code that takes padding for pixels
    // then gives wrong bytes instead of harmless zeros.
    for (int k = 0; k < picture->pitch * picture->h; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after a few steps, so the byte is taken
        // from higher up.
        bytes[k] = static_cast<Uint8>(seed >> 16);
    }
    SDL_UnlockSurface(picture);
    if (l.flags & SDL_SRCALPHA) {
        // Pixels with their own alpha get a surface value of 255; those without use 100, so that
        // the surface value has a visible effect.
        SDL_SetAlpha(picture, SDL_SRCALPHA, l.a ? 255 : 100);
    } else {
        // Needed explicitly, because SDL turns the flag on by itself when a surface is created
        // with an alpha mask.
        SDL_SetAlpha(picture, 0, 255);
    }
    if (l.flags & SDL_SRCCOLORKEY) {
        Uint32 key = 0;
        // Taking the key from a pixel of the picture makes sure that at least one pixel matches
        // it.
        std::memcpy(&key, bytes, 3); // the first pixel's colour
        SDL_SetColorKey(picture, SDL_SRCCOLORKEY, key);
    }
    return picture;
}

// Each layout read into the upload layout by uploadPixels and by SDL's own conversion
// followed by the flip: both must give the same bytes.
TEST(UploadPixels, EveryLayoutMatchesSdlsConversionFlipped) {
    // Odd widths, so that 3-byte rows carry padding, and one row and one column.
    for (const auto& size : {std::pair<int, int>{5, 3}, {7, 1}, {1, 4}, {64, 33}}) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(testing::Message() << l.name << ", " << size.first << "x" << size.second);
            SDL_Surface* picture = noiseSurface(l, size.first, size.second);
            ASSERT_NE(picture, nullptr);

            // Describes four bytes in the order R, G, B, A for a little-endian machine. The red
            // shift and the loss fields stay 0 from the braces, which is right for full 8-bit
            // channels starting at bit 0.
            SDL_PixelFormat upload{};
            upload.BitsPerPixel = 32;
            upload.BytesPerPixel = 4;
            upload.Rmask = 0xFF;
            upload.Gmask = 0xFF00;
            upload.Bmask = 0xFF0000;
            upload.Amask = 0xFF000000;
            upload.Gshift = 8;
            upload.Bshift = 16;
            upload.Ashift = 24;
            upload.alpha = 255;
            SDL_Surface* converted = SDL_ConvertSurface(picture, &upload, SDL_SWSURFACE);
            SDL_Surface* flipped = flipSurface(converted);
            ASSERT_NE(flipped, nullptr);
            std::vector<Uint8> expected;
            // Copies only w * 4 bytes of each row, because uploadPixels gives rows without gaps
            // while a surface may pad them up to its pitch.
            for (int y = 0; y < flipped->h; ++y) {
                const Uint8* row = static_cast<const Uint8*>(flipped->pixels) + y * flipped->pitch;
                expected.insert(expected.end(), row, row + flipped->w * 4);
            }

            std::vector<Uint8> rgba;
            ASSERT_TRUE(uploadPixels(picture, rgba));
            EXPECT_EQ(rgba, expected);
            SDL_FreeSurface(flipped);
            SDL_FreeSurface(converted);
            SDL_FreeSurface(picture);
        }
    }
}

// The box filter reads each band of rows as the upload reads the whole picture (palette,
// colour key, surface alpha and all): by a factor of 1 it gives the upload's texels (top
// row first), and by 2 or 3 the rounded mean of each block of them, partial blocks at the
// right and bottom edges included.
TEST(BoxReduce, EveryLayoutGivesTheMeanOfTheUploadTexels) {
    for (const Layout& l : kLayouts) {
        for (int factor : {1, 2, 3}) {
            const int w = 7, h = 5;
            SCOPED_TRACE(testing::Message() << l.name << ", factor " << factor);
            SDL_Surface* picture = noiseSurface(l, w, h);
            ASSERT_NE(picture, nullptr);
            std::vector<Uint8> upload; // bottom row first
            ASSERT_TRUE(uploadPixels(picture, upload));
            SDL_Surface* reduced = boxReduce(picture, factor);
            ASSERT_NE(reduced, nullptr);
            // Rounds up so that a partial block still gives a pixel: 7 x 5 becomes 4 x 3 by a
            // factor of 2 and 3 x 2 by a factor of 3.
            ASSERT_EQ(reduced->w, (w + factor - 1) / factor);
            ASSERT_EQ(reduced->h, (h + factor - 1) / factor);
            ASSERT_EQ(reduced->format->BytesPerPixel, 4);
            ASSERT_EQ(reduced->format->Rmask, 0xFFu);
            ASSERT_EQ(reduced->format->Amask, 0xFF000000u);
            int worst = 0;
            for (int oy = 0; oy < reduced->h; ++oy) {
                for (int ox = 0; ox < reduced->w; ++ox) {
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0, count = 0;
                        // The upper bounds clip blocks at the picture's edge. By a factor of 3,
                        // the last output column starts at x = 6 and stops at 7, so it averages
                        // one column instead of three.
                        for (int y = oy * factor; y < std::min(h, (oy + 1) * factor); ++y) {
                            for (int x = ox * factor; x < std::min(w, (ox + 1) * factor); ++x) {
                                // The upload starts with the bottom row while the reduced surface
                                // starts with the top one, so row y is found at h - 1 - y.
                                sum += upload[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c];
                                ++count;
                            }
                        }
                        // Adding half the count rounds halves up: a sum of 10 over 4 texels is (10
                        // + 2) / 4 = 3. Dividing by the real count, not factor squared, keeps edge
                        // blocks from turning dark.
                        const int mean = (sum + count / 2) / count;
                        const int got = static_cast<const Uint8*>(
                            reduced->pixels)[oy * reduced->pitch + ox * 4 + c];
                        worst = std::max(worst, std::abs(got - mean));
                    }
                }
            }
            // No tolerance here, unlike the comparison with GLU: the filter must round exactly as
            // above. Keeping only the largest difference gives one failure per layout and factor.
            EXPECT_EQ(worst, 0);
            SDL_FreeSurface(reduced);
            SDL_FreeSurface(picture);
        }
    }
}

TEST(FlipSurface, FlipTwiceGivesTheOriginalAndOneRowIsACopy) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, 3, 4, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    ASSERT_NE(s, nullptr);
    // Three 4-byte pixels make a 12-byte row without padding, so the 12 pixels can be indexed in
    // one run.
    Uint32* p = static_cast<Uint32*>(s->pixels);
    for (int k = 0; k < 12; ++k)
        p[k] = static_cast<Uint32>(k * 0x01020304);
    SDL_Surface* once = flipSurface(s);
    ASSERT_NE(once, nullptr);
    // Index 9 is the first pixel of the fourth row, 3 * 3.
    EXPECT_EQ(static_cast<Uint32*>(once->pixels)[0], p[9]); // last row first
    SDL_Surface* twice = flipSurface(once);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(std::memcmp(twice->pixels, s->pixels, 12 * 4), 0);
    EXPECT_EQ(twice->format->Amask, s->format->Amask);
    SDL_FreeSurface(twice);
    SDL_FreeSurface(once);

    SDL_Surface* row = SDL_CreateRGBSurface(0, 5, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    for (int k = 0; k < 5; ++k)
        static_cast<Uint32*>(row->pixels)[k] = static_cast<Uint32>(k + 7);
    SDL_Surface* copy = flipSurface(row);
    EXPECT_EQ(std::memcmp(copy->pixels, row->pixels, 5 * 4), 0);
    // With one row there is nothing to swap, but the result must still be a separate surface,
    // since callers free both it and the source.
    EXPECT_NE(copy, row);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(row);
    SDL_FreeSurface(s);
}

} // namespace
