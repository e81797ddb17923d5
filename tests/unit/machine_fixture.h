// A headless machine for one test: flag tables, the three buffers cleared, the page tables of
// the chosen model, every register and the frame state at zero. Code is placed with poke and
// run one instruction at a time with step, or a frame at a time with execz80.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace testmachine {

constexpr uint16_t codeaddress = 0x8000; // slot 2: RAM in both models

// Everything an instruction could change besides memory, to show what it left alone.
struct Registers {
    std::array<uint16_t, 13> pairs{};
    int iff1 = 0, iff2 = 0, im = 0, intreq = 0;

    static Registers now() {
        return {{af.w, bc.w, de.w, hl.w, ix.w, iy.w, sp.w, pc.w, ir.w, saf.w, sbc.w, sde.w, shl.w},
                ::iff1, ::iff2, ::im, ::intreq};
    }
    bool operator==(const Registers&) const = default;
};

inline void PrintTo(const Registers& r, std::ostream* out) {
    static const char* const names[] = {"AF", "BC", "DE", "HL", "IX", "IY", "SP",
                                        "PC", "IR", "AF'", "BC'", "DE'", "HL'"};
    for (size_t i = 0; i < r.pairs.size(); ++i) *out << names[i] << '=' << std::hex << r.pairs[i] << ' ';
    *out << std::dec << "iff1=" << r.iff1 << " iff2=" << r.iff2 << " im=" << r.im
         << " intreq=" << r.intreq;
}

// Places bytes where reads see them, ROM included, from address a on (16-bit wrap).
inline void poke(uint16_t a, const std::vector<uint8_t>& bytes) {
    for (const uint8_t b : bytes) {
        readarray[a >> 14][a & (slotsize - 1)] = b;
        a = uint16_t(a + 1);
    }
}

// Runs the instruction at pc with its common step and returns what it charged (the charge
// of an accepted interrupt included). The budget is the last T-state of a line, so that a
// HALT runs one pass and does not make the rest of the line's passes at once.
inline int step() {
    cycles = 1;
    stepz80();
    return 1 - cycles;
}

// Places code at codeaddress and runs its first instruction.
inline int run(const std::vector<uint8_t>& code) {
    poke(codeaddress, code);
    pc.w = codeaddress;
    return step();
}

// Compares a byte or word and shows both in hex when they differ.
inline testing::AssertionResult hexeq(unsigned actual, unsigned expected) {
    if (actual == expected) return testing::AssertionSuccess();
    std::ostringstream text;
    text << std::hex << "0x" << actual << " where 0x" << expected << " was expected";
    return testing::AssertionFailure() << text.str();
}

// The bytes of an instruction as a reader writes them: "DD CB 05 06".
inline std::string bytestext(const std::vector<uint8_t>& bytes) {
    std::ostringstream text;
    text << std::hex << std::uppercase;
    for (const uint8_t b : bytes) text << (b < 0x10 ? "0" : "") << int(b) << ' ';
    return text.str();
}

// Names each case of a parameterized test after the `name` member of its parameter.
struct byname {
    template <class Info>
    std::string operator()(const Info& info) const { return info.param.name; }
};

// Zero state: model `model` (0 = 48K, 1 = 128K), its map, cleared buffers and registers.
inline void startmachine(int model) {
    makeznptable();
    allocmemory();
    std::memset(ram, 0, 0x20000);
    std::memset(lorom, 0, 0x4000);
    std::memset(rom128, 0, 0x8000);
    spec128 = model;
    mmv = 0;
    rebuildmem();
    for (RegPair* r : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl})
        r->w = 0;
    iff1 = iff2 = im = tempc = 0;
    exactmachine = 0;
    frametiming = timing48; // the frame a test's lines and moments count in, until execz80 chooses
    clearlatches();
    cycles = 0;
    curline = 0;
    ins = 0;
    intreq = 0;
    uncharged = 0;
    uladat = 0;
    // The last frame's captures, which the sound of the next frame is made from.
    std::fill(std::begin(border), std::end(border), 0);
    std::fill(std::begin(speakerstat), std::end(speakerstat), 0);
    std::fill(std::begin(tstat), std::end(tstat), 0);
    // Nor does the exact machine's sound or picture start from an earlier test's changes.
    for (BorderRecord* record : {&borderrecord, &speakerrecord}) record->first = uint8_t(record->count = 0);
    startscreenfetch();
    tapestat = 0;
    tapeon = 0;
    aychip = 0;
    resetay();
    // What a test's machine saves is decoded, but never lands in the working folder.
    mic = MicRecorder{};
    autorecord = 0;
}

} // namespace testmachine

// The 48K machine; tests of the 128K model call startmachine(1) themselves.
class Machine : public testing::Test {
protected:
    void SetUp() override { testmachine::startmachine(0); }
};
