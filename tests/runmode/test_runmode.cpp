// mod.txt and the display it selects. Runs alone in its program: it switches the video
// mode of the whole process.
#include "game/main.h"
#include "tests/support/gl_test.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests the two steps from mod.txt to a display: verifieMod() reads the file from the working
// folder, and setMod() opens a window or full screen from that text. Each test works in a
// temporary folder, and the previous one is restored afterwards. One table of contents drives both
// the reading and the display test.
class RunMode : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(oldDir, sizeof oldDir), oldDir);
        ASSERT_EQ(chdir(testgl::tempDir("mod").c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(oldDir), 0); }
    static void write(const std::string& content) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before verifieMod() reads it.
        std::ofstream("mod.txt", std::ios::binary) << content;
    }
    char oldDir[4096];
};

struct ModCase {
    const char* name;
    std::string content;
    bool fullScreen;
};

// Only the exact four bytes "game" select full screen. Explicit lengths keep the NULs: without the
// 5, "game\0" would shrink to "game" and contradict its expected false.
const ModCase kModCases[] = {
    {"game", "game", true},
    {"gameLF", "game\n", false},
    {"gameCRLF", "game\r\n", false},
    {"spaceGame", " game", false},
    {"capitalised", "Game", false},
    {"gamer", "gamer", false},
    {"dev", "dev", false},
    {"devLF", "dev\n", false},
    {"empty", "", false},
    {"binary", std::string("g\0me\xff\x01", 6), false},
    {"gameThenNul", std::string("game\0", 5), false},
};

TEST_F(RunMode, VerifieModReturnsTheWholeFileUnchanged) {
    for (const ModCase& c : kModCases) {
        SCOPED_TRACE(c.name);
        write(c.content);
        EXPECT_EQ(verifieMod(), c.content);
    }
}

TEST_F(RunMode, NoFileAFolderOrAHugeFileNeverSelectFullScreen) {
    EXPECT_EQ(verifieMod(), "") << "no mod.txt";
    ASSERT_EQ(mkdir("mod.txt", 0755), 0);
    EXPECT_EQ(verifieMod(), "") << "a folder named mod.txt";
    // The folder must go before write() can create a file of that name.
    ASSERT_EQ(rmdir("mod.txt"), 0);
    // 10 MB that start with "game": read no further than can matter.
    write("game" + std::string(10 * 1024 * 1024, 'x'));
    const std::string big = verifieMod();
    // A read cut to exactly four bytes would give "game" and select full screen.
    EXPECT_NE(big, "game");
    EXPECT_EQ(big.compare(0, 4, "game"), 0);
    EXPECT_LE(big.size(), 65536u);
}

TEST_F(RunMode, SetModOpensFullScreenOnlyForGame) {
    testgl::ensureWindow();
    for (const ModCase& c : kModCases) {
        SCOPED_TRACE(c.name);
        SDL_Surface* screen = setMod(c.content);
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        EXPECT_EQ(screen->w, c.fullScreen ? 1280 : 640);
        EXPECT_EQ(screen->h, c.fullScreen ? 1024 : 480);
        EXPECT_EQ((screen->flags & SDL_FULLSCREEN) != 0, c.fullScreen);
        EXPECT_NE(screen->flags & SDL_OPENGL, 0u);
        int doubleBuffer = 0;
        SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
        EXPECT_EQ(doubleBuffer, 1);
    }
    setMod("");
}

} // namespace
