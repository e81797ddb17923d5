// Z80 files of any content loaded into the machine in both models (z80format.h), with the
// checks that need the machine: a refused file changes nothing at all, an accepted one leaves
// the ROMs, the frame and the ULA alone and page tables of the right shape, and saving the
// machine it gave and reading that back gives it again.
#include "z80format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::loadineachmodel({data, size}, z80fuzz::format);
    return 0;
}
