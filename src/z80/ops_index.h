// The DD and FD groups: the instruction after the prefix uses X (IX after DD, IY after FD) in
// place of HL, its halves XH and XL in place of H and L, and (X+d) in place of (HL). Both
// prefixes handle the same set of opcodes; they differ only in the charges of three loads.
// An opcode without an entry consumes the prefix and itself and does nothing, with no charge;
// on the real chip it runs as without the prefix, which costs 4 T-states more.
#pragma once

#include "ops.h"

// Opcodes that run exactly as without the prefix, at the unprefixed charge (the loads and
// arithmetic that touch neither H, L nor (HL)).
constexpr bool runsunprefixed(int op) {
    return (op >= 0x3B && op <= 0x43) || (op >= 0x4F && op <= 0x53) ||
           (op >= 0x57 && op <= 0x5B) || op == 0x5F || (op >= 0x78 && op <= 0x7B) ||
           op == 0x7F || (op >= 0x80 && op <= 0x83) || (op >= 0x87 && op <= 0x8B);
}

// Loads and arithmetic on the halves XH and XL.
constexpr bool ishalfop(int op) {
    const int y = (op >> 3) & 7, z = op & 7;
    if (op == 0x24 || op == 0x25 || op == 0x2C || op == 0x2D) return true;
    if (op >= 0x40 && op < 0x80 && op != 0x76) {
        const bool fromhalf = (z == 4 || z == 5) && y != 6;
        const bool tohalf = (y == 4 || y == 5) && z != 6;
        return fromhalf || tohalf;
    }
    if (op >= 0x80 && op < 0xC0) return z == 4 || z == 5;
    return false;
}

// Instructions whose operand is the byte at X+d.
constexpr bool ismemoryop(int op) {
    const int y = (op >> 3) & 7, z = op & 7;
    if (op == 0x34 || op == 0x35 || op == 0x36) return true;
    if (op >= 0x40 && op < 0x80 && op != 0x76) return y == 6 || z == 6;
    // In the accumulator quarter y picks the operation (6 is OR), only z the operand.
    if (op >= 0x80 && op < 0xC0) return z == 6;
    return false;
}

// The operand address X+d, reading d at pc. The chip adds d in Wait T-states, with d's address
// on the bus: 5, or 2 where the fetch of n after it takes the other 3 (LD (X+d),n).
template <Mode M>
template <Pointer X, int Wait>
inline uint16_t Core<M>::indexed() {
    const int8_t d = int8_t(fetchbyte());
    if constexpr (Wait > 0) internal(uint16_t(pc.w - 1), Wait);
    const uint16_t address = uint16_t(pair<X>().w + d);
    if constexpr (exact) real.wz.w = address;
    return address;
}

template <Mode M>
template <Pointer X, int Op>
inline void Core<M>::memoryop() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (Op == 0x34) {
        const uint16_t a = indexed<X>();
        memwrite(a, inc8(readheld(a)));
        charge(23);
    } else if constexpr (Op == 0x35) {
        const uint16_t a = indexed<X>();
        memwrite(a, dec8(readheld(a)));
        charge(23);
    } else if constexpr (Op == 0x36) {
        const uint16_t a = indexed<X, 0>();
        const uint8_t n = fetchbyte();
        internal(uint16_t(pc.w - 1), 2);
        memwrite(a, n);
        charge(19);
    } else if constexpr (Op < 0x80 && z == 6) {                 // LD r,(X+d): the real H or L
        reg8<y>() = memread(indexed<X>());
        charge(19);
    } else if constexpr (Op < 0x80) {                           // LD (X+d),r: the real H or L
        memwrite(indexed<X>(), reg8<z>());
        charge(19);
    } else if constexpr (y >= 4 && y <= 6) {                    // AND, XOR, OR (logickeepn)
        logickeepn<y>(memread(indexed<X>()));
        charge(19);
    } else {                                                    // ADD, ADC, SUB, SBC, CP
        alu<y>(memread(indexed<X>()));
        charge(19);
    }
}

