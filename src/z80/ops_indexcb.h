// DD CB d op and FD CB d op: the CB operations on the byte at IX+d or IY+d. Only the forms
// whose operand bits say "memory" (6), and every BIT form, have an entry; the others consume
// their four bytes and do nothing, with no charge.
#pragma once

#include "ops.h"

template <int Op>
inline void Core::indexcbop(uint16_t address) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (x == 1) {
        // Every BIT sub-opcode tests the memory byte, whatever its operand bits say.
        testbit<y>(readmem(address));
        cycles -= 20;
    } else if constexpr (z != 6 || Op == 0x36) {
        // The register-copy forms and the shift at 36 are not implemented.
        noeffect();
    } else {
        writemem(address, cbmodify<Op>(readmem(address)));
        cycles -= 23;
    }
}

inline void Core::indexcb(uint16_t index) {
    const int8_t d = int8_t(fetchbyte());
    const uint16_t address = uint16_t(index + d);
    const uint8_t op = fetchbyte();
    ++rbias;
    indexcbgroup(op, address);
}
