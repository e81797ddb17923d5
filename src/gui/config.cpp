// The settings kept between runs: "vost.cfg", one raw byte a setting. The first three are model,
// sound and video mode; later settings follow them, so an older, shorter file still reads.
#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>

#include "gui/gui.h"
#include "files/files.h"
#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

ReservedSettings reservedsettings;
int savepower;

namespace {

constexpr const char* configname = "vost.cfg";
// A file much longer than the settings is not a settings file, and is not read.
constexpr size_t largestconfig = 4096;

// The file's layout, in file order: each byte is the low 8 bits of one setting.
int* const settings[] = {
    &spec128, // 0 = 48K, 1 = 128K
    &soundon, // 0 = off, 1 = on
    &vidmode, // 0 to 3: bit 0 double size, bit 1 full screen
    &aychip,   // 0 = off, 1 = the sound chip, on either model
    &kempston, // 0 = off, 1 = the Kempston joystick
    &fastload, // 0 = tapes at real speed, 1 = as fast as the host runs
    &autoplay, // 0 = tapes start by F8 or the menu, 1 = by themselves
    &exactmachine, // 0 = the documented machine, 1 = the real one
    &showborder, // 0 = the picture alone, 1 = with the border
    &scanlines, // 0 = picture lines repeated, 1 = black lines between them from double size up
    &winsize,  // 0 = the size the video mode gives, 1 to 4 = the window size
    &autorecord, // 0 = saves are recorded only into a file chosen, 1 = into a new file by themselves
    &reservedsettings.rewind, // held for a later version, as read
    &reservedsettings.highqualitysound, // held for a later version, as read
    &reservedsettings.stereo, // held for a later version, as read
    &savepower, // 0 = the main loop never waits, 1 = it waits for the timer between frames
};

// Every setting but the video mode, the window size and the bytes held for a later version is a
// switch.
int* const switches[] = {&spec128,  &soundon,      &aychip,     &kempston,  &fastload,  &autoplay,
                         &exactmachine, &showborder, &scanlines, &autorecord, &savepower};

} // namespace

void loadconfig() {
    const FileData file = readfile(configname, largestconfig);
    if (file.status == FileData::unopenable) return; // no file: the settings keep the values they start with
    if (!file.ok()) {
        std::fprintf(stderr, "Cannot read \"%s\": %s\n", configname, file.reason.c_str());
        return;
    }
    // A short file leaves the remaining settings as they are.
    for (size_t i = 0; i < std::min(file.bytes.size(), std::size(settings)); ++i) *settings[i] = file.bytes[i];
    // Any non-zero byte of a switch means on. It is held as 1: the hot keys and the menus flip
    // switches with ^= 1, which would take a 2 to 3 and never turn it off.
    for (int* setting : switches) *setting = *setting != 0;
    if (vidmode > 3) vidmode = 0;
    if (winsize > 4) winsize = 0;
}

void saveconfig() {
    std::array<uint8_t, std::size(settings)> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(*settings[i] & 0xFF);
    const std::string failure = writefile(configname, bytes);
    if (!failure.empty()) std::fprintf(stderr, "Cannot write \"%s\": %s\n", configname, failure.c_str());
}
