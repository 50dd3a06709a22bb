/* slowclock.c -- preloaded into the game to run SDL's millisecond clock at half speed from
 * its first reading, and its sleeps at double length, as a player slowing the whole game
 * down to dodge better would (a clock slowed alone shows in the recording itself: the
 * game's sleeps would outlast its clock). Nothing else is touched: the network and the
 * wall clock keep real time, and only the server's own clock can tell. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>

uint32_t SDL_GetTicks(void) {
    static uint32_t (*real)(void);
    static uint32_t start;
    static int started;
    if (!real) {
        real = (uint32_t(*)(void))dlsym(RTLD_NEXT, "SDL_GetTicks");
    }
    const uint32_t now = real();
    if (!started) {
        start = now;
        started = 1;
    }
    return start + (now - start) / 2;
}

void SDL_Delay(uint32_t ms) {
    static void (*real)(uint32_t);
    if (!real) {
        real = (void (*)(uint32_t))dlsym(RTLD_NEXT, "SDL_Delay");
    }
    real(ms * 2);
}
