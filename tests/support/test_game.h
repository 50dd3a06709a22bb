// test_game.h -- the game's state as start-up builds it, in the test's window, with a
// clock the test sets and the pacing switched off.
#ifndef DODGECRATER_TESTS_SUPPORT_TEST_GAME_H
#define DODGECRATER_TESTS_SUPPORT_TEST_GAME_H

#include "game/frame.h"

#include <GL/gl.h>
#include <memory>

namespace testgl {

inline Uint32 readTestClock(void* context) {
    return *static_cast<Uint32*>(context);
}

// Builds the state from the data folder in the working directory; `clock` is read as the
// tick counter for as long as the state lives.
inline std::unique_ptr<GameState> makeTestGame(Uint32& clock) {
    auto state = std::make_unique<GameState>();
    state->ticks = readTestClock;
    state->ticksContext = &clock;
    state->pacing = false;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity(); // a fresh context's projection
    prepareGame(*state);
    return state;
}

} // namespace testgl

#endif
