// What the SNA and Z80 snapshot formats share: register fields laid out by table, the
// run-length code of Z80 files, and the way both report a refusal or progress.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/files.h"
#include "snapshot/snapshot.h"
#include "z80/z80.h"

// One register field of a header: where it sits and which part of which pair it holds.
// Both formats describe their headers as a list of these, read and written by one routine.
struct RegField {
    int offset;
    Reg reg;
    enum Part { word, high, low } part; // a word is stored low byte first
};

void readfields(std::span<const RegField> fields, std::span<const uint8_t> header, MachineState& state);
void writefields(std::span<const RegField> fields, const MachineState& state, std::span<uint8_t> header);

inline uint16_t fileword(std::span<const uint8_t> file, size_t offset) {
    return uint16_t(file[offset] | file[offset + 1] << 8);
}

// Fills area from run-length coded data (ED ED n b = n copies of b). A run longer than the
// room left is cut at the area's end, and an ED in the area's last byte is a literal, so nothing
// is written outside the area. With stopatzerorun, ED ED 00 ends the data early (the end mark
// of a version 1 image); otherwise a zero-length run writes nothing. False when the data runs
// out before the area is full or the end mark is met.
bool unpack(std::span<const uint8_t> data, std::span<uint8_t> area, bool stopatzerorun);

// The same code in the other direction: runs of five or more bytes, and of two or more EDs,
// become ED ED n b; the byte after a lone ED is always written as itself.
std::vector<uint8_t> pack(std::span<const uint8_t> area);

SnapshotRead refuse(std::string reason);

// The processor's interrupt modes are 0, 1 and 2. A file that gives another is damaged: under it
// every interrupt would push a return address and jump nowhere.
constexpr int lastmode = 2;
SnapshotRead refusemode(int mode);
