// sdlinit.cpp -- SDL_Init retried against a display that refuses for a moment.
#include "util/sdlinit.h"

#include <ctime>

int initVideoWithRetry(Uint32 flags, int attempts, int pauseMs) {
    int result = -1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        result = SDL_Init(flags);
        if (result == 0) {
            return 0;
        }
        SDL_Quit();
        // SDL_Delay needs SDL's timer, which SDL_Quit just shut down.
        timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return result;
}
