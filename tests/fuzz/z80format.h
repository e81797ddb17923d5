// What a Z80 file gives (snapshotfuzz.h), for the target that parses Z80 files and the one that
// loads them into the machine. Version 1, a 48K image, gives the 48K model with its map in
// either model, fills 0x4000 to 0xFFFF and keeps mmv; a later version fills the destinations of
// its blocks only, and gives the model its hardware byte names, with the map of its paging byte
// in the 128K model.
#pragma once

#include "snapshotfuzz.h"

namespace z80fuzz {

using fuzz::check;

constexpr size_t pcoffset = 6; // 0 marks a later version
constexpr size_t extralengthoffset = 30;
constexpr size_t extrastart = 32;
constexpr size_t hardwareoffset = 34;
constexpr size_t pagingoffset = 35;

inline bool later(std::span<const uint8_t> file) { return fuzz::fileword(file, pcoffset) == 0; }

// The hardware byte numbers the machines one lower in the first later version (length 23).
inline bool hardware128(std::span<const uint8_t> file) {
    const uint16_t length = fuzz::fileword(file, extralengthoffset);
    return file[hardwareoffset] >= (length == 23 ? 3 : 4);
}

// Pages 3 to 10 are banks 0 to 7, anything else bank 0; in the 48K model page 4 is 0x8000,
// page 5 0xC000, anything else 0x4000.
inline fuzz::Area destination(int page, bool model128) {
    if (model128) return fuzz::bankarea(page >= 3 && page <= 10 ? page - 3 : 0);
    if (page == 4) return {0x8000, slotsize};
    if (page == 5) return {0xC000, slotsize};
    return {0x4000, slotsize};
}

inline std::vector<fuzz::Area> fills(std::span<const uint8_t> file, int /*model*/) {
    if (!later(file)) return {fuzz::flat48};
    const bool model128 = hardware128(file);
    std::vector<fuzz::Area> areas;
    size_t at = extrastart + fuzz::fileword(file, extralengthoffset);
    for (int block = 0; block < (model128 ? 8 : 3) && at + 3 <= file.size(); ++block) {
        const uint16_t length = fuzz::fileword(file, at);
        areas.push_back(destination(file[at + 2], model128));
        at += 3 + (length == 0xFFFF ? size_t(slotsize) : length);
    }
    return areas;
}

inline void checkstate(std::span<const uint8_t> file, const MachineState& read, const MachineState& before) {
    check(read.iff1 <= 1 && read.iff2 <= 1 && read.im <= 2,
          "a Z80 file gives flip-flops of one bit and a mode the processor has");
    if (!later(file)) {
        check(read.spec128 == 0 && read.mmv == before.mmv, "version 1 gives the 48K model and keeps mmv");
        return;
    }
    check(read.spec128 == (hardware128(file) ? 1 : 0), "a later version gives the model of its hardware byte");
    if (read.spec128) {
        check(read.mmv == file[pagingoffset], "a later 128K file gives mmv its paging byte");
        check((*read.pagemap & 0x1F) == (file[pagingoffset] & 0x1F), "a later 128K file gives the map of its paging byte");
    } else {
        check(read.mmv == before.mmv, "a later 48K file keeps mmv");
    }
}

inline void checkmap(std::span<const uint8_t> /*file*/, const MachineState& /*before*/) {
    if (spec128) fuzz::checkmapof(mmv, "a later 128K file runs under the map of its paging byte");
}

constexpr fuzz::SnapshotFormat format{"fuzz.z80", fills, checkstate, checkmap};

} // namespace z80fuzz
