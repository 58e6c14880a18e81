#include "methods/kezrle2.h"

// Not written yet: fails like an id without a codec.
int16_t KezRle2File(int16_t, const char*, const char*) { return 1; }
