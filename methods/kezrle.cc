#include "methods/kezrle.h"

// Not written yet: fails like an id without a codec.
int16_t KezRleFile(int16_t, const char*, const char*) { return 1; }
