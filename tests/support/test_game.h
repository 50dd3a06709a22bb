// test_game.h -- the game's state as start-up builds it, in the test's window, with a
// clock the test sets and the pacing switched off; and moves that set up a hit or a
// pickup through the world's own calls.
#ifndef DODGECRATER_TESTS_SUPPORT_TEST_GAME_H
#define DODGECRATER_TESTS_SUPPORT_TEST_GAME_H

#include "game/startup.h"
#include "util/gamerand.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace testgl {

inline Uint32 readTestClock(void* context) {
    return *static_cast<Uint32*>(context);
}

// Builds the state from the data folder in the working directory; `clock` is read as the
// tick counter for as long as the state lives. Start-up draws the first rocket's and the
// pickup's lanes after seeding the generator from the wall clock, unless a seed is given:
// with one, the generator is seeded before the particles are built too, so that the same
// seed gives the same game at every run, whatever the process drew before.
inline std::unique_ptr<GameState> makeTestGame(Uint32& clock,
                                               std::optional<unsigned> seed = std::nullopt) {
    auto state = std::make_unique<GameState>();
    state->ticks = readTestClock;
    state->ticksContext = &clock;
    state->pacing = false;
    if (seed) {
        gameSeed(*seed);
        state->seed = *seed;
        state->seedGiven = true;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity(); // a fresh context's projection
    prepareGame(*state);
    return state;
}

// Puts the cube's centre at (x, y) through its own moves, one axis at a time.
inline void moveCubeTo(Controle& c, double x, double y) {
    const double dx = x - c.getCubeX(), dy = y - c.getCubeY();
    if (dx < 0)
        c.deplacerCube(true, false, false, false, -dx);
    if (dx > 0)
        c.deplacerCube(false, true, false, false, dx);
    if (dy < 0)
        c.deplacerCube(false, false, true, false, -dy);
    if (dy > 0)
        c.deplacerCube(false, false, false, true, dy);
    ASSERT_NEAR(c.getCubeX(), x, 1e-9);
    ASSERT_NEAR(c.getCubeY(), y, 1e-9);
}

// Sends rocket j to the start of a pass without counting it, and stands the cube in its
// lane so that the rocket's next move touches it.
inline void aimRocket(Controle& c, int j) {
    c.activerRoquette(j);
    c.retournerRoquette(j);
    c.retourneRoquetteZap(j);
    moveCubeTo(c, -9.0, c.getRoquetteY(j));
}

// Launches the pickup and stands the cube in its lane, ahead of it.
inline void aimPickup(Controle& c) {
    c.activerVie();
    moveCubeTo(c, -9.0, c.getVieY());
}

// Ends the grace period: the frame before ended at `at`.
inline void graceOverAt(GameState& s, int at) {
    s.tempsActuel2 = at;
    s.tempsPrecedent2 = 0;
}

} // namespace testgl

#endif
