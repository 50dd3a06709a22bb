// Fonts that are not outline fonts: a real 1-bit bitmap font from xfonts-base, whose rows
// are padded to a pitch, a damaged bitmap font, and font paths that are not regular files.
#include "tests/support/gl_test.h"
#include "text/polices.h"

#include <chrono>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include FT_FREETYPE_H

namespace {

// 10 x 20 pixels, 1 bit a pixel: each row padded to 4 bytes. Installed by the test script.
const char* const kBitmapFont = "/usr/share/fonts/X11/misc/10x20.pcf.gz";

// FreeType's own 1-bit glyph, read bit by bit at its pitch: 1 where a pixel is set.
struct MonoGlyph {
    int width = 0, rows = 0;
    std::vector<int> bits;
};

MonoGlyph monoGlyph(int ptSize, int ch) {
    MonoGlyph g;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0) {
        return g;
    }
    if (FT_New_Face(lib, kBitmapFont, 0, &face) == 0) {
        FT_Set_Char_Size(face, 0, ptSize * 64, 96, 96);
        if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER) == 0) {
            const FT_Bitmap& b = face->glyph->bitmap;
            g.width = static_cast<int>(b.width);
            g.rows = static_cast<int>(b.rows);
            for (int y = 0; y < g.rows; ++y) {
                for (int x = 0; x < g.width; ++x) {
                    const unsigned char byte = b.buffer[y * b.pitch + x / 8];
                    g.bits.push_back((byte >> (7 - x % 8)) & 1);
                }
            }
            EXPECT_EQ(b.pixel_mode, FT_PIXEL_MODE_MONO);
            EXPECT_GT(b.pitch, (g.width + 7) / 8) << "rows are padded beyond their bits";
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return g;
}

std::vector<unsigned char> readTexture(GLuint name, int& w, int& h) {
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST(BitmapFont, OneBitGlyphsBecomeFullyOnOrOffTexels) {
    testgl::ensureWindow();
    ASSERT_EQ(access(kBitmapFont, R_OK), 0) << "xfonts-base is needed";
    // 15 pt at 96 dpi is the font's own 20 pixels; 37 is the size the game asks for.
    for (int ptSize : {15, 37}) {
        GPFont font(kBitmapFont, ptSize);
        ASSERT_TRUE(font.WereLoadedOk());
        // Construction leaves code 255's texture bound; the 256 names come as one block.
        const GLint last = testgl::boundTexture2D();
        for (int ch : {int('0'), int('8'), int('W'), int('|')}) {
            SCOPED_TRACE(testing::Message() << ptSize << " pt, code " << ch);
            const MonoGlyph g = monoGlyph(ptSize, ch);
            ASSERT_GT(g.width * g.rows, 0);
            int w = 0, h = 0;
            const auto px = readTexture(static_cast<GLuint>(last - 255 + ch), w, h);
            ASSERT_GE(w, g.width);
            ASSERT_GE(h, g.rows);
            int lit = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int on = x < g.width && y < g.rows ? g.bits[size_t(y * g.width + x)] : 0;
                    const unsigned char* t = &px[static_cast<size_t>(y * w + x) * 4];
                    ASSERT_EQ(t[3], on ? 255 : 0) << "texel " << x << "," << y;
                    ASSERT_EQ(t[0], t[3]);
                    lit += on;
                }
            }
            EXPECT_GT(lit, 0);
        }
        EXPECT_GT(font.GetStringPixelWidth("0123"), 0);
    }
}

// A BDF font whose "1" has a size but no BITMAP section: FreeType gives that glyph a 3 x 7
// bitmap with no buffer. Reading it as pixels crashed the game.
const char kGlyphWithoutBitmap[] = R"(STARTFONT 2.1
FONT -test-fixed-medium-r-normal--8-80-75-75-c-40-iso10646-1
SIZE 8 75 75
FONTBOUNDINGBOX 4 8 0 -1
CHARS 2
STARTCHAR one
ENCODING 49
SWIDTH 500 0
DWIDTH 4 0
BBX 3 7 0 0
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

TEST(BitmapFont, AGlyphWithASizeButNoPixelsIsEmptyAndTheOthersKeepTheirInk) {
    std::vector<GlyphImage> glyphs;
    const auto* data = reinterpret_cast<const unsigned char*>(kGlyphWithoutBitmap);
    ASSERT_TRUE(buildGlyphImages(data, sizeof kGlyphWithoutBitmap - 1, 37, glyphs));
    ASSERT_EQ(glyphs.size(), 256u);
    auto ink = [](const GlyphImage& g) {
        int lit = 0;
        for (size_t i = 1; i < g.texels.size(); i += 2) {
            lit += g.texels[i] != 0;
        }
        return lit;
    };
    EXPECT_EQ(ink(glyphs['1']), 0);
    EXPECT_EQ(glyphs['1'].texels.size(),
              2u * static_cast<size_t>(glyphs['1'].texW) * static_cast<size_t>(glyphs['1'].texH));
    EXPECT_GT(ink(glyphs['A']), 0);
}

TEST(FontPaths, PathsThatAreNotRegularFilesLoadNothingAndNeverBlock) {
    testgl::ensureWindow();
    const std::string dir = testgl::tempDir("fontpaths");
    ASSERT_EQ(mkfifo((dir + "/fifo.ttf").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir + "/fifo.ttf").c_str(), (dir + "/link.ttf").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.ttf").c_str(), 0755), 0);
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path :
         {dir + "/fifo.ttf", dir + "/link.ttf", dir + "/folder.ttf", std::string("/dev/zero")}) {
        GPFont font(path.c_str(), 37);
        EXPECT_FALSE(font.WereLoadedOk()) << path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A link to a real font still counts.
    ASSERT_EQ(symlink(kBitmapFont, (dir + "/real.pcf.gz").c_str()), 0);
    GPFont linked((dir + "/real.pcf.gz").c_str(), 15);
    EXPECT_TRUE(linked.WereLoadedOk());
}

} // namespace
