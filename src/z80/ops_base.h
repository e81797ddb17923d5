// The unprefixed instructions. Each opcode's handler is chosen from its bits, laid out as in
// the usual opcode chart: x = bits 7-6 picks the quarter, y = bits 5-3 and z = bits 2-0 the
// row and column inside it; p = y >> 1 and q = y & 1 split y for the 16-bit columns.
// Every handler charges its T-states (charge): the documented machine in one sum, the exact
// machine's clock as they pass, its internal T-states at the address the chip holds on the bus
// then (internal). The frame loop runs the common step.
#pragma once

#include "ops.h"

template <Mode M>
inline void Core<M>::jumprelative() {
    const int8_t e = int8_t(fetchbyte());
    // Five T-states to add e, the displacement's address still on the bus.
    internal(uint16_t(pc.w - 1), 5);
    pc.w = uint16_t(pc.w + e);
    if constexpr (exact) real.wz.w = pc.w;
}

template <Mode M>
inline void Core<M>::call(uint16_t target) {
    push(pc.w);
    pc.w = target;
    if constexpr (exact) real.wz.w = target;
}

// CALL nn: one T-state after the target's high byte, its address still on the bus.
template <Mode M>
inline void Core<M>::callafterword(uint16_t target) {
    internal(uint16_t(pc.w - 1), 1);
    call(target);
}

// EX (SP),HL and EX (SP),IX / IY: the word on the stack for v, read low byte first and written
// high byte first. WZ takes the word read.
template <Mode M>
inline uint16_t Core<M>::exchangetop(uint16_t v) {
    const uint16_t top = readword(sp.w);
    internal(uint16_t(sp.w + 1), 1);
    memwrite(uint16_t(sp.w + 1), uint8_t(v >> 8));
    memwrite(sp.w, uint8_t(v));
    internal(sp.w, 2);
    if constexpr (exact) real.wz.w = top;
    return top;
}

// The address of a load through BC, DE or nn: WZ takes it plus one. A store of A keeps only
// the low byte of that, with A in the high byte.
template <Mode M>
inline uint16_t Core<M>::loadaddress(uint16_t a) {
    if constexpr (exact) real.wz.w = uint16_t(a + 1);
    return a;
}

template <Mode M>
inline uint16_t Core<M>::storeaaddress(uint16_t a) {
    if constexpr (exact) real.wz.w = uint16_t(rega() << 8 | ((a + 1) & 0xFF));
    return a;
}

