// main.cpp -- Dodgecrater: start-up, the frame loop until Escape or a close request,
// shut-down.
#include "game/frame.h"

#include <memory>

int SDL_main(int argc, char** argv) {
    (void)argc; // the command line is not read
    (void)argv;
    // About 1 MB of particles: kept off the stack.
    auto state = std::make_unique<GameState>();
    GameState& s = *state;
    if (!openDisplay(s)) {
        return 1;
    }
    prepareGame(s);
    while (s.continuer) {
        runFrame(s);
    }
    shutDown(s);
    return 0;
}

// SDL 1.2 does not rename main on this platform, so the entry function is called here.
int main(int argc, char** argv) {
    return SDL_main(argc, argv);
}
