// sdlinit.cpp -- SDL_Init retried against a display that refuses now and then.
#include "util/sdlinit.h"

#include <ctime>
#include <string>

int initVideoWithRetry(Uint32 flags, int attempts, int pauseMs) {
    std::string lastError;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (SDL_Init(flags) == 0) {
            // sdl12-compat answers 0 to the start that follows a failed one, with nothing
            // started: only what SDL reports as running counts.
            if (SDL_WasInit(flags) == flags) {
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
