// The settings kept between runs: "vost.cfg", one raw byte a setting. The first three are model,
// sound and video mode; later settings follow them, so an older, shorter file still reads.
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
    &aychip,   // 0 = off, 1 = the 128K sound chip
    &kempston, // 0 = off, 1 = the Kempston joystick
    &fastload, // 0 = tapes at real speed, 1 = as fast as the host runs
    &autoplay, // 0 = tapes start by F8 or the menu, 1 = by themselves
};

// Every setting but the video mode is a switch.
int* const switches[] = {&spec128, &soundon, &aychip, &kempston, &fastload, &autoplay};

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
    // Any non-zero byte of a switch means on. It is held as 1: the hot keys and the menus flip
    // switches with ^= 1, which would take a 2 to 3 and never turn it off.
    for (int* setting : switches) *setting = *setting != 0;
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
