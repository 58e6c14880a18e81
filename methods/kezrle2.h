// KezRLE-2 (method 3) codec.
#pragma once

#include <cstdint>

// Compresses (direction non-zero) or expands (direction 0) file `src` into file
// `dst`. Returns 0 on success, 1 on failure.
int16_t KezRle2File(int16_t direction, const char* src, const char* dst);
