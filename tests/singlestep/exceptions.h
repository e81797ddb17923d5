// The deliberate departures of the documented machine's processor from the real Z80, as the
// per-opcode comparison excuses them: each names the opcodes it covers, what may differ, and why.
#pragma once

#include <bitset>
#include <string_view>
#include <utility>
#include <vector>

// A set of opcode bytes (the byte after the prefixes), written like a chart: "90-97 D6".
// The empty chart is every opcode.
std::bitset<256> opcodes(std::string_view chart);

enum class When {
    Always,
    OddPort, // only cases whose instruction reaches an odd port
};

// The bits of one value that may differ from the processor's. The key is a register as the
// cases name it ("a", "f", "ix", "r", "pc", "iff1" ...), "ram" for the bytes the case lists,
// "ports" for the port accesses, or "read" for wherever an IN instruction puts the byte it read.
struct Excused {
    std::string_view key;
    unsigned bits = 0xFFFF;
};

constexpr int anycharge = -1;

struct Exception {
    std::string_view groups = {};  // the prefix groups covered: "base cb ed dd fd ddcb fdcb"
    std::bitset<256> opcodes = {}; // the opcode bytes covered
    When when = When::Always;
    std::vector<Excused> excused = {};
    // The processor's T-states and this machine's charge for them (anycharge: whatever they are).
    std::vector<std::pair<int, int>> charges = {};
    // The instruction consumes its bytes and changes nothing else: pc and R move on as the
    // processor's would, everything else stays as it was.
    bool noeffect = false;
    int extrarsteps = 0;           // R steps this machine counts beyond the processor's
    std::string_view reason = {};
};

extern const std::vector<Exception> exceptions;
