// The unprefixed instructions. Each opcode's handler is chosen from its bits, laid out as in
// the usual opcode chart: x = bits 7-6 picks the quarter, y = bits 5-3 and z = bits 2-0 the
// row and column inside it; p = y >> 1 and q = y & 1 split y for the 16-bit columns.
// Every handler subtracts its T-state charge from cycles; the frame loop runs the common step.
#pragma once

#include "ops.h"

inline void Core::jumprelative() {
    const int8_t e = int8_t(fetchbyte());
    pc.w = uint16_t(pc.w + e);
}

inline void Core::call(uint16_t target) {
    push(pc.w);
    pc.w = target;
}

// Quarter x = 0: relative jumps, 16-bit loads and arithmetic, indirect loads, INC / DEC,
// LD r,n and the accumulator rotates and flag operations.
template <int Op>
inline void Core::quarter0() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (Op == 0x00) cycles -= 4;                          // NOP
    else if constexpr (Op == 0x08) {                          // EX AF,AF'
        const uint16_t old = afword();
        setaf(saf.w);
        saf.w = old;
        cycles -= 4;
    }
    else if constexpr (Op == 0x10) {                                // DJNZ e
        const int8_t e = int8_t(fetchbyte());
        if (--bc.hi() != 0) { pc.w = uint16_t(pc.w + e); cycles -= 13; }
        else cycles -= 8;
    }
    else if constexpr (Op == 0x18) { jumprelative(); cycles -= 12; } // JR e
    else if constexpr (z == 0) {                                     // JR cc,e
        if (condition<y - 4>()) { jumprelative(); cycles -= 12; }
        else { ++pc.w; cycles -= 7; }
    }
    else if constexpr (z == 1 && q == 0) { reg16<p>().w = fetchword(); cycles -= 10; } // LD rp,nn
    else if constexpr (z == 1) { add16(hl.w, reg16<p>().w); cycles -= 11; }           // ADD HL,rp
    else if constexpr (Op == 0x02) { writemem(bc.w, rega()); cycles -= 7; }  // LD (BC),A
    else if constexpr (Op == 0x0A) { rega() = readmem(bc.w); cycles -= 7; }  // LD A,(BC)
    else if constexpr (Op == 0x12) { writemem(de.w, rega()); cycles -= 7; }  // LD (DE),A
    else if constexpr (Op == 0x1A) { rega() = readmem(de.w); cycles -= 7; }  // LD A,(DE)
    else if constexpr (Op == 0x22) { writeword(fetchword(), hl.w); cycles -= 16; } // LD (nn),HL
    else if constexpr (Op == 0x2A) { hl.w = readword(fetchword()); cycles -= 16; } // LD HL,(nn)
    else if constexpr (Op == 0x32) { writemem(fetchword(), rega()); cycles -= 13; } // LD (nn),A
    else if constexpr (Op == 0x3A) { rega() = readmem(fetchword()); cycles -= 13; } // LD A,(nn)
    else if constexpr (z == 3 && q == 0) { ++reg16<p>().w; cycles -= 6; }    // INC rp
    else if constexpr (z == 3) { --reg16<p>().w; cycles -= 6; }              // DEC rp
    else if constexpr (z == 4 && y == 6) { writemem(hl.w, inc8(readmem(hl.w))); cycles -= 11; }
    else if constexpr (z == 4) { reg8<y>() = inc8(reg8<y>()); cycles -= 4; } // INC r
    else if constexpr (z == 5 && y == 6) { writemem(hl.w, dec8(readmem(hl.w))); cycles -= 11; }
    else if constexpr (z == 5) { reg8<y>() = dec8(reg8<y>()); cycles -= 4; } // DEC r
    else if constexpr (z == 6 && y == 6) { writemem(hl.w, fetchbyte()); cycles -= 10; }
    else if constexpr (z == 6) { reg8<y>() = fetchbyte(); cycles -= 7; }     // LD r,n
    else {
        // Accumulator rotates and flag operations.
        uint8_t& a = rega();
        uint8_t& f = regf();
        if constexpr (y == 0) { f = uint8_t((f & ~flag::C) | (a >> 7)); a = uint8_t(a << 1 | a >> 7); }
        else if constexpr (y == 1) { f = uint8_t((f & ~flag::C) | (a & 1)); a = uint8_t(a >> 1 | a << 7); }
        else if constexpr (y == 2) { f = uint8_t((f & ~flag::C) | (a >> 7)); a = uint8_t(a << 1 | tempc()); }
        else if constexpr (y == 3) { f = uint8_t((f & ~flag::C) | (a & 1)); a = uint8_t(a >> 1 | tempc() << 7); }
        else if constexpr (y == 4) {                                     // DAA
            const int index = a | (f & flag::C) << 8 | ((f & flag::H) ? 0x200 : 0) |
                              ((f & flag::N) ? 0x400 : 0);
            setaf(DAATable[index]);
        }
        else if constexpr (y == 5) { a ^= 0xFF; f |= flag::H | flag::N; } // CPL
        else if constexpr (y == 6) f |= flag::C;                          // SCF
        else f = uint8_t((f & ~(flag::H | flag::C)) | ((f & flag::C) ? flag::H : flag::C)); // CCF
        cycles -= 4;
    }
}

