// A loader of the tests' own, at timings no ROM uses, for the tapes the deck plays and the blocks
// the recorder writes.
#pragma once

#include <cstdint>
#include <vector>

namespace testmachine {

// A loader that times edges by counting passes of a 38 T-state loop: it waits for 16 pilot
// pulses of 20 to 31 passes, then a sync pulse of under 14, skips the second, and takes each bit
// as two pulses, a one when they last 31 passes or more. It stores `count` bytes from 0x9000 on
// and stops in a loop of its own.
constexpr uint16_t loaded = 0x9000;
constexpr uint16_t loaderend = 0x803F;

inline std::vector<uint8_t> loader(uint8_t count) {
    return {
        0xF3,             // 8000 DI
        0x21, 0x00, 0x90, // 8001 LD HL,9000
        0x1E, count,      // 8004 LD E,count
        0x0E, 0x00,       // 8006 LD C,0          the level last seen
        0x16, 0x10,       // 8008 LD D,16         pilot: 16 pulses in a row
        0x06, 0x00,       // 800A LD B,0
        0xCD, 0x41, 0x80, // 800C CALL edge
        0x78,             // 800F LD A,B
        0xFE, 0x14,       // 8010 CP 20
        0x38, 0xF4,       // 8012 JR C,8008
        0xFE, 0x20,       // 8014 CP 32
        0x30, 0xF0,       // 8016 JR NC,8008
        0x15,             // 8018 DEC D
        0x20, 0xEF,       // 8019 JR NZ,800A
        0x06, 0x00,       // 801B LD B,0          the first sync pulse: short
        0xCD, 0x41, 0x80, // 801D CALL edge
        0x78,             // 8020 LD A,B
        0xFE, 0x0E,       // 8021 CP 14
        0x30, 0xF6,       // 8023 JR NC,801B
        0xCD, 0x41, 0x80, // 8025 CALL edge       the second
        0x16, 0x08,       // 8028 LD D,8          a byte
        0x06, 0x00,       // 802A LD B,0          a bit: two pulses
        0xCD, 0x41, 0x80, // 802C CALL edge
        0xCD, 0x41, 0x80, // 802F CALL edge
        0x78,             // 8032 LD A,B
        0xFE, 0x1F,       // 8033 CP 31
        0x3F,             // 8035 CCF             carry: a one
        0xCB, 0x16,       // 8036 RL (HL)
        0x15,             // 8038 DEC D
        0x20, 0xEF,       // 8039 JR NZ,802A
        0x23,             // 803B INC HL
        0x1D,             // 803C DEC E
        0x20, 0xE9,       // 803D JR NZ,8028
        0x18, 0xFE,       // 803F JR 803F         done
        0x04,             // 8041 edge: INC B
        0xDB, 0xFE,       // 8042 IN A,(FE)
        0xE6, 0x40,       // 8044 AND 40
        0xB9,             // 8046 CP C
        0x28, 0xF8,       // 8047 JR Z,8041
        0x4F,             // 8049 LD C,A
        0xC9,             // 804A RET
    };
}

} // namespace testmachine
