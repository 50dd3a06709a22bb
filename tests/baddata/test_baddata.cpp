// Damaged data: each file of the data folder in turn missing, and each kind of damage
// (empty, cut in half, random bytes, absurd sizes in the header) once per type of file.
// The game must start, take a hit and a pickup, play on and shut down, drawing
// untextured, printing nothing or staying silent where a file cannot be used. Runs in a
// small window of its own: the pictures are not what is tested here, and small frames
// keep the table quick.
#include "data_files.h"
#include "game/frame.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"
#include "util/gamerand.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Damage { Missing, Empty, Truncated, Random, AbsurdSize };

const char* damageName(Damage d) {
    switch (d) {
    case Damage::Missing:
        return "missing";
    case Damage::Empty:
        return "empty";
    case Damage::Truncated:
        return "truncated";
    case Damage::Random:
        return "random";
    case Damage::AbsurdSize:
        return "absurd";
    }
    return "?";
}

std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool endsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A JPEG whose frame header claims 30000 x 30000 pixels (4 x 65500 for the rocket
// pieces, whose names start with "r"), a WAV whose data chunk claims 2 GB: headers that
// promise far more than the file holds.
bool makeAbsurd(const std::string& name, std::vector<char>& bytes) {
    auto u8 = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (endsWith(name, ".jpg")) {
        size_t i = 2;
        while (i + 9 < bytes.size() && u8(i) == 0xFF) {
            const unsigned marker = u8(i + 1);
            const size_t length = u8(i + 2) * 256u + u8(i + 3);
            if (marker >= 0xC0 && marker <= 0xC2) {
                const unsigned h = name[0] == 'r' ? 65500 : 30000;
                const unsigned w = name[0] == 'r' ? 4 : 30000;
                bytes[i + 5] = static_cast<char>(h >> 8);
                bytes[i + 6] = static_cast<char>(h & 0xFF);
                bytes[i + 7] = static_cast<char>(w >> 8);
                bytes[i + 8] = static_cast<char>(w & 0xFF);
                return true;
            }
            i += 2 + length;
        }
        return false;
    }
    if (endsWith(name, ".wav")) {
        for (size_t i = 12; i + 8 <= bytes.size(); ++i) {
            if (std::string(&bytes[i], 4) == "data") {
                bytes[i + 4] = bytes[i + 5] = bytes[i + 6] = static_cast<char>(0xFF);
                bytes[i + 7] = 0x7F;
                return true;
            }
        }
    }
    return false;
}

struct Case {
    std::string file;
    Damage damage;
};

class BadData : public ::testing::TestWithParam<Case> {};

TEST_P(BadData, GameStartsPlaysAndQuits) {
    testgl::ensureWindow(160, 120);
    const Case& c = GetParam();
    char oldDir[4096];
    ASSERT_EQ(getcwd(oldDir, sizeof oldDir), oldDir);
    const std::string source = std::string(oldDir) + "/data/";
    ASSERT_EQ(access((source + c.file).c_str(), R_OK), 0) << "the build's data set is needed";

    // A data folder of links to the real files, with the one file damaged.
    const std::string dir = testgl::tempDir("baddata");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("data", 0755), 0);
    for (const char* f : dodgecrater::kDataFiles) {
        if (c.file != f) {
            ASSERT_EQ(symlink((source + f).c_str(), (std::string("data/") + f).c_str()), 0);
        }
    }
    std::vector<char> bytes = readFile(source + c.file);
    const std::string target = "data/" + c.file;
    switch (c.damage) {
    case Damage::Missing:
        break;
    case Damage::Empty:
        writeFile(target, {});
        break;
    case Damage::Truncated:
        bytes.resize(bytes.size() / 2);
        writeFile(target, bytes);
        break;
    case Damage::Random: {
        std::mt19937 noise(static_cast<unsigned>(bytes.size()));
        for (char& b : bytes) {
            b = static_cast<char>(noise());
        }
        writeFile(target, bytes);
        break;
    }
    case Damage::AbsurdSize:
        ASSERT_TRUE(makeAbsurd(c.file, bytes));
        writeFile(target, bytes);
        break;
    }

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const bool sound = FSOUND_Init(44100, 32, 0);
    Uint32 clock = 5000;
    auto state = testgl::makeTestGame(clock);
    gameSeed(20261215u); // start-up seeds from the time: the same lanes at every run
    GameState& s = *state;
    Controle& world = *s.controle;
    auto frames = [&](int n, const std::function<bool()>& until) {
        for (int f = 0; f < n && !until(); ++f) {
            clock += 16;
            runFrame(s);
        }
    };

    // A hit (the explosion sound, or its null handle) and then a pickup (the heal sound),
    // forced the way the rules tests force them, then some ordinary play. First the
    // pickup and rocket 0, both in flight since start-up, are put out of the way.
    world.retournerVie();
    for (int i = 0; i < 30; ++i) {
        world.deplacerRoquette(0);
    }
    testgl::graceOverAt(s, 5000);
    testgl::aimRocket(world, 3);
    frames(20, [&] { return world.getCubeLife() < 3; });
    EXPECT_EQ(world.getCubeLife(), 2.0) << "the forced hit did not happen";
    for (int i = 0; i < 30; ++i) {
        world.deplacerRoquette(3); // back in flight from the start, and out of the way
    }
    testgl::aimPickup(world);
    frames(20, [&] { return world.getCubeLife() == 3; });
    EXPECT_EQ(world.getCubeLife(), 3.0) << "the forced pickup did not happen";
    frames(30, [] { return false; });

    // What could not be read is left out, as the game's rules say; everything else loads.
    const bool unreadable = c.damage != Damage::Truncated && c.damage != Damage::AbsurdSize;
    auto expectLoaded = [&](const char* file, bool loaded) {
        const bool damaged = c.file == file;
        if (damaged && !unreadable) {
            return; // half a JPEG or a tall one may still decode
        }
        EXPECT_EQ(loaded, !damaged) << file;
    };
    expectLoaded("metal091.jpg", s.textureMetal != 0);
    expectLoaded("wall.jpg", s.textureCarreaux != 0);
    expectLoaded("flammes.jpg", s.textureFeu != 0);
    expectLoaded("flammes2.jpg", s.textureFeu2 != 0);
    expectLoaded("font.ttf", s.iFont->WereLoadedOk());
    ASSERT_TRUE(sound) << "the dummy audio driver always opens";
    expectLoaded("Boom.wav", s.explosion != nullptr);
    expectLoaded("Heal.wav", s.heal != nullptr);
    EXPECT_EQ(s.continuer, 1);

    // Shut-down, less the SDL_Quit that would close this program's shared window.
    s.iFont.reset();
    FSOUND_Sample_Free(s.explosion);
    FSOUND_Sample_Free(s.heal);
    FSOUND_Close();
    s.controle.reset();
    ASSERT_EQ(chdir(oldDir), 0);
}

// Every file missing; each kind of damage once per type of file, on files the game uses
// in different places (the floor, a rocket piece, the sky; each sound). Decoders are
// chosen by type, so one file of a type stands for the others.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const char* f : dodgecrater::kDataFiles) {
        cases.push_back({f, Damage::Missing});
    }
    const Case damaged[] = {
        {"metal091.jpg", Damage::Empty},
        {"rocket_top.jpg", Damage::Truncated},
        {"islands_up.jpg", Damage::Random},
        {"wall.jpg", Damage::AbsurdSize},
        {"rocket_motor.jpg", Damage::AbsurdSize},
        {"font.ttf", Damage::Empty},
        {"font.ttf", Damage::Truncated},
        {"font.ttf", Damage::Random},
        {"Boom.wav", Damage::Empty},
        {"Heal.wav", Damage::Truncated},
        {"Boom.wav", Damage::Random},
        {"Heal.wav", Damage::AbsurdSize},
    };
    cases.insert(cases.end(), std::begin(damaged), std::end(damaged));
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.file + "_" + damageName(info.param.damage);
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(EveryFile, BadData, ::testing::ValuesIn(allCases()), caseName);

} // namespace