template <Mode M>
template <Pointer X, int Op>
inline void Core<M>::halfop() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    auto& x = pair<X>();
    if constexpr (Op == 0x24) x.hi() = inc8(x.hi());
    else if constexpr (Op == 0x25) x.hi() = dec8(x.hi());
    else if constexpr (Op == 0x2C) x.lo() = inc8(x.lo());
    else if constexpr (Op == 0x2D) x.lo() = dec8(x.lo());
    else if constexpr (!exact && (Op == 0x64 || Op == 0x65 || Op == 0x6C || Op == 0x6D))
        reg8<y, X>() = reg8<z>();                               // XH or XL from the real H or L
    else if constexpr (Op < 0x80) reg8<y, X>() = reg8<z, X>();  // LD between r and XH / XL
    else if constexpr (y == 4 || y == 6) logickeepn<y>(reg8<z, X>()); // AND, OR (logickeepn)
    else alu<y>(reg8<z, X>());
    charge(8);
}

template <Mode M>
template <Pointer X, int Op>
inline void Core<M>::index() {
    constexpr int p = (Op >> 4) & 3;
    constexpr bool isix = X == Pointer::ix;
    auto& x = pair<X>();
    if constexpr (Op == 0x09 || Op == 0x19 || Op == 0x29 || Op == 0x39) {
        internalir(7);
        add16(x.w, reg16<p, X>().w);
        charge(15);
    }
    else if constexpr (Op == 0x21) { x.w = fetchword(); charge(pick(isix ? 19 : 16, 14)); }
    else if constexpr (Op == 0x22) { writeword(loadaddress(fetchword()), x.w); charge(20); }
    else if constexpr (Op == 0x2A) {
        x.w = readword(loadaddress(fetchword()));
        charge(pick(isix ? 19 : 24, 20));
    }
    else if constexpr (Op == 0x23) { internalir(2); ++x.w; charge(10); }
    else if constexpr (Op == 0x2B) { internalir(2); --x.w; charge(10); }
    else if constexpr (Op == 0x26) { x.hi() = fetchbyte(); charge(pick(isix ? 19 : 12, 11)); }
    else if constexpr (Op == 0x2E) { x.lo() = fetchbyte(); charge(pick(14, 11)); }
    else if constexpr (ismemoryop(Op)) memoryop<X, Op>();
    else if constexpr (ishalfop(Op)) halfop<X, Op>();
    else if constexpr (Op == 0xCB) indexcb(x.w);
    else if constexpr (Op == 0xE1) { x.w = pop(); charge(14); }
    else if constexpr (Op == 0xE3) { x.w = exchangetop(x.w); charge(23); }
    else if constexpr (Op == 0xE5) { internalir(1); push(x.w); charge(15); }
    else if constexpr (Op == 0xE9) { pc.w = x.w; charge(8); }
    else if constexpr (Op == 0xF9) { internalir(2); sp.w = x.w; charge(10); }
    else if constexpr (Op == 0xDD || Op == 0xFD) {
        // A prefix after a prefix: this one ends here, the next starts afresh. Its opcode is
        // fetched again, so R counts it then; no interrupt comes in between on the chip.
        --pc.w;
        charge(4);
        if constexpr (exact) {
            --rbias;
            // Its fetch is made again as the next instruction's: only that one counts.
            cycles += 4;
        }
    }
    else if constexpr (exact) {
        // Anything else, HALT included, runs as without the prefix, which cost its fetch.
        base<Op>();
        charge(4);
        return;
    }
    else if constexpr (Op == 0x3A) { rega() = memread(fetchword()); charge(20); }
    else if constexpr (Op == 0x76) {
        // The HALT behind the prefix runs next, unprefixed, unless a request is pending.
        if (!intreq) --pc.w;
        charge(4);
    }
    else if constexpr (runsunprefixed(Op) || Op == 0xCD) base<Op>();
    else noeffect();
    // What the opcode would form without the prefix; the DD CB and FD CB forms set it
    // themselves.
    if constexpr (Op == 0xDD || Op == 0xFD) latch<false, Last::prefix>();
    else if constexpr (Op != 0xCB) latch<baseformsflags(Op)>();
}
