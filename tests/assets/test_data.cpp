// The default data set after a build: every file the game opens is there and is what
// the game expects of it.
#include "data_files.h"
#include "tests/assets/decoded.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The length test must come first: with a tail longer than s, the subtraction would wrap around
// and compare would throw for a position past the end.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Floor, walls and crate get 256 pixels a side, the sky 512 (a face spans a good part
// of the window), the small rocket pieces and flames 128.
int expectedSize(const std::string& name) {
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // "islands_up.jpg" gives 512.
    if (name.rfind("islands_", 0) == 0) {
        return 512;
    }
    if (name.rfind("rocket_", 0) == 0 || name.rfind("flammes", 0) == 0) {
        return 128;
    }
    return 256;
}

// Supplies the parameters for ImageFiles, so it runs when the tests are registered, before any
// test body. Names keep their order in kDataFiles and have no "data/" in front; the test adds it.
std::vector<std::string> listedImages() {
    std::vector<std::string> images;
    for (const char* name : dodgecrater::kDataFiles) {
        if (endsWith(name, ".jpg")) {
            images.push_back(name);
        }
    }
    return images;
}

class ImageFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(ImageFiles, DecodesToItsSize) {
    const std::string path = "data/" + GetParam();
    const assets_test::Picture p = assets_test::decode(path);
    // A failed decode leaves width at 0 and no pixels, so the test stops here rather than measure
    // an empty picture.
    ASSERT_GT(p.width, 0) << path << " is missing or does not decode";
    EXPECT_EQ(p.width, expectedSize(GetParam()));
    EXPECT_EQ(p.height, expectedSize(GetParam()));
    // Not a blank picture: the channels vary across it.
    int lo = 255, hi = 0;
    // Steps one RGBA pixel at a time and reads byte i + 1, the green one. Green running from 90 to
    // 111 differs by 21 and passes; 90 to 110 does not.
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        lo = std::min<int>(lo, p.rgba[i + 1]);
        hi = std::max<int>(hi, p.rgba[i + 1]);
    }
    EXPECT_GT(hi - lo, 20) << path << " is nearly uniform";
}

INSTANTIATE_TEST_SUITE_P(GameImages, ImageFiles, ::testing::ValuesIn(listedImages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may not contain a dot, so "wall.jpg" becomes "wall".
                             // What is left must be unique among the listed images.
                             return info.param.substr(0, info.param.find('.'));
                         });

// Every "data/..." name in the game's sources, by file.
std::map<std::string, std::string> dataPathsInSources() {
    std::map<std::string, std::string> found;
    const std::regex literal("\"data/([^\"]+)\"");
    for (const char* folder : {"game", "world", "effects", "text", "util", "sound"}) {
        // Throws if one of the folders does not exist, which fails the calling test.
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(DODGECRATER_SOURCE_DIR) / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") {
                continue;
            }
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            // The matches point into text, so it must outlive the loop.
            for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m) {
                // Group 1 is the name without "data/". A name found in several files keeps the
                // last one visited, which serves only the failure message.
                found[(*m)[1]] = entry.path().lexically_relative(DODGECRATER_SOURCE_DIR).string();
            }
        }
    }
    return found;
}

TEST(DataList, HoldsExactlyTheFilesTheGameOpensAndTheBuildMadeThem) {
    const auto opened = dataPathsInSources();
    // Without this stop, a scan that found nothing would report every listed file as unopened.
    ASSERT_GT(opened.size(), 10u) << "the game's sources were not found under "
                                  << DODGECRATER_SOURCE_DIR;
    std::set<std::string> listed(std::begin(dodgecrater::kDataFiles),
                                 std::end(dodgecrater::kDataFiles));
    for (const auto& [name, file] : opened) {
        EXPECT_TRUE(listed.count(name))
            << file << " opens data/" << name << ", which the data list lacks";
    }
    for (const std::string& name : listed) {
        EXPECT_TRUE(opened.count(name)) << "data/" << name << " is listed but nothing opens it";
        EXPECT_TRUE(fs::is_regular_file("data/" + name)) << "the build did not make data/" << name;
    }
}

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
    // The face goes before the library, since closing the library also frees the faces still open
    // in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace
