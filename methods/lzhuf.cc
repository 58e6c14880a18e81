#include "methods/lzhuf.h"

// Not written yet: fails like an id without a codec.
int16_t LzhufFile(int16_t, const char*, const char*) { return 1; }
