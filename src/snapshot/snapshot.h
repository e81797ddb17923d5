// Snapshots of the machine: reading SNA and Z80 files into a state, checking it whole, applying
// it, and saving the machine as a Z80 file. A snapshot is read and checked whole into a
// MachineState; only an accepted one reaches the machine, so a damaged file changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The register pairs a snapshot holds, as indexes into MachineState::regs.
enum class Reg { af, bc, de, hl, ix, iy, sp, pc, ir, saf, sbc, sde, shl, count };

// Everything a snapshot sets: registers, interrupt state, model, paging and all eight banks.
struct MachineState {
    std::array<uint16_t, size_t(Reg::count)> regs{}; // the register pairs, indexed by Reg
    int iff1 = 0, iff2 = 0, im = 0;
    int spec128 = 0;
    uint8_t mmv = 0;
    std::optional<uint8_t> pagemap; // map to set: 48K, or the 128K map of this paging value; empty keeps the tables
    std::vector<uint8_t> ram;       // all 131072 bytes of ram
    uint8_t aylatch = 0;            // the sound chip's selected register
    std::array<uint8_t, 16> ayregs{}; // the sound chip's registers; all 0 with the latch: a reset chip
    bool soundchip = false;         // the sound chip is in the machine: loading a state that says so fits it

    uint16_t& reg(Reg r) { return regs[size_t(r)]; }
    void resetsoundchip() { aylatch = 0; ayregs = {}; soundchip = false; } // for a file that carries no sound chip
    uint16_t reg(Reg r) const { return regs[size_t(r)]; }
    bool operator==(const MachineState&) const = default;
};

// The largest snapshot file there can be: a Z80 file with the longest additional header its
// length word allows and a full, uncompressed block for each of the 256 page numbers. Every SNA
// is smaller.
constexpr size_t largestsnapshot = 32 + 0xFFFF + 256 * (3 + 0x4000);

// What reading a snapshot file's bytes gave: a new state, or the reason it was refused.
struct SnapshotRead {
    std::optional<MachineState> state;
    std::string refusal;          // why the file was refused, when there is no state
    std::string progress;         // lines to print on standard output when it is applied
    bool registerlines = false;   // print the register dump after applying
};

enum class SnapshotStatus { done, unopenable, refused };
struct SnapshotResult {
    SnapshotStatus status;
    std::string reason;           // why the file could not be opened, read or written
};

MachineState capturestate();   // the machine as it stands, paging taken from the page tables
void applystate(const MachineState& state); // registers, model, page tables, mmv, RAM, sound chip
SnapshotRead opensna(std::span<const uint8_t> file, const MachineState& current); // SNA, 48K or 128K
SnapshotRead openz80(std::span<const uint8_t> file, const MachineState& current); // Z80, any version
SnapshotRead opensnapshot(std::string_view path, std::span<const uint8_t> file,
                          const MachineState& current); // by the name's extension, else by content
std::vector<uint8_t> writez80(const MachineState& state); // Z80 with the 54-byte header, packed blocks
SnapshotResult loadsnapshot(const char* path); // reads, checks, prints and applies a snapshot file
SnapshotResult savez80(const char* path);      // writes the machine as a Z80 snapshot; changes nothing
