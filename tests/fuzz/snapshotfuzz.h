// Loading a snapshot file of any content, the way the menu does, into a machine of each model,
// and what must hold afterwards: a refused file changed nothing at all; an accepted one wrote
// ram only in the areas its format fills, left the ROMs, the frame and the ULA alone, left page
// tables of the right shape, and saving the machine it gave and reading that back gives it again.
#pragma once

#include <algorithm>
#include <numeric>
#include <optional>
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

// Every byte of ram outside `fills` is as it was: compared a stretch at a time between the areas.
inline void checkwritesinside(const uint8_t* before, const uint8_t* after, std::vector<Area> fills) {
    std::sort(fills.begin(), fills.end(), [](const Area& a, const Area& b) { return a.start < b.start; });
    fills.push_back({0x20000, 0});
    size_t unfilled = 0; // the start of ram not yet known to be filled
    for (const Area& area : fills) {
        if (area.start > unfilled && std::memcmp(before + unfilled, after + unfilled, area.start - unfilled) != 0)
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

// What a format says of a file it accepts, read over the state `before`: the areas of ram it may
// write in the model `before` has, what the state it gives holds, and (once applied) the page
// tables it gives.
struct SnapshotFormat {
    const char* name;
    std::vector<Area> (*fills)(std::span<const uint8_t> file, int model);
    void (*checkstate)(std::span<const uint8_t> file, const MachineState& read, const MachineState& before);
    void (*checkmap)(std::span<const uint8_t> file, const MachineState& before);
};

// Loads the file in each model as the menu does and checks the invariants on the machine.
inline void loadineachmodel(std::span<const uint8_t> file, const SnapshotFormat& format) {
    const uint8_t paging = file.empty() ? 0 : file.back();
    static WholeMachine before;
    for (const int model : {0, 1}) {
        preparemachine(model, paging & 0x1F);
        before.take();
        const MachineState current = capturestate();
        const SnapshotRead read = opensnapshot(format.name, file, current);
        if (!read.state) {
            check(!read.refusal.empty(), "a refusal gives its reason");
            check(before.asitis(), "a refused snapshot changes nothing");
            continue;
        }
        applystate(*read.state);
        check(before.romsasthey(), "the ROMs stay as they are");
        check(FrameState::now() == before.frame, "the frame, the ULA and the tape stay as they are");
        checkmapshape();
        checkwritesinside(before.ram.data(), ram, format.fills(file, model));
        format.checkstate(file, capturestate(), current);
        format.checkmap(file, current);
        checkroundtrip();
    }
}

// The state the machine of preparemachine holds, taken once for each model and paging value.
inline const MachineState& preparedstate(int model, uint8_t paging) {
    static std::array<std::optional<MachineState>, 64> states;
    std::optional<MachineState>& state = states[size_t(model) * 32 + paging];
    if (!state) {
        preparemachine(model, paging);
        state = capturestate();
    }
    return *state;
}

// Reads the file over the state of a model, without a machine: a refusal gives its reason; an
// accepted file gives a whole ram that differs from the state it was read over only in the areas
// it fills, and flip-flops, mode and model in range. Reading a file costs two copies of the whole
// ram, so each input is read once, in the model (bit 5) and paging (bits 0 to 4) of the sum of
// its bytes: any change to a byte, anywhere in a file of any size, moves it to another.
inline void parseinamodel(std::span<const uint8_t> file, const SnapshotFormat& format) {
    const uint8_t sum = std::accumulate(file.begin(), file.end(), uint8_t(0));
    const int model = sum >> 5 & 1;
    const MachineState& before = preparedstate(model, sum & 0x1F);
    const SnapshotRead read = opensnapshot(format.name, file, before);
    if (!read.state) {
        check(!read.refusal.empty(), "a refusal gives its reason");
        return;
    }
    const MachineState& state = *read.state;
    check(state.ram.size() == before.ram.size(), "an accepted snapshot gives the whole ram");
    check(state.spec128 == 0 || state.spec128 == 1, "the model is 48K or 128K");
    check(state.iff1 <= 1 && state.iff2 <= 1 && state.im <= 2, "flip-flops of one bit and a mode the processor has");
    check(!state.spec128 || state.pagemap.has_value(), "a 128K state says its map");
    checkwritesinside(before.ram.data(), state.ram.data(), format.fills(file, model));
    format.checkstate(file, state, before);
}

} // namespace fuzz
