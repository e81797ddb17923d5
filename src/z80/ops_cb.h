// The CB group: rotates and shifts (SLL included), BIT, RES and SET on r and on (HL).
// Bits 7-6 of the second byte pick the group (rotate / BIT / RES / SET), bits 5-3 the
// operation or bit number, bits 2-0 the operand (6 is the byte at HL).
#pragma once

#include "ops.h"

template <int Op>
inline void Core::cb() {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (x == 1 && z == 6) { testbit<y>(readmem(hl.w)); cycles -= 12; }
    else if constexpr (x == 1) { testbit<y>(reg8<z>()); cycles -= 8; }
    else if constexpr (z == 6) { writemem(hl.w, cbmodify<Op>(readmem(hl.w))); cycles -= 15; }
    else { reg8<z>() = cbmodify<Op>(reg8<z>()); cycles -= 8; }
}
