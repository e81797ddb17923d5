// DD CB d op and FD CB d op: the CB operations on the byte at IX+d or IY+d. Only the forms
// whose operand bits say "memory" (6), and every BIT form, have an entry; the others consume
// their four bytes and do nothing, with no charge.
#pragma once

#include "ops.h"

template <Mode M>
template <int Op>
inline void Core<M>::indexcbop(uint16_t address) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (x == 1) {
        // Every BIT sub-opcode tests the memory byte, whatever its operand bits say; the real
        // chip shows bits 5 and 3 of the address's high byte.
        testbit<y>(readheld(address), uint8_t(address >> 8));
        charge(20);
    } else if constexpr (exact) {
        // The result goes back to memory and, unless the operand bits say memory (6), into
        // that register as well (H and L, not the index halves).
        const uint8_t v = cbmodify<Op>(readheld(address));
        memwrite(address, v);
        if constexpr (z != 6) reg8<z>() = v;
        charge(23);
    } else if constexpr (z != 6 || Op == 0x36) {
        // The register-copy forms and the shift at 36 are not implemented.
        noeffect();
    } else {
        memwrite(address, cbmodify<Op>(memread(address)));
        charge(23);
    }
    latch<(x < 2)>();
}

template <Mode M>
inline void Core<M>::indexcb(uint16_t index) {
    const int8_t d = int8_t(fetchbyte());
    const uint16_t address = uint16_t(index + d);
    const uint8_t op = fetchbyte();
    // Two T-states to add d, the operation's address on the bus.
    internal(uint16_t(pc.w - 1), 2);
    // The documented machine counts the displacement and the operation as one more opcode
    // fetch; on the chip they are plain reads.
    if constexpr (!exact) ++rbias;
    if constexpr (exact) real.wz.w = address;
    indexcbgroup(op, address);
}
