// The OpenSE BASIC ROM booted headless and LOAD "" typed into it, for the tests that load tapes
// through the ROM.
#pragma once

#include <allegro.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "machine_fixture.h"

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
inline void press(std::initializer_list<int> keycodes) {
    for (const int code : keycodes) key[code] = 1;
    runframes(3);
    for (const int code : keycodes) key[code] = 0;
    runframes(8);
}

// Types a line as OpenSE BASIC takes it, keywords letter by letter: lower-case letters, digits,
// spaces, and " and , with SYMBOL SHIFT.
inline void typetext(const std::string& text) {
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') press({KEY_A + (c - 'a')});
        else if (c >= '0' && c <= '9') press({KEY_0 + (c - '0')});
        else if (c == '"') press({KEY_LCONTROL, KEY_P});
        else if (c == ',') press({KEY_LCONTROL, KEY_N});
        else press({KEY_SPACE});
    }
}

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
