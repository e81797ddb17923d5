// What an SNA file gives (snapshotfuzz.h), for the target that parses SNA files and the one that
// loads them into the machine. A 48K file keeps the model and fills 0x4000 to 0xFFFF, or banks 5,
// 2 and 0 behind ROM 1 in the 128K model, and clears the two stack bytes that held pc, which in
// slot 0 reach the slot's write entry; a 128K file fills every bank and gives the 128K model with
// the map of its paging byte.
#pragma once

#include "snapshotfuzz.h"

namespace snafuzz {

using fuzz::check;

constexpr size_t size48 = 49179;
constexpr size_t stackoffset = 23;
constexpr size_t pagingoffset = 49181;
constexpr uint8_t banked48paging = 0x10; // ROM 1, banks 5, 2 and 0

inline std::vector<fuzz::Area> fills(std::span<const uint8_t> file, int model) {
    if (file.size() != size48) return {fuzz::allram};
    if (model) return {fuzz::bankarea(5), fuzz::bankarea(2), fuzz::bankarea(0)};
    std::vector<fuzz::Area> areas = {fuzz::flat48};
    const uint16_t stack = fuzz::fileword(file, stackoffset);
    for (const uint16_t a : {stack, uint16_t(stack + 1)})
        if (a < slotsize) areas.push_back({a, 1});
    return areas;
}

// The paging value whose map a file gives in the 128K model.
inline uint8_t pagingof(std::span<const uint8_t> file) {
    return file.size() == size48 ? banked48paging : file[pagingoffset];
}

inline void checkstate(std::span<const uint8_t> file, const MachineState& read, const MachineState& before) {
    check(read.iff1 == read.iff2 && (read.iff1 == 0 || read.iff1 == 1), "an SNA sets both interrupt flip-flops alike");
    check(read.im >= 0 && read.im <= 2, "an SNA gives a mode the processor has");
    if (read.spec128)
        check((*read.pagemap & 0x1F) == (pagingof(file) & 0x1F), "an SNA in the 128K model gives its map");
    if (file.size() != size48) {
        check(read.spec128 == 1 && read.mmv == file[pagingoffset], "a 128K SNA gives the 128K model and its paging");
        return;
    }
    check(read.spec128 == before.spec128, "a 48K SNA keeps the model");
    check(read.reg(Reg::sp) == uint16_t(fuzz::fileword(file, stackoffset) + 2), "a 48K SNA pops pc off its stack");
    if (read.spec128)
        check(read.mmv == 0, "a 48K SNA in the 128K model sets mmv 0");
    else
        check(read.mmv == before.mmv, "a 48K SNA in the 48K model keeps mmv");
}

inline void checkmap(std::span<const uint8_t> file, const MachineState& /*before*/) {
    if (spec128) fuzz::checkmapof(pagingof(file), "an SNA in the 128K model runs under the map it gives");
}

constexpr fuzz::SnapshotFormat format{"fuzz.sna", fills, checkstate, checkmap};

} // namespace snafuzz
