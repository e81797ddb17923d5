// Loading a snapshot file of any content, the way the menu does, into a machine of each model,
// and what must hold afterwards: a refused file changed nothing at all; an accepted one wrote
// ram only in the areas its format fills, left the ROMs, the frame and the ULA alone, left page
// tables of the right shape, and saving the machine it gave and reading that back gives it again.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "fuzzmachine.h"
#include "snapshot/snapshot.h"

namespace fuzz {

// A part of ram, by offset.
struct Area {
    size_t start;
    size_t size;
};
constexpr Area allram{0, 0x20000};
constexpr Area flat48{0x4000, 0xC000}; // 0x4000 to 0xFFFF of the 48K model's flat image
inline Area bankarea(int bank) { return {size_t(bank) * slotsize, slotsize}; }

inline uint16_t fileword(std::span<const uint8_t> file, size_t offset) {
    return uint16_t(file[offset] | file[offset + 1] << 8);
}

// A machine that a snapshot could meet: the model, in the 128K model the paging value, ram
// tagged by offset, every register and the frame and ULA state set to something not zero.
inline void preparemachine(int model, uint8_t paging) {
    startmachine();
    spec128 = model;
    mmv = paging;
    rebuildmem();
    memmapwrite(paging);
    static const std::vector<uint8_t> tagged = [] {
        std::vector<uint8_t> bytes(0x20000);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 14) * 31 + 0x5A);
        return bytes;
    }();
    std::copy(tagged.begin(), tagged.end(), ram);
    uint16_t value = 0x1357;
    for (RegPair* pair : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl})
        pair->w = value = uint16_t(value * 5 + 0x0F1D);
    iff1 = 2; // an EI on its way to effect
    iff2 = 1;
    im = 1;
    tempc = 1;
    cycles = -3;
    intreq = 1;
    ins = 123456;
    uladat = 0x15;
    tapestat = 0x40;
    tapeon = 0;
}

inline void checkwritesinside(const WholeMachine& before, std::vector<Area> fills) {
    std::sort(fills.begin(), fills.end(), [](const Area& a, const Area& b) { return a.start < b.start; });
    fills.push_back({0x20000, 0});
    size_t unfilled = 0; // the start of ram not yet known to be filled
    for (const Area& area : fills) {
        if (area.start > unfilled && std::memcmp(before.ram.data() + unfilled, ram + unfilled, area.start - unfilled) != 0)
            broken("an accepted snapshot writes only the areas it fills");
        unfilled = std::max(unfilled, area.start + area.size);
    }
}

// The 48K model has one map; the 128K model's maps keep bank 2 in slot 2, bank 5 or 7 in slot 1,
// a 128K ROM to read and the page nothing reads to write in slot 0.
inline void checkmapshape() {
    checkpagetables();
    check(spec128 == 0 || spec128 == 1, "the model is 48K or 128K");
    if (!spec128) {
        check(readarray[0] == lorom && writearray[0] == ram, "48K map, slot 0");
        for (int slot = 1; slot < 4; ++slot)
            check(readarray[slot] == ram + slot * slotsize && writearray[slot] == readarray[slot], "48K map, flat");
        return;
    }
    check(readarray[0] == rom128 || readarray[0] == rom128 + slotsize, "128K map, ROM 0 or 1 in slot 0");
    check(writearray[0] == romwrites, "128K map, slot 0 writes to a page nothing reads");
    check(readarray[1] == ram + 5 * slotsize || readarray[1] == ram + 7 * slotsize, "128K map, bank 5 or 7 in slot 1");
    check(readarray[2] == ram + 2 * slotsize, "128K map, bank 2 in slot 2");
    for (int slot = 1; slot < 4; ++slot) check(writearray[slot] == readarray[slot], "128K map, RAM slots read and write alike");
}

// The 128K map of a paging value: ROM 0 or 1, bank 5 or 7, bank 2, the paged bank.
inline void checkmapof(uint8_t paging, const char* invariant) {
    check(readarray[0] == rom128 + ((paging & 0x10) ? slotsize : 0) &&
              readarray[1] == ram + ((paging & 0x08) ? 7 : 5) * slotsize &&
              readarray[3] == ram + (paging & 7) * slotsize,
          invariant);
}

// Saving as a Z80 file keeps what a Z80 file can hold: a pending EI as enabled, the interrupt mode
// in two bits, and in the 128K model the map the program runs under as the paging value (which
// differs from mmv after a 48K SNA or a reset).
inline MachineState assaved(MachineState state) {
    state.iff1 = state.iff1 ? 1 : 0;
    state.iff2 &= 1;
    state.im &= 3;
    if (state.spec128)
        state.mmv = state.pagemap.value_or(state.mmv);
    else
        state.pagemap.reset();
    return state;
}

inline void checkroundtrip() {
    const MachineState machine = capturestate();
    const SnapshotRead reread = openz80(writez80(machine), machine);
    check(reread.state.has_value(), "a saved machine is accepted");
    check(assaved(*reread.state) == assaved(machine), "a saved machine reads back the same");
}

// Loads `file` under `name` in each model and checks the invariants. `fills` gives the areas of ram
// the file may write, and `checkformat` what else its format says, both for a file accepted in
// the model that the machine had before.
using Fills = std::function<std::vector<Area>(std::span<const uint8_t> file, int model)>;
using FormatCheck = std::function<void(std::span<const uint8_t> file, const MachineCore& before)>;

inline void loadineachmodel(std::span<const uint8_t> file, const char* name, const Fills& fills,
                            const FormatCheck& checkformat) {
    const uint8_t paging = file.empty() ? 0 : file.back();
    static WholeMachine before;
    for (const int model : {0, 1}) {
        preparemachine(model, paging & 0x1F);
        before.take();
        const SnapshotRead read = opensnapshot(name, file, capturestate());
        if (!read.state) {
            check(!read.refusal.empty(), "a refusal gives its reason");
            check(before.asitis(), "a refused snapshot changes nothing");
            continue;
        }
        applystate(*read.state);
        check(before.romsasthey(), "the ROMs stay as they are");
        check(FrameState::now() == before.frame, "the frame, the ULA and the tape stay as they are");
        checkmapshape();
        checkwritesinside(before, fills(file, model));
        checkformat(file, before);
        checkroundtrip();
    }
}

} // namespace fuzz
