// SNA files of any content through the reader alone, over the state of a model
// (snaformat.h): no machine is built and nothing runs, so that many inputs a second are tried.
#include "snaformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::parseinamodel({data, size}, snafuzz::format);
    return 0;
}
