// ROM loading, reset, the register dump and the RAM image written at exit.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "z80.h"

int exactmachine;

namespace {

// Reads exactly size bytes of a ROM image; anything less ends the program before any frame.
void loadrom(const char* name, uint8_t* target, size_t size) {
    FILE* file = std::fopen(name, "rb");
    size_t got = 0;
    if (file) {
        got = std::fread(target, 1, size, file);
        std::fclose(file);
    }
    if (got != size)
        fatal("VOST needs the ROM image \"%s\" of %zu bytes in the working directory (%s)\n", name,
              size, file ? "the file is too short" : "the file cannot be opened");
}

char flagchar(int bit, char letter) { return (af.lo() & (1 << bit)) ? letter : ' '; }

} // namespace

void fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stdout);
    // No exit handlers: nothing has run, so there is no RAM image to write.
    std::_Exit(EXIT_FAILURE);
}

void loadroms() {
    loadrom("48.rom", lorom, 0x4000);
    loadrom("128.rom", rom128, 0x8000);
}

// The real chip's latches, which only the exact machine uses.
void clearlatches() {
    wz.w = 0;
    qlatch = 0;
    lastkind = Last::plain;
    halted = 0;
}

void resetz80() {
    pc.w = 0;
    iff1 = iff2 = 0;
    clearlatches();
    std::memset(ram, 0, 0x20000);
    resetay(); // the reset line reaches the sound chip too
    // The real 128K's reset clears the paging port, and with it the lock.
    if (exactmachine && spec128) {
        mmv = 0;
        rebuildmem();
    }
}

void dumpregs() {
    std::printf("AF =%04X BC =%04X DE =%04X HL =%04X IX=%04X IY=%04X\n", af.w, bc.w, de.w, hl.w,
                ix.w, iy.w);
    std::printf("AF'=%04X BC'=%04X DE'=%04X HL'=%04X IR=%04X\n", saf.w, sbc.w, sde.w, shl.w, ir.w);
    std::printf("%c%c%c%c%c%c   PC =%04X SP =%04X %" PRIu64 " ins IFF1=%i IFF2=%i\n",
                flagchar(7, 'N'), flagchar(6, 'Z'), flagchar(4, 'H'), flagchar(2, 'V'),
                flagchar(1, 'S'), flagchar(0, 'C'), pc.w, sp.w, ins, iff1, iff2);
}

void dumpram() {
    FILE* file = std::fopen("ram.dmp", "wb");
    if (!file) {
        std::fprintf(stderr, "Cannot create \"ram.dmp\": %s\n", std::strerror(errno));
        return;
    }
    const size_t size = spec128 ? 0x20000 : 0x10000;
    const bool written = std::fwrite(ram, 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) std::fprintf(stderr, "Cannot write \"ram.dmp\": %s\n", std::strerror(errno));
}
