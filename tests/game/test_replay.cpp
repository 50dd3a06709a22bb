// The digest a replay checks: every part of the game's state is in it, under its own name,
// so that a replay leaving its recording says what left it.
#include "game/digest.h"
#include "tests/support/gl_test.h"
#include "tests/support/test_game.h"
#include "world/flight.h"
#include "util/gamerand.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

class ReplayDigest : public ::testing::Test {
  protected:
    void SetUp() override {
        testgl::ensureWindow();
        gameSeed(5);
        state = testgl::makeTestGame(clock);
    }

    Uint32 clock = 1000;
    std::unique_ptr<GameState> state;
};

struct Change {
    std::string name;
    std::function<void(GameState&)> make;
    std::string says; // what describeDifference names, the whole of it
};

TEST_F(ReplayDigest, NamesEachPartOfTheStateThatChanged) {
    std::vector<Change> changes = {
        {"the crate moves",
         [](GameState& s) { s.controle->deplacerCube(true, false, false, false, 0.1); },
         "the cube"},
        {"a life lost", [](GameState& s) { s.controle->prendreDegatsCube(false); },
         "lives 2 (recorded 3)"},
        {"the score", [](GameState& s) { s.roquetteZappees = 12; }, "score 12 (recorded 0)"},
        {"the final score", [](GameState& s) { s.roquetteZapEncre = 9; },
         "final score 9 (recorded 0)"},
        {"the pickup flies", [](GameState& s) { s.controle->deplacerVie(); }, "the pickup"},
        // Only its flight ends: the lane it is sent back to is the one it flew in.
        {"the pickup ends its flight",
         [](GameState& s) {
             const double lane = s.controle->getVieY();
             unsigned seed = 0;
             do {
                 gameSeed(++seed);
             } while (flight::drawLane() != lane);
             gameSeed(seed);
             s.controle->retournerVie();
             ASSERT_EQ(s.controle->getVieY(), lane);
         },
         "the pickup"},
        {"a heal burst", [](GameState& s) { (*s.particulesBleu)[499].active(); },
         "the pickup's particles"},
        {"a clock", [](GameState& s) { s.tempsPrecedent4 = 1; }, "the clocks"},
        {"another clock", [](GameState& s) { s.tempsActuel3 = 1; }, "the clocks"},
    };
    for (int j = 0; j < kRocketsInPlay; ++j) {
        const std::string rocket = "rocket " + std::to_string(j);
        changes.push_back({rocket + " passes",
                           [j](GameState& s) {
                               s.controle->activerRoquette(j);
                               s.controle->retournerRoquette(j);
                           },
                           rocket});
        changes.push_back(
            {rocket + "'s burst",
             [j](GameState& s) { (*s.particules)[static_cast<size_t>(j)][0].prendreX(1.0, 2.0); },
             "the particles of rocket " + std::to_string(j)});
    }
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        GameState& s = *state;
        // Only what the changes touch needs to go back: the world and the rules' numbers.
        const Controle world = *s.controle;
        const auto pools = *s.particules;
        const ParticlePool healPool = *s.particulesBleu;
        int* const numbers[] = {&s.roquetteZappees, &s.roquetteZapEncre, &s.tempsActuel3,
                                &s.tempsPrecedent4};
        int kept[4];
        for (int i = 0; i < 4; ++i) {
            kept[i] = *numbers[i];
        }
        const replayfile::Digest before = digestOf(s);
        c.make(s);
        EXPECT_EQ(describeDifference(digestOf(s), before), c.says);
        *s.controle = world;
        *s.particules = pools;
        *s.particulesBleu = healPool;
        for (int i = 0; i < 4; ++i) {
            *numbers[i] = kept[i];
        }
        ASSERT_EQ(describeDifference(digestOf(s), before), "nothing") << "the state went back";
    }
}

} // namespace
