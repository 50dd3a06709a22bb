// gamerand.h -- the one source of random numbers for lanes and particles.
#ifndef DODGECRATER_UTIL_GAMERAND_H
#define DODGECRATER_UTIL_GAMERAND_H

// The game's formulas are written for a generator from 0 to 32767. glibc's rand() goes
// up to 2^31 - 1, so every random value is taken through this reduction instead.
constexpr int kGameRandMax = 32767;

// rand() reduced to 0 .. kGameRandMax, keeping its high bits.
int gameRand();

#endif
