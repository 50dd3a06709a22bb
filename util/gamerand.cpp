// gamerand.cpp -- the game's generator is all in its header; this checks at compile time
// that it starts as glibc's rand() does without a seed.
#include "util/gamerand.h"

namespace {

constexpr int firstUnseeded() {
    GameRandom g(1);
    return g.next();
}
// rand()'s first value in a program that never called srand().
static_assert(firstUnseeded() == 1804289383, "not glibc's generator");

} // namespace
