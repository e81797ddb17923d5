// The OpenSE BASIC ROM booted headless and LOAD "" typed into it, for the tests that load tapes
// through the ROM.
#pragma once

#include <allegro.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "../../tools/basictyping.h"

namespace testmachine {

constexpr const char* openserom = "/usr/share/spectrum-roms/opense.rom";
constexpr const char* openseromzero = "/usr/share/spectrum-roms/opense-stub.rom";

inline std::vector<uint8_t> readbytes(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Frames as the main loop runs them, each followed by the frame interrupt.
inline void runframes(int frames) {
    for (int i = 0; i < frames; ++i) {
        execz80();
        intreq = 1;
    }
}

// Holds keys for a few frames and lets go long enough that the ROM takes the next press of
// the same key as a new one.
inline void press(const std::vector<int>& keycodes) {
    for (const int code : keycodes) key[code] = 1;
    runframes(3);
    for (const int code : keycodes) key[code] = 0;
    runframes(8);
}

inline void typetext(const std::string& text) { typeinto(text, [](const std::vector<int>& keys) { press(keys); }); }

// A line typed and entered.
inline void typeline(const std::string& text) {
    typetext(text);
    press({KEY_ENTER});
}

inline void typeload() { typeline("load \"\""); }

// The OpenSE BASIC ROM in the model's ROM space, reset; the 128K model starts from its ROM 0.
inline void bootopense(int model) {
    const std::vector<uint8_t> basic = readbytes(openserom);
    const std::vector<uint8_t> romzero = readbytes(openseromzero);
    ASSERT_EQ(basic.size(), 0x4000u) << openserom << " (package opense-basic)";
    ASSERT_EQ(romzero.size(), 0x4000u) << openseromzero;
    startmachine(model);
    std::copy(basic.begin(), basic.end(), lorom);
    std::copy(romzero.begin(), romzero.end(), rom128);
    std::copy(basic.begin(), basic.end(), rom128 + 0x4000);
    resetz80();
    runframes(150);
}

} // namespace testmachine