// Quarter x = 0: relative jumps, 16-bit loads and arithmetic, indirect loads, INC / DEC,
// LD r,n and the accumulator rotates and flag operations.
template <Mode M>
template <int Op>
inline void Core<M>::quarter0() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (Op == 0x00) charge(4);                          // NOP
    else if constexpr (Op == 0x08) {                          // EX AF,AF'
        const uint16_t old = afword();
        setaf(saf.w);
        saf.w = old;
        charge(4);
    }
    else if constexpr (Op == 0x10) {                                // DJNZ e
        internalir(1);
        if (--bc.hi() != 0) { jumprelative(); charge(13); }
        else { fetchbyte(); charge(8); }
    }
    else if constexpr (Op == 0x18) { jumprelative(); charge(12); } // JR e
    else if constexpr (z == 0) {                                     // JR cc,e
        if (condition<y - 4>()) { jumprelative(); charge(12); }
        else {
            // The real chip reads the displacement it does not use.
            if constexpr (exact) fetchbyte();
            else ++pc.w;
            charge(7);
        }
    }
    else if constexpr (z == 1 && q == 0) { reg16<p>().w = fetchword(); charge(10); } // LD rp,nn
    else if constexpr (z == 1) { internalir(7); add16(hl.w, reg16<p>().w); charge(11); } // ADD HL,rp
    else if constexpr (Op == 0x02) { memwrite(storeaaddress(bc.w), rega()); charge(7); } // LD (BC),A
    else if constexpr (Op == 0x0A) { rega() = memread(loadaddress(bc.w)); charge(7); } // LD A,(BC)
    else if constexpr (Op == 0x12) { memwrite(storeaaddress(de.w), rega()); charge(7); } // LD (DE),A
    else if constexpr (Op == 0x1A) { rega() = memread(loadaddress(de.w)); charge(7); } // LD A,(DE)
    else if constexpr (Op == 0x22) { writeword(loadaddress(fetchword()), hl.w); charge(16); } // LD (nn),HL
    else if constexpr (Op == 0x2A) { hl.w = readword(loadaddress(fetchword())); charge(16); } // LD HL,(nn)
    else if constexpr (Op == 0x32) { memwrite(storeaaddress(fetchword()), rega()); charge(13); } // LD (nn),A
    else if constexpr (Op == 0x3A) { rega() = memread(loadaddress(fetchword())); charge(13); } // LD A,(nn)
    else if constexpr (z == 3 && q == 0) { internalir(2); ++reg16<p>().w; charge(6); } // INC rp
    else if constexpr (z == 3) { internalir(2); --reg16<p>().w; charge(6); }          // DEC rp
    else if constexpr (z == 4 && y == 6) { memwrite(hl.w, inc8(readheld(hl.w))); charge(11); }
    else if constexpr (z == 4) { reg8<y>() = inc8(reg8<y>()); charge(4); } // INC r
    else if constexpr (z == 5 && y == 6) { memwrite(hl.w, dec8(readheld(hl.w))); charge(11); }
    else if constexpr (z == 5) { reg8<y>() = dec8(reg8<y>()); charge(4); } // DEC r
    else if constexpr (z == 6 && y == 6) { memwrite(hl.w, fetchbyte()); charge(10); }
    else if constexpr (z == 6) { reg8<y>() = fetchbyte(); charge(7); }     // LD r,n
    else {
        // Accumulator rotates and flag operations.
        uint8_t& a = rega();
        uint8_t& f = regf();
        if constexpr (y < 4) {                                           // RLCA RRCA RLA RRA
            const bool out = (y & 1) ? (a & 1) : (a >> 7);
            if constexpr (y == 0) a = uint8_t(a << 1 | a >> 7);
            else if constexpr (y == 1) a = uint8_t(a >> 1 | a << 7);
            else if constexpr (y == 2) a = uint8_t(a << 1 | tempc());
            else a = uint8_t(a >> 1 | tempc() << 7);
            // The documented machine changes only the carry.
            if constexpr (exact) f = chip::accrotateflags(f, a, out);
            else f = uint8_t((f & ~flag::C) | bitif(out, flag::C));
        }
        else if constexpr (y == 4) {                                     // DAA
            const int index = a | (f & flag::C) << 8 | ((f & flag::H) ? 0x200 : 0) |
                              ((f & flag::N) ? 0x400 : 0);
            setaf(DAATable[index]);
        }
        else if constexpr (y == 5) {                                     // CPL
            a ^= 0xFF;
            f |= flag::H | flag::N;
            if constexpr (exact) f = uint8_t((f & ~(flag::F5 | flag::F3)) | (a & (flag::F5 | flag::F3)));
        }
        else if constexpr (exact) {                                      // SCF, CCF on the chip
            const uint8_t carry = y == 6 ? flag::C : ((f & flag::C) ? flag::H : flag::C);
            f = uint8_t((f & (flag::S | flag::Z | flag::P)) | carry | chip::carryopbits(real.formed, f, a));
        }
        else if constexpr (y == 6) f |= flag::C;                          // SCF
        else f = uint8_t((f & ~(flag::H | flag::C)) | ((f & flag::C) ? flag::H : flag::C)); // CCF
        charge(4);
    }
}

// Quarter x = 1: LD r,r' with HALT in the place of LD (HL),(HL).
template <Mode M>
template <int Op>
inline void Core<M>::quarter1() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (Op == 0x76) {
        charge(4);
        if constexpr (exact) {
            // The chip repeats its fetch, counting R, until it takes an interrupt.
            halted = 1;
            watchinterrupts();
        } else if (!intreq) {
            // HALT runs again until a frame interrupt is pending, whatever iff1 says.
            --pc.w;
            skiphaltpasses();
        }
    }
    else if constexpr (y == 6) { memwrite(hl.w, reg8<z>()); charge(7); }
    else if constexpr (z == 6) { reg8<y>() = memread(hl.w); charge(7); }
    else { reg8<y>() = reg8<z>(); charge(4); }
}

// Quarter x = 2: the accumulator operations on r and (HL).
template <Mode M>
template <int Op>
inline void Core<M>::quarter2() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (z == 6) { alu<y>(memread(hl.w)); charge(7); }
    else { alu<y>(reg8<z>()); charge(4); }
}

