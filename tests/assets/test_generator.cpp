// The data generator itself: the same bytes at every run, and the launcher icon it draws.
#include "data_files.h"
#include "tests/assets/decoded.h"
#include "tests/support/gl_test.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace {

namespace fs = std::filesystem;

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the generator into `dir`; true when it succeeded.
bool generate(const std::string& dir) {
    const std::string cmd = shellQuote(DODGECRATER_ASSETS_EXE) + " " + shellQuote(dir) + " " +
                            shellQuote(dir + "/icon.png");
    return std::system(cmd.c_str()) == 0;
}

std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

TEST(Generator, AFreshRunWritesTheBuildsFilesByteForByte) {
    // The build's own run made data/ and the icon; a second run here must give the same
    // bytes. The folder has a space and a quote in its name: paths are passed as they are.
    const std::string root = testgl::tempDir("assets");
    const std::string dir = root + "/it's here";
    ASSERT_TRUE(generate(dir));
    auto fresh = contents(dir);
    const std::string icon = fresh["icon.png"];
    fresh.erase("icon.png");

    std::map<std::string, std::string> built;
    for (const char* name : dodgecrater::kDataFiles) {
        if (fs::path(name).extension() == ".ttf") {
            continue; // the font is copied by the build, not generated
        }
        std::ifstream in(std::string("data/") + name, std::ios::binary);
        ASSERT_TRUE(in) << "data/" << name << " missing from the build";
        built[name] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(fresh.size(), built.size()) << "the generator writes every listed file, no more";
    for (const auto& [name, bytes] : built) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fresh.count(name));
        EXPECT_GT(bytes.size(), 1000u);
        EXPECT_TRUE(bytes == fresh.at(name)) << "differs from the build's copy";
    }
    std::ifstream in(DODGECRATER_ICON_FILE, std::ios::binary);
    EXPECT_TRUE(icon ==
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
        << "the icon differs from the build's copy";
    fs::remove_all(root);
}

TEST(Generator, FailsWithoutAnOutputFolder) {
    const std::string dir = testgl::tempDir("assets-c");
    // A plain file where the folder should be.
    const std::string blocked = dir + "/file";
    std::ofstream(blocked) << "x";
    EXPECT_NE(std::system(
                  (shellQuote(DODGECRATER_ASSETS_EXE) + " " + shellQuote(blocked) + " 2>/dev/null")
                      .c_str()),
              0);
    EXPECT_NE(std::system((shellQuote(DODGECRATER_ASSETS_EXE) + " 2>/dev/null").c_str()), 0);
    fs::remove_all(dir);
}

TEST(LauncherIcon, IsACrateOnATransparentBackground) {
    const assets_test::Picture p = assets_test::decode(DODGECRATER_ICON_FILE);
    ASSERT_EQ(p.width, 128);
    ASSERT_EQ(p.height, 128);
    // Corners clear, the middle solid and wooden (red above green above blue).
    for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}})
        EXPECT_EQ(p.at(x, y)[3], 0) << x << ", " << y;
    const std::uint8_t* mid = p.at(64, 64);
    EXPECT_EQ(mid[3], 255);
    EXPECT_GT(mid[0], mid[1]);
    EXPECT_GT(mid[1], mid[2]);
    // Soft outline: some pixels are partly covered.
    int partial = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4)
        partial += p.rgba[i] > 0 && p.rgba[i] < 255;
    EXPECT_GT(partial, 50);
}

} // namespace
