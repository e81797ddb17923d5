// What the fuzz targets share: a headless machine, its whole state taken apart for comparison,
// and the invariants every target checks. A broken invariant aborts with a line that names it,
// which libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace fuzz {

[[noreturn]] inline void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

inline void check(bool holds, const char* invariant) {
    if (!holds) broken(invariant);
}

// A folder of this run's own for the files a target reads, removed when the run ends.
inline const std::filesystem::path& workfolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("vost-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] { std::filesystem::remove_all(workfolder()); });
        return path;
    }();
    return folder;
}

// Flag tables and buffers, once for the whole run.
inline void startmachine() {
    static const bool ready = [] {
        makeznptable();
        allocmemory();
        return true;
    }();
    (void)ready;
}

// The frame loop's and the ULA's state at rest, so that every input starts alike and a crash
// replays from its input alone.
inline void resetframe() {
    cycles = 0;
    intreq = 0;
    ins = 0;
    uncharged = 0;
    uladat = 0;
    tapestat = 0;
    tapeon = 0;
    // What a random program saves is decoded, but never lands in the working folder.
    mic = MicRecorder{};
    autorecord = 0;
    exactmachine = 0;
    // A snapshot that says it has the sound chip fits it; the next input starts without.
    aychip = 0;
    clearlatches();
}

// Fills the buffer with the bytes over and over: one copy, then what is filled copied onto the
// rest, doubling, so that a short pattern costs a few copies, not one per repeat.
inline void repeat(uint8_t* buffer, size_t size, const uint8_t* data, size_t length) {
    size_t filled = std::min(length, size);
    std::memcpy(buffer, data, filled);
    for (; filled < size; filled *= 2) std::memcpy(buffer + filled, buffer, std::min(filled, size - filled));
}

// The buffer holds the bytes over and over, as repeat leaves it: its first bytes are those, and
// each byte past them is the one a pattern's length before it.
inline bool repeats(const uint8_t* buffer, size_t size, const uint8_t* data, size_t length) {
    const size_t first = std::min(length, size);
    return std::memcmp(buffer, data, first) == 0 && std::memcmp(buffer + first, buffer, size - first) == 0;
}

inline bool atpartstart(const uint8_t* entry, const uint8_t* buffer, int size) {
    for (int offset = 0; offset < size; offset += slotsize)
        if (entry == buffer + offset) return true;
    return false;
}

// Every read entry points at the start of a 16 KB part of ram, lorom or rom128; every write
// entry at one of ram or at the 128K model's page for writes to its ROM slot, which no read entry
// shows: a write to the ROM area changes nothing that a read reaches.
inline void checkpagetables() {
    for (int slot = 0; slot < 4; ++slot) {
        const bool romwrite = atpartstart(writearray[slot], lorom, 0x4000) ||
                              atpartstart(writearray[slot], rom128, 0x8000);
        check(!romwrite, "no write entry points at a ROM");
        check(atpartstart(writearray[slot], ram, 0x20000) || (slot == 0 && writearray[0] == romwrites),
              "write entries point into ram, or slot 0's at the page for writes to the ROM area");
        check(atpartstart(readarray[slot], ram, 0x20000) || atpartstart(readarray[slot], lorom, 0x4000) ||
                  atpartstart(readarray[slot], rom128, 0x8000),
              "read entries point into ram or a ROM");
    }
    check(!spec128 || writearray[0] == romwrites, "the 128K model's ROM slot writes to a page nothing reads");
}

// The page tables as they point: read entries, then write entries.
using PageTables = std::array<const uint8_t*, 8>;
inline PageTables pagetables() {
    PageTables tables{};
    for (int slot = 0; slot < 4; ++slot) {
        tables[size_t(slot)] = readarray[slot];
        tables[size_t(slot) + 4] = writearray[slot];
    }
    return tables;
}

// What the frame loop and the ULA keep between frames; no snapshot touches it.
struct FrameState {
    int cycles = 0, intreq = 0, tempc = 0, tapeon = 0;
    uint64_t ins = 0;
    uint8_t uladat = 0, tapestat = 0;

    static FrameState now() { return {::cycles, ::intreq, ::tempc, ::tapeon, ::ins, ::uladat, ::tapestat}; }
    bool operator==(const FrameState&) const = default;
};

// The machine but its buffers: registers, interrupt state, model, paging, the page tables as
// they point, and the frame state.
struct MachineCore {
    std::array<uint16_t, 13> pairs{};
    int iff1 = 0, iff2 = 0, im = 0, spec128 = 0;
    uint8_t mmv = 0;
    PageTables tables{};
    FrameState frame;

    static MachineCore now() {
        return {{af.w, bc.w, de.w, hl.w, ix.w, iy.w, sp.w, pc.w, ir.w, saf.w, sbc.w, sde.w, shl.w},
                ::iff1, ::iff2, ::im, ::spec128, ::mmv, pagetables(), FrameState::now()};
    }
    bool operator==(const MachineCore&) const = default;
};

// The machine as a whole: its core and a copy of every byte of the three buffers, taken into the
// same storage each time (fuzzing takes it thousands of times).
struct WholeMachine : MachineCore {
    std::vector<uint8_t> ram, lorom, rom128;

    void take() {
        static_cast<MachineCore&>(*this) = MachineCore::now();
        ram.assign(::ram, ::ram + 0x20000);
        lorom.assign(::lorom, ::lorom + 0x4000);
        rom128.assign(::rom128, ::rom128 + 0x8000);
    }

    bool romsasthey() const {
        return std::memcmp(lorom.data(), ::lorom, lorom.size()) == 0 &&
               std::memcmp(rom128.data(), ::rom128, rom128.size()) == 0;
    }

    bool asitis() const {
        return MachineCore::now() == *this && romsasthey() && std::memcmp(ram.data(), ::ram, ram.size()) == 0;
    }
};

} // namespace fuzz
