// fuzz_replay.h -- the replay file fuzz target, callable from either driver.
#ifndef DODGECRATER_FUZZ_FUZZ_REPLAY_H
#define DODGECRATER_FUZZ_FUZZ_REPLAY_H

#include <cstddef>
#include <cstdint>

// Tries one input; aborts on a finding. Returns 1 when the reader accepted it, so that a
// driver can tell whether its inputs get past the checks at all.
int fuzzReplayInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
