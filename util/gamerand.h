// gamerand.h -- the one source of random numbers for lanes and particles.
#ifndef DODGECRATER_UTIL_GAMERAND_H
#define DODGECRATER_UTIL_GAMERAND_H

#include <cstdint>

// The game's formulas are written for a generator from 0 to 32767. glibc's rand() goes
// up to 2^31 - 1, so every random value is taken through this reduction instead.
constexpr int kGameRandMax = 32767;

// The generator's values are glibc's rand() after srand(seed), bit for bit, so that the
// recorded games replay the same. It is the game's own copy of that generator because
// glibc's takes a lock at every call, which cost a replay check most of its time (the
// idle particles draw five values each per frame, a few million a minute of play); and
// nothing else in the process can move it. Without a seed it starts as rand() does, from
// seed 1.
class GameRandom {
  public:
    constexpr explicit GameRandom(unsigned seed) { reseed(seed); }

    constexpr void reseed(unsigned seed) {
        if (seed == 0) {
            seed = 1;
        }
        // state[i] = 16807 * state[i - 1] % (2^31 - 1), kept within 31 bits (Schrage's
        // method), on the signed 32-bit value of the seed as glibc reads it.
        int32_t word = static_cast<int32_t>(seed);
        m_state[0] = word;
        for (int i = 1; i < kDegree; ++i) {
            const long hi = word / 127773;
            const long lo = word % 127773;
            word = static_cast<int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) {
                word += 2147483647;
            }
            m_state[i] = word;
        }
        m_front = kSeparation;
        m_rear = 0;
        for (int i = 0; i < kWarmUp; ++i) {
            next();
        }
    }

    // 0 .. 2^31 - 1, as rand() gives it.
    constexpr int32_t next() {
        const uint32_t value =
            static_cast<uint32_t>(m_state[m_front]) + static_cast<uint32_t>(m_state[m_rear]);
        m_state[m_front] = static_cast<int32_t>(value);
        m_front = m_front + 1 == kDegree ? 0 : m_front + 1;
        m_rear = m_rear + 1 == kDegree ? 0 : m_rear + 1;
        return static_cast<int32_t>(value >> 1);
    }

  private:
    // glibc's additive feedback generator: degree 31, separation 3, 310 values thrown
    // away after seeding.
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    static constexpr int kWarmUp = 10 * kDegree;

    int32_t m_state[kDegree] = {};
    int m_front = kSeparation;
    int m_rear = 0;
};

// The game's one generator, ready before any code runs.
inline GameRandom gGameRandom{1};

inline void gameSeed(unsigned seed) {
    gGameRandom.reseed(seed);
}

// The next value reduced to 0 .. kGameRandMax, keeping the top 15 of its 31 bits.
inline int gameRand() {
    return gGameRandom.next() >> 16;
}

// The next value as rand() gives it.
inline int gameRandFull() {
    return gGameRandom.next();
}

#endif
