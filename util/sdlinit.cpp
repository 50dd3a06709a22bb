// sdlinit.cpp -- SDL_Init retried against a display that refuses for a moment.
#include "util/sdlinit.h"

#include <ctime>

int initVideoWithRetry(Uint32 flags, int attempts, int pauseMs) {
    int result = -1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // No parachute: SDL's handler for fatal signals shuts SDL down from inside the
        // handler, which deadlocks when the signal came in an X or GL call and leaves a
        // frozen window. Without it a crash ends the process at once.
        result = SDL_Init(flags | SDL_INIT_NOPARACHUTE);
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