// Quarter x = 1: LD r,r' with HALT in the place of LD (HL),(HL).
template <int Op>
inline void Core::quarter1() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (Op == 0x76) {
        // HALT runs again until a frame interrupt is pending, whatever iff1 says.
        cycles -= 4;
        if (!intreq) {
            --pc.w;
            skiphaltpasses();
        }
    }
    else if constexpr (y == 6) { writemem(hl.w, reg8<z>()); cycles -= 7; }
    else if constexpr (z == 6) { reg8<y>() = readmem(hl.w); cycles -= 7; }
    else { reg8<y>() = reg8<z>(); cycles -= 4; }
}

// Quarter x = 2: the accumulator operations on r and (HL).
template <int Op>
inline void Core::quarter2() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (z == 6) { alu<y>(readmem(hl.w)); cycles -= 7; }
    else { alu<y>(reg8<z>()); cycles -= 4; }
}

// Quarter x = 3: returns, jumps, calls, stack, ports, exchanges, prefixes and RST.
template <int Op>
inline void Core::quarter3() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (z == 0) {                                          // RET cc
        if (condition<y>()) { pc.w = pop(); cycles -= 11; }
        else cycles -= 5;
    }
    else if constexpr (z == 1 && q == 0 && p == 3) { setaf(pop()); cycles -= 10; } // POP AF
    else if constexpr (z == 1 && q == 0) { reg16<p>().w = pop(); cycles -= 10; }   // POP rp
    else if constexpr (Op == 0xC9) { pc.w = pop(); cycles -= 10; }   // RET
    else if constexpr (Op == 0xD9) {                                 // EXX
        std::swap(bc.w, sbc.w); std::swap(de.w, sde.w); std::swap(hl.w, shl.w);
        cycles -= 4;
    }
    else if constexpr (Op == 0xE9) { pc.w = hl.w; cycles -= 4; }     // JP (HL)
    else if constexpr (Op == 0xF9) { sp.w = hl.w; cycles -= 6; }     // LD SP,HL
    else if constexpr (z == 2) {                                     // JP cc,nn
        const uint16_t target = fetchword();
        if (condition<y>()) pc.w = target;
        cycles -= 10;
    }
    else if constexpr (Op == 0xC3) { pc.w = fetchword(); cycles -= 10; } // JP nn
    else if constexpr (Op == 0xCB) cbgroup(prefixop());
    else if constexpr (Op == 0xD3) {                                 // OUT (n),A
        const uint8_t n = fetchbyte();
        z80out(uint16_t(rega() << 8 | n), rega());
        cycles -= 11;
    }
    else if constexpr (Op == 0xDB) {                                 // IN A,(n)
        const uint8_t n = fetchbyte();
        rega() = z80in(uint16_t(rega() << 8 | n));
        cycles -= 11;
    }
    else if constexpr (Op == 0xE3) {                                 // EX (SP),HL
        const uint16_t top = readword(sp.w);
        writeword(sp.w, hl.w);
        hl.w = top;
        cycles -= 19;
    }
    else if constexpr (Op == 0xEB) { std::swap(de, hl); cycles -= 4; } // EX DE,HL
    else if constexpr (Op == 0xF3) { iff1 = 0; cycles -= 4; }        // DI
    else if constexpr (Op == 0xFB) {                                 // EI
        // Takes effect after the next instruction, and discards a pending request.
        iff1 = 2;
        intreq = 0;
        watchinterrupts();
        cycles -= 4;
    }
    else if constexpr (z == 4) {                                     // CALL cc,nn
        const uint16_t target = fetchword();
        if (condition<y>()) { call(target); cycles -= 17; }
        else cycles -= 10;
    }
    else if constexpr (z == 5 && q == 0 && p == 3) { push(afword()); cycles -= 11; } // PUSH AF
    else if constexpr (z == 5 && q == 0) { push(reg16<p>().w); cycles -= 11; }   // PUSH rp
    else if constexpr (Op == 0xCD) { call(fetchword()); cycles -= 17; } // CALL nn
    else if constexpr (Op == 0xDD) ddgroup(prefixop());
    else if constexpr (Op == 0xED) edgroup(prefixop());
    else if constexpr (Op == 0xFD) fdgroup(prefixop());
    else if constexpr (z == 6) { alu<y>(fetchbyte()); cycles -= 7; } // ALU n
    else { call(uint16_t(y * 8)); cycles -= 11; }                    // RST
}

template <int Op>
inline void Core::base() {
    if constexpr (Op < 0x40) quarter0<Op>();
    else if constexpr (Op < 0x80) quarter1<Op>();
    else if constexpr (Op < 0xC0) quarter2<Op>();
    else quarter3<Op>();
}
