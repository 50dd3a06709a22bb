// fuzz_xpm_cursor.h -- the XPM cursor fuzz target, callable from either driver.
#ifndef DODGECRATER_FUZZ_FUZZ_XPM_CURSOR_H
#define DODGECRATER_FUZZ_FUZZ_XPM_CURSOR_H

#include <cstddef>
#include <cstdint>

// Tries one input; aborts on a finding. Returns how many cursors it made (0 to 2), so a
// driver can tell whether its inputs reach the cursor-building code at all.
int fuzzXpmCursorInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
