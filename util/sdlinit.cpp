// sdlinit.cpp -- SDL_Init retried against a display that refuses for a moment.
#include "util/sdlinit.h"

#include <ctime>
#include <string>

int initVideoWithRetry(Uint32 flags, int attempts, int pauseMs) {
    std::string lastError;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // No parachute: SDL's handler for fatal signals shuts SDL down from inside the
        // handler, which deadlocks when the signal came in an X or GL call and leaves a
        // frozen window. Without it a crash ends the process at once.
        if (SDL_Init(flags | SDL_INIT_NOPARACHUTE) == 0) {
            // sdl12-compat answers 0 to the start that follows a failed one, with nothing
            // started: only what SDL reports as running counts.
            const Uint32 wanted = flags & ~static_cast<Uint32>(SDL_INIT_NOPARACHUTE);
            if (SDL_WasInit(wanted) == wanted) {
                return 0;
            }
        } else {
            lastError = SDL_GetError();
        }
        SDL_Quit();
        // SDL_Delay needs SDL's timer, which SDL_Quit just shut down.
        timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    SDL_SetError("%s", lastError.c_str());
    return -1;
}
