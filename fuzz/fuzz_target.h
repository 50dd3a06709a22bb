// fuzz_target.h -- what a fuzz target of the file gates offers its drivers: libFuzzer's entry
// point, and a count that tells a driver whether its inputs get past the gate at all.
#ifndef DODGECRATER_FUZZ_FUZZ_TARGET_H
#define DODGECRATER_FUZZ_FUZZ_TARGET_H

#include <cstddef>
#include <cstdint>

// Tries one input; aborts on a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The target's name, for messages and the file a crashing input is saved to.
const char* fuzzTargetName();

// Inputs so far that went the whole way (decoded, loaded, built) rather than being refused.
long long fuzzTargetAccepted();

#endif
