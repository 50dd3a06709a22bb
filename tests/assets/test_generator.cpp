// The data generator itself: the same bytes at every run, and the launcher icon it draws.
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

TEST(Generator, TwoRunsWriteIdenticalFiles) {
    // The second folder has a space and a quote in its name: paths are passed as they are.
    const std::string first = testgl::tempDir("assets-a");
    const std::string second = testgl::tempDir("assets-b") + "/it's here";
    ASSERT_TRUE(generate(first));
    ASSERT_TRUE(generate(second));
    const auto a = contents(first), b = contents(second);
    EXPECT_EQ(a.size(), 18u) << "15 images, 2 sounds and the icon";
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(b.count(name));
        EXPECT_GT(bytes.size(), 1000u);
        EXPECT_TRUE(bytes == b.at(name)) << "differs between runs";
    }
    fs::remove_all(first);
    fs::remove_all(fs::path(second).parent_path());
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
