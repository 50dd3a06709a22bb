// sdlinit.h -- starting SDL's video with a few retries.
#ifndef DODGECRATER_UTIL_SDLINIT_H
#define DODGECRATER_UTIL_SDLINIT_H

#include <SDL.h>

// X servers can refuse a connection for a moment (EAGAIN), so the video start is tried
// up to `attempts` times, `pauseMs` apart. Returns SDL_Init's last result: 0 on success.
// SDL's fatal-signal handler is always left out (SDL_INIT_NOPARACHUTE); SIGINT and SIGTERM
// still arrive as quit events.
int initVideoWithRetry(Uint32 flags = SDL_INIT_VIDEO, int attempts = 10, int pauseMs = 100);

#endif
