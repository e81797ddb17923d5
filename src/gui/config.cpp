// The settings kept between runs: "vost.cfg", three raw bytes.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gui/gui.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace {

constexpr const char* configname = "vost.cfg";

// The file's layout, in file order: each byte is the low 8 bits of one setting.
int* const settings[] = {
    &spec128, // 0 = 48K, 1 = 128K
    &soundon, // 0 = off, 1 = on
    &vidmode, // 0 to 3: bit 0 double size, bit 1 full screen
};

} // namespace

void loadconfig() {
    FILE* file = std::fopen(configname, "rb");
    if (!file) return; // no file: the settings keep the values they start with
    for (int* setting : settings) {
        const int byte = std::fgetc(file);
        if (byte == EOF) break; // a short file leaves the remaining settings as they are
        *setting = byte;
    }
    std::fclose(file);
    // Any non-zero model or sound byte means 128K or sound on. Both are held as 1: the hot key
    // and the menu flip them with ^= 1, which would take a 2 to 3 and never turn it off.
    spec128 = spec128 != 0;
    soundon = soundon != 0;
    if (vidmode > 3) vidmode = 0;
}

void saveconfig() {
    FILE* file = std::fopen(configname, "wb");
    bool written = file != nullptr;
    for (int* setting : settings)
        written = written && std::fputc(*setting & 0xFF, file) != EOF;
    if (file && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "Cannot write \"%s\": %s\n", configname, std::strerror(errno));
}
