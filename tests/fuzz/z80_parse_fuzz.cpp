// Z80 files of any content through the reader alone, over the state of a model
// (z80format.h): no machine is built and nothing runs, so that many inputs a second are tried.
#include "z80format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::parseinamodel({data, size}, z80fuzz::format);
    return 0;
}
