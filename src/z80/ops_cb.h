// The CB group: rotates and shifts (SLL included), BIT, RES and SET on r and on (HL).
// Bits 7-6 of the second byte pick the group (rotate / BIT / RES / SET), bits 5-3 the
// operation or bit number, bits 2-0 the operand (6 is the byte at HL).
#pragma once

#include "ops.h"

template <Mode M>
template <int Op>
inline void Core<M>::cb() {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    // BIT n,(HL) shows bits 5 and 3 of WZ's high byte on the real chip.
    if constexpr (x == 1 && z == 6) { testbit<y>(readheld(hl.w), real.wz.hi()); charge(12); }
    else if constexpr (x == 1) { const uint8_t v = reg8<z>(); testbit<y>(v, v); charge(8); }
    else if constexpr (z == 6) { memwrite(hl.w, cbmodify<Op>(readheld(hl.w))); charge(15); }
    else { reg8<z>() = cbmodify<Op>(reg8<z>()); charge(8); }
    // Rotates and BIT form flags; RES and SET do not.
    latch<(x < 2)>();
}
