// gamerand.h -- the one source of random numbers for lanes and particles.
#ifndef DODGECRATER_UTIL_GAMERAND_H
#define DODGECRATER_UTIL_GAMERAND_H

#include <cstdint>
#include <cstdlib>

// The game's formulas are written for a generator from 0 to 32767. glibc's rand() goes
// up to 2^31 - 1, so every random value is taken through this reduction instead.
constexpr int kGameRandMax = 32767;

// A value as rand() gives it (0 .. 2^31 - 1) reduced to 0 .. kGameRandMax, keeping the top
// 15 of its 31 bits.
constexpr int reduceRand(int32_t full) {
    return full >> 16;
}

// A copy of glibc's rand(): after reseed(seed) its values are those of rand() after
// srand(seed), bit for bit. glibc's rand() takes a lock at every call, which cost a replay
// check most of its time (the idle particles draw five values each per frame, a few
// million a minute of play), so the check draws from this copy instead; see
// useOwnGenerator() below. Without a seed it starts as rand() does, from seed 1.
class GameRandom {
  public:
    constexpr explicit GameRandom(unsigned seed) { reseed(seed); }

    constexpr void reseed(unsigned seed) {
        if (seed == 0) {
            seed = 1;
        }
        // state[i] = 16807 * state[i - 1] % (2^31 - 1), kept within 31 bits (Schrage's
        // method), on the signed 32-bit value of the seed as glibc reads it.
        int32_t state[kDegree] = {};
        int32_t word = static_cast<int32_t>(seed);
        state[0] = word;
        for (int i = 1; i < kDegree; ++i) {
            const long hi = word / 127773;
            const long lo = word % 127773;
            word = static_cast<int32_t>(16807 * lo - 2836 * hi);
            if (word < 0) {
                word += 2147483647;
            }
            state[i] = word;
        }
        // glibc adds state[i] into state[i + 3] round its ring; as a row, the 31 words
        // before the first new one start at state[3] and end with state[0..2]. They go
        // where the last words of a batch lie, which refill() moves to the front.
        for (int i = 0; i < kDegree; ++i) {
            m_words[kBatch + i] = static_cast<uint32_t>(state[(i + kSeparation) % kDegree]);
        }
        int warmUp = kWarmUp;
        for (; warmUp >= kBatch; warmUp -= kBatch) {
            refill();
        }
        refill();
        m_next = warmUp;
    }

    // 0 .. 2^31 - 1, as rand() gives it.
    constexpr int32_t next() {
        if (m_next == kBatch) {
            refill();
        }
        return static_cast<int32_t>(m_words[kDegree + m_next++] >> 1);
    }

    // The next N values, each reduced by reduceRand(), into `out`.
    template <int N>
    constexpr void nextReduced(uint16_t (&out)[N]) {
        static_assert(N <= kBatch, "more values than a batch");
        if (m_next + N <= kBatch) {
            const uint32_t* words = m_words + kDegree + m_next;
            for (int i = 0; i < N; ++i) {
                out[i] = static_cast<uint16_t>(reduceRand(static_cast<int32_t>(words[i] >> 1)));
            }
            m_next += N;
            return;
        }
        for (uint16_t& v : out) {
            v = static_cast<uint16_t>(reduceRand(next()));
        }
    }

  private:
    // The generator's words in a row, word[i] = word[i - 31] + word[i - 3] (mod 2^32), each
    // value being a word shifted right once. A batch is made at a time, after the 31 words
    // it needs, with no index wrapping round a ring: a few times cheaper than one by one.
    constexpr void refill() {
        for (int i = 0; i < kDegree; ++i) {
            m_words[i] = m_words[kBatch + i];
        }
        // The three words before each new one ride in registers: a loop that loads its own
        // stores back (as a vectorised one does) waits on the store buffer at every step.
        uint32_t a = m_words[kDegree - 3], b = m_words[kDegree - 2], c = m_words[kDegree - 1];
        for (int i = kDegree; i < kDegree + kBatch; i += 3) {
            a += m_words[i - kDegree];
            b += m_words[i + 1 - kDegree];
            c += m_words[i + 2 - kDegree];
            m_words[i] = a;
            m_words[i + 1] = b;
            m_words[i + 2] = c;
        }
        m_next = 0;
    }

    // glibc's additive feedback generator: degree 31, separation 3, 310 values thrown
    // away after seeding.
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;
    static constexpr int kWarmUp = 10 * kDegree;

    static constexpr int kBatch = 1020;
    static_assert(kSeparation == 3 && kBatch % 3 == 0, "refill() makes three words a step");

    uint32_t m_words[kDegree + kBatch] = {};
    int m_next = kBatch;
};

// The copy a replay check draws from, ready before any code runs.
inline GameRandom gGameRandom{1};

// Where the game's values come from. By default the C library's rand(), seeded with
// srand(): whatever else in the process seeds it or replaces it (a test fixing the lanes,
// a harness's own rand()) then reaches the game. A replay check, where nothing but the
// check seeds, switches to the copy above before anything draws; both give the same
// values in the same order, so a recording checks the same either way.
inline bool gOwnGenerator = false;

// Turns the copy on (or back off, for tests). The copy starts as rand() does in a program
// that never seeded it, so the values drawn before the first seed match too.
inline void useOwnGenerator(bool own) {
    gOwnGenerator = own;
    gGameRandom.reseed(1);
}

inline void gameSeed(unsigned seed) {
    if (gOwnGenerator) {
        gGameRandom.reseed(seed);
    } else {
        std::srand(seed);
    }
}

// The next value as rand() gives it, from whichever generator is in use.
inline int gameRandFull() {
    return gOwnGenerator ? gGameRandom.next() : std::rand();
}

// The next value reduced to 0 .. kGameRandMax.
inline int gameRand() {
    return reduceRand(gameRandFull());
}

// The next N reduced values, in the order gameRand() would give them.
template <int N>
inline void gameRandReduced(uint16_t (&out)[N]) {
    if (gOwnGenerator) {
        gGameRandom.nextReduced(out);
        return;
    }
    for (uint16_t& v : out) {
        v = static_cast<uint16_t>(gameRand());
    }
}

#endif
