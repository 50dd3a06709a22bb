// sdlinit.h -- starting SDL's video with a few retries.
#ifndef DODGECRATER_UTIL_SDLINIT_H
#define DODGECRATER_UTIL_SDLINIT_H

#include <SDL.h>

// X servers can refuse a connection for a moment (EAGAIN), so the video start is tried
// up to `attempts` times, `pauseMs` apart. Returns 0 once the subsystems in `flags` run,
// else -1 with SDL_Init's last error.
int initVideoWithRetry(Uint32 flags = SDL_INIT_VIDEO, int attempts = 10, int pauseMs = 100);

#endif
