// Storage, the page tables of the four 16 KB slots, the 48K and 128K maps and the paging port.
#include <cstdlib>
#include <new>

#include "z80.h"

uint8_t* ram;
uint8_t* lorom;
uint8_t* rom128;
uint8_t* romwrites;
uint8_t* readarray[4];
uint8_t* writearray[4];
int spec128 = 1;
uint8_t mmv;
uint8_t slotkinds[4];
uintptr_t readviews[4];
uintptr_t writeviews[4];
const uint8_t* contentiontable = contentiondelays(0);

namespace {

uint8_t* bank(int n) { return ram + n * slotsize; }
uint8_t* rom128page(int n) { return rom128 + n * slotsize; }

// What each slot is to the exact machine as paged now: on the 48K the slot at 0x4000 is contended
// and holds the screen; on the 128K banks 1, 3, 5 and 7 are contended wherever they are paged,
// and bank 5, or 7 while bit 3 of the paging register says so, is the screen.
void kindslots() {
    if (!spec128) {
        slotkinds[0] = slotkinds[2] = slotkinds[3] = 0;
        slotkinds[1] = slotcontended | slotscreen;
        return;
    }
    const int shown = shownbank();
    slotkinds[0] = 0;
    for (int slot = 1; slot < 4; ++slot) {
        const auto n = int((writearray[slot] - ram) / slotsize);
        slotkinds[slot] = uint8_t(((n & 1) ? slotcontended : 0) | (n == shown ? slotscreen : 0));
    }
}

void markslots() {
    contentiontable = contentiondelays(spec128);
    kindslots();
    viewslots();
}

// The buffers are made of Byte objects, the type the processor accesses them through. Each
// starts on a cache line, which leaves the low bits of every slot's address free for its kinds.
uint8_t* allocate(int size, const char* what) {
    auto* buffer = new (std::align_val_t{64}, std::nothrow) Byte[size]();
    if (!buffer) fatal("Cannot allocate %d bytes for %s\n", size, what);
    return reinterpret_cast<uint8_t*>(buffer);
}

} // namespace

void viewslots() {
    for (int slot = 0; slot < 4; ++slot) {
        const uintptr_t first = uintptr_t(slot) * slotsize;
        readviews[slot] = (reinterpret_cast<uintptr_t>(readarray[slot]) - first) | slotkinds[slot];
        writeviews[slot] = (reinterpret_cast<uintptr_t>(writearray[slot]) - first) | slotkinds[slot];
    }
}

void allocmemory() {
    if (ram) return;
    lorom = allocate(0x4000, "the 48K ROM");
    rom128 = allocate(0x8000, "the 128K ROMs");
    ram = allocate(0x20000, "the RAM");
    romwrites = allocate(slotsize, "the ROM slot's writes");
}

void initz80() {
    std::atexit(dumpram);
    makeznptable();
    allocmemory();
    rebuildmem();
}

void rebuildmem() {
    if (spec128) {
        // Writes to the ROM slot go to a page of their own that nothing reads: every bank,
        // bank 0 included, can be paged into slot 3, so none of them can take the writes.
        readarray[0] = rom128page(0);
        writearray[0] = romwrites;
        readarray[1] = writearray[1] = bank(5);
        readarray[2] = writearray[2] = bank(2);
        readarray[3] = writearray[3] = bank(0);
    } else {
        // One flat 64 KB image; writes to the ROM slot land in RAM that no read reaches.
        readarray[0] = lorom;
        writearray[0] = bank(0);
        for (int slot = 1; slot < 4; ++slot) readarray[slot] = writearray[slot] = bank(slot);
    }
    markslots();
}

void memmapwrite(uint8_t value) {
    if (!spec128 || paginglocked()) return;
    // The exact machine's ULA has fetched the picture up to now from the screen it showed.
    if (exactmachine && ((value ^ mmv) & 0x08)) screenwrite(frametstate());
    mmv = value;
    readarray[3] = writearray[3] = bank(value & 7);
    // The real machine keeps bank 5 at 0x4000: bit 3 only chooses the screen the ULA shows.
    readarray[1] = writearray[1] = bank((value & 0x08) && !exactmachine ? 7 : 5);
    // The write entry of slot 0 stays where it is: ROM is never written.
    readarray[0] = rom128page((value & 0x10) ? 1 : 0);
    markslots();
}
