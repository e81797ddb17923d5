// Runs arbitrary bytes as programs: the input sets the model (and the machine, documented or
// exact), the registers, a paging write before the frame and one after it, and the contents of
// RAM and both ROMs, then a frame runs (a frame is most of an input's time: one keeps the target
// at a thousand inputs a second). The sanitizers catch any access outside the buffers; the page
// tables are checked after the frame and after the paging write that follows it (a lock the
// program set holds), and the ROMs must come out as they went in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzmachine.h"

namespace {

constexpr size_t headersize = 32;

uint16_t word(const uint8_t* data, int index) { return uint16_t(data[index] | data[index + 1] << 8); }

void setregisters(const uint8_t* data) {
    RegPair* pairs[] = {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl};
    int index = 2;
    for (RegPair* pair : pairs) {
        pair->w = word(data, index);
        index += 2;
    }
    im = data[28] < 0xF0 ? data[28] % 3 : data[28]; // mostly 0 to 2, now and then a wild value
    iff1 = data[29] & 3;
    iff2 = data[29] >> 2 & 1;
    intreq = data[29] >> 3 & 1;
    exactmachine = data[29] >> 4 & 1; // the real chip's machine too
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::startmachine();
    if (size <= headersize) return 0;
    spec128 = data[0] & 1;
    rebuildmem();
    const uint8_t* program = data + headersize;
    const size_t length = size - headersize;
    fuzz::repeat(ram, 0x20000, program, length);
    fuzz::repeat(lorom, 0x4000, program, length);
    fuzz::repeat(rom128, 0x8000, program, length);
    fuzz::resetframe();
    setregisters(data); // intreq among them
    memmapwrite(data[1]);
    execz80();
    fuzz::checkpagetables();
    memmapwrite(data[2]);
    fuzz::checkpagetables();
    fuzz::check(fuzz::repeats(lorom, 0x4000, program, length) && fuzz::repeats(rom128, 0x8000, program, length),
                "the ROMs are never written");
    return 0;
}