// Quarter x = 3: returns, jumps, calls, stack, ports, exchanges, prefixes and RST.
template <Mode M>
template <int Op>
inline void Core<M>::quarter3() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (z == 0) {                                          // RET cc
        internalir(1);
        if (condition<y>()) { ret(); charge(11); }
        else charge(5);
    }
    else if constexpr (z == 1 && q == 0 && p == 3) { setaf(pop()); charge(10); } // POP AF
    else if constexpr (z == 1 && q == 0) { reg16<p>().w = pop(); charge(10); }   // POP rp
    else if constexpr (Op == 0xC9) { ret(); charge(10); }          // RET
    else if constexpr (Op == 0xD9) {                                 // EXX
        std::swap(bc.w, sbc.w); std::swap(de.w, sde.w); std::swap(hl.w, shl.w);
        charge(4);
    }
    else if constexpr (Op == 0xE9) { pc.w = hl.w; charge(4); }     // JP (HL)
    else if constexpr (Op == 0xF9) { internalir(2); sp.w = hl.w; charge(6); } // LD SP,HL
    else if constexpr (z == 2) {                                     // JP cc,nn
        const uint16_t target = fetchword();
        if constexpr (exact) real.wz.w = target;
        if (condition<y>()) pc.w = target;
        charge(10);
    }
    else if constexpr (Op == 0xC3) {                                 // JP nn
        pc.w = fetchword();
        if constexpr (exact) real.wz.w = pc.w;
        charge(10);
    }
    else if constexpr (Op == 0xCB) cbgroup(prefixop());
    else if constexpr (Op == 0xD3) {                                 // OUT (n),A
        const uint8_t n = fetchbyte();
        if constexpr (exact) real.wz.w = uint16_t(rega() << 8 | ((n + 1) & 0xFF));
        z80out(uint16_t(rega() << 8 | n), rega());
        charge(11);
    }
    else if constexpr (Op == 0xDB) {                                 // IN A,(n)
        const uint16_t port = uint16_t(rega() << 8 | fetchbyte());
        if constexpr (exact) real.wz.w = uint16_t(port + 1);
        rega() = z80in(port);
        charge(11);
    }
    else if constexpr (Op == 0xE3) { hl.w = exchangetop(hl.w); charge(19); } // EX (SP),HL
    else if constexpr (Op == 0xEB) { std::swap(de, hl); charge(4); } // EX DE,HL
    else if constexpr (Op == 0xF3) {                                 // DI
        iff1 = 0;
        // The documented machine leaves iff2 for RETN and RETI to copy back.
        if constexpr (exact) iff2 = 0;
        charge(4);
    }
    else if constexpr (Op == 0xFB && exact) {                        // EI on the chip
        // Both flip-flops at once; no interrupt is taken right after it (Last::ei), so EI;
        // RET returns before one can come in.
        iff1 = iff2 = 1;
        watchinterrupts();
        charge(4);
    }
    else if constexpr (Op == 0xFB) {                                 // EI
        // Takes effect after the next instruction, and discards a pending request.
        iff1 = 2;
        intreq = 0;
        watchinterrupts();
        charge(4);
    }
    else if constexpr (z == 4) {                                     // CALL cc,nn
        const uint16_t target = fetchword();
        if (condition<y>()) { callafterword(target); charge(17); }
        else {
            if constexpr (exact) real.wz.w = target;
            charge(10);
        }
    }
    else if constexpr (z == 5 && q == 0 && p == 3) { internalir(1); push(afword()); charge(11); } // PUSH AF
    else if constexpr (z == 5 && q == 0) { internalir(1); push(reg16<p>().w); charge(11); } // PUSH rp
    else if constexpr (Op == 0xCD) { callafterword(fetchword()); charge(17); } // CALL nn
    else if constexpr (Op == 0xDD) ddgroup(prefixop());
    else if constexpr (Op == 0xED) edgroup(prefixop());
    else if constexpr (Op == 0xFD) fdgroup(prefixop());
    else if constexpr (z == 6) { alu<y>(fetchbyte()); charge(7); } // ALU n
    else { internalir(1); call(uint16_t(y * 8)); charge(11); }     // RST
}

// Whether the unprefixed opcode Op forms flags, so that the real chip's Q takes them: ADD HL,
// INC, DEC, the accumulator rotates and flag operations, and every accumulator operation.
constexpr bool baseformsflags(int op) {
    const int z = op & 7, q = (op >> 3) & 1;
    if (op < 0x40) return (z == 1 && q == 1) || z == 4 || z == 5 || z == 7;
    if (op < 0x80) return false;
    if (op < 0xC0) return true;
    return z == 6;
}

constexpr bool isprefix(int op) { return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD; }

template <Mode M>
template <int Op>
inline void Core<M>::base() {
    if constexpr (Op < 0x40) quarter0<Op>();
    else if constexpr (Op < 0x80) quarter1<Op>();
    else if constexpr (Op < 0xC0) quarter2<Op>();
    else quarter3<Op>();
    // The group after a prefix sets the latches itself.
    if constexpr (!isprefix(Op)) latch<baseformsflags(Op), Op == 0xFB ? Last::ei : Last::plain>();
}
