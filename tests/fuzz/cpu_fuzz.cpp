// Runs arbitrary bytes as programs: the input sets the model, the registers, the paging writes
// between frames and the contents of RAM and both ROMs, then a few frames run. The sanitizers
// catch any access outside the buffers; the page tables are checked after every frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "z80.h"

namespace {

constexpr size_t headersize = 32;
constexpr int framesperinput = 3;

bool inside(const uint8_t* entry, const uint8_t* buffer, int size) {
    for (int offset = 0; offset < size; offset += slotsize)
        if (entry == buffer + offset) return true;
    return false;
}

// Every entry points at the start of a 16 KB part of ram, lorom or rom128.
void checkpagetables() {
    for (int slot = 0; slot < 4; ++slot) {
        for (const uint8_t* entry : {readarray[slot], writearray[slot]}) {
            const bool valid = inside(entry, ram, 0x20000) || inside(entry, lorom, 0x4000) ||
                               inside(entry, rom128, 0x8000);
            if (!valid) std::abort();
        }
        if (inside(writearray[slot], lorom, 0x4000) || inside(writearray[slot], rom128, 0x8000))
            std::abort(); // ROM is never written
    }
}

void fill(uint8_t* buffer, size_t size, const uint8_t* data, size_t length) {
    for (size_t offset = 0; offset < size; offset += length)
        std::memcpy(buffer + offset, data, std::min(length, size - offset));
}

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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        makeznptable();
        allocmemory();
        return true;
    }();
    (void)ready;
    if (size <= headersize) return 0;
    spec128 = data[0] & 1;
    rebuildmem();
    const uint8_t* program = data + headersize;
    const size_t length = size - headersize;
    fill(ram, 0x20000, program, length);
    fill(lorom, 0x4000, program, length);
    fill(rom128, 0x8000, program, length);
    setregisters(data);
    for (int frame = 0; frame < framesperinput; ++frame) {
        memmapwrite(data[1 + frame % 2] ^ uint8_t(frame));
        execz80();
        intreq = 1;
        checkpagetables();
    }
    return 0;
}
