// A stand-in for the ULA's port side in the per-opcode suite: an even port read answers with
// the value the case gives for that port, and every even port write is recorded.
#pragma once

#include <cstdint>
#include <vector>

struct PortAccess {
    uint16_t port;  // the port read; 0 for a write, since the ULA is not told the port
    uint8_t value;
    bool read;
    bool operator==(const PortAccess&) const = default;
};

extern uint16_t answerport;              // the port the case reads
extern uint8_t answervalue;              // what that port gives
extern std::vector<PortAccess> accesses; // every access that reached the ULA, in order
