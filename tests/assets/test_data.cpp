// The default data set after a build: every file the game opens is there and is what
// the game expects of it.
#include "tests/assets/decoded.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

namespace {

struct ImageFile {
    const char* path;
    int size; // square, in pixels
};

// Every image the game loads; floor, walls, crate and the sky get more pixels than the
// small rocket pieces and particles.
const ImageFile kImages[] = {
    {"data/metal091.jpg", 256},      {"data/wall.jpg", 256},
    {"data/crate03.jpg", 256},       {"data/flammes.jpg", 128},
    {"data/flammes2.jpg", 128},      {"data/rocket_top.jpg", 128},
    {"data/rocket_middle.jpg", 128}, {"data/rocket_bottom.jpg", 128},
    {"data/rocket_motor.jpg", 128},  {"data/islands_south.jpg", 512},
    {"data/islands_north.jpg", 512}, {"data/islands_down.jpg", 512},
    {"data/islands_up.jpg", 512},    {"data/islands_west.jpg", 512},
    {"data/islands_east.jpg", 512},
};

class ImageFiles : public ::testing::TestWithParam<ImageFile> {};

TEST_P(ImageFiles, DecodesToItsSize) {
    const assets_test::Picture p = assets_test::decode(GetParam().path);
    ASSERT_GT(p.width, 0) << GetParam().path << " is missing or does not decode";
    EXPECT_EQ(p.width, GetParam().size);
    EXPECT_EQ(p.height, GetParam().size);
    // Not a blank picture: the channels vary across it.
    int lo = 255, hi = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        lo = std::min<int>(lo, p.rgba[i + 1]);
        hi = std::max<int>(hi, p.rgba[i + 1]);
    }
    EXPECT_GT(hi - lo, 20) << GetParam().path << " is nearly uniform";
}

INSTANTIATE_TEST_SUITE_P(GameImages, ImageFiles, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageFile>& info) {
                             std::string name = info.param.path + 5; // after "data/"
                             return name.substr(0, name.find('.'));
                         });

TEST(FontFile, IsDejaVuSansBoldAndRendersDigits) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, "data/font.ttf", 0, &face), 0) << "data/font.ttf missing";
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    EXPECT_STREQ(face->style_name, "Bold");
    // The score is digits: each has a glyph with ink.
    FT_Set_Char_Size(face, 16 * 64, 16 * 64, 96, 96);
    for (char c = '0'; c <= '9'; ++c) {
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER), 0);
        EXPECT_GT(face->glyph->bitmap.width * face->glyph->bitmap.rows, 0u) << c;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace
