// Any content as a tape file through the deck's readers alone, with their own checks
// (tapedeckfuzz.h): no machine is built and no frame runs, so that many inputs a second are tried.
#include "tapedeckfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tapefuzz::readandcheck(data, size);
    return 0;
}
