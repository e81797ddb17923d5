// The ED group. 40-7F: port input and output through C, 16-bit ADC / SBC, the ED word loads,
// NEG, RETN / RETI, IM, the I and R transfers, RRD and RLD. A0-BB: the block instructions,
// y = bits 5-3 choosing the direction and repetition (4 I, 5 D, 6 IR, 7 DR), z = bits 2-0 the
// kind (0 LD, 1 CP, 2 IN, 3 OUT). Every other second byte is a no-effect instruction of 4 (8
// on the real chip).
#pragma once

#include "ops.h"

// The block input and output instructions: Z, S and bits 5 and 3 from the decremented B,
// N set, H, P/V and C kept.
template <Mode M>
inline void Core<M>::setblockio() {
    regf() = uint8_t((regf() & (flag::H | flag::P | flag::C)) |
                     (znptable[bc.hi()] & (flag::S | flag::Z | flag::F5 | flag::F3)) | flag::N);
}

template <Mode M>
inline void Core<M>::setpvfrombc() {
    regf() = uint8_t((regf() & ~flag::P) | bitif(bc.w != 0, flag::P));
}

// The real chip's flags of a block input or output pass that moved m: S, Z, bits 5 and 3 from
// the decremented B, N from bit 7 of m, H and C from the carry of m plus the low byte of the
// port's next C (input) or of HL after the pass (output), P/V the parity of that sum's low
// three bits XOR B. WZ takes the port plus or minus one.
template <Mode M>
template <int Kind, int Step>
inline void Core<M>::setblockiochip(uint8_t m) {
    const uint8_t b = bc.hi();
    const unsigned sum = m + (Kind == 2 ? uint8_t(bc.lo() + Step) : uint8_t(hl.w));
    regf() = uint8_t((znptable[b] & ~flag::P) | ((m >> 6) & flag::N) |
                     (sum > 0xFF ? flag::H | flag::C : 0) |
                     (znptable[uint8_t((sum & 7) ^ b)] & flag::P));
}

// A repeating pass that goes round again on the real chip: bits 5 and 3 come from the high
// byte of PC (back at the instruction), WZ takes PC plus one, and an input or output pass
// forms H and P/V anew from B as the repeat's extra cycles leave them.
template <Mode M>
template <int Kind>
inline void Core<M>::setrepeatchip(uint8_t m) {
    uint8_t f = uint8_t((regf() & ~(flag::F5 | flag::F3)) | (pc.hi() & (flag::F5 | flag::F3)));
    real.wz.w = uint16_t(pc.w + 1);
    if constexpr (Kind >= 2) {
        const uint8_t b = bc.hi();
        const auto odd = [](unsigned v) { return (znptable[v & 7] & flag::P) ? 0 : flag::P; };
        uint8_t p;
        uint8_t h = 0;
        if (f & flag::C) {
            const bool subtract = m & 0x80;
            p = odd(subtract ? b - 1 : b + 1);
            h = bitif((b & 0x0F) == (subtract ? 0x00 : 0x0F), flag::H);
        } else {
            p = odd(b);
        }
        f = uint8_t(((f & ~flag::H) | h) ^ p);
    }
    regf() = f;
}

// One pass of a block instruction; Step is +1 or -1 for HL (and DE). Returns the byte moved
// or compared.
template <Mode M>
template <int Kind, int Step, bool Repeat>
inline uint8_t Core<M>::blockpass() {
    uint8_t m;
    if constexpr (Kind == 0) {                                       // LDI / LDD
        m = memread(hl.w);
        memwrite(de.w, m);
        internal(de.w, 2);
        de.w = uint16_t(de.w + Step);
        --bc.w;
        if constexpr (exact) {
            // Bits 5 and 3 from bits 1 and 3 of A plus the byte; H and N clear.
            const uint8_t n = uint8_t(rega() + m);
            regf() = uint8_t((regf() & (flag::S | flag::Z | flag::C)) | (n & flag::F3) |
                             ((n << 4) & flag::F5) | bitif(bc.w != 0, flag::P));
        } else {
            setpvfrombc();
        }
    } else if constexpr (Kind == 1) {                                // CPI / CPD
        m = memread(hl.w);
        internal(hl.w, 5);
        --bc.w;
        if constexpr (exact) {
            // As CP, but C kept, and bits 5 and 3 from bits 1 and 3 of A minus the byte minus H.
            const uint8_t f = chip::subtractflags(rega(), m);
            const uint8_t n = uint8_t(rega() - m - ((f & flag::H) ? 1 : 0));
            regf() = uint8_t((f & (flag::S | flag::Z | flag::H | flag::N)) | (regf() & flag::C) |
                             (n & flag::F3) | ((n << 4) & flag::F5) | bitif(bc.w != 0, flag::P));
            real.wz.w = uint16_t(real.wz.w + Step);
        } else {
            setcp(rega(), m);
            setpvfrombc();
        }
    } else if constexpr (Kind == 2) {                                // INI / IND
        if constexpr (exact) real.wz.w = uint16_t(bc.w + Step);
        internalir(1);
        m = z80in(bc.w);
        memwrite(hl.w, m);
        --bc.hi();
        if constexpr (exact) setblockiochip<Kind, Step>(m);
        else setblockio();
    } else {                                                         // OUTI / OUTD
        internalir(1);
        m = memread(hl.w);
        --bc.hi();
        z80out(bc.w, m);
        if constexpr (exact) {
            real.wz.w = uint16_t(bc.w + Step);
            hl.w = uint16_t(hl.w + Step);
            setblockiochip<Kind, Step>(m);
            return m;
        } else if constexpr (Step < 0 && !Repeat) {
            // OUTD: only P/V changes, from the decremented B.
            regf() = uint8_t((regf() & ~flag::P) | bitif(bc.hi() != 0, flag::P));
        } else {
            setblockio();
        }
    }
    hl.w = uint16_t(hl.w + Step);
    return m;
}

// The five T-states a repeating pass spends going round again, with the address of its last
// memory access on the bus (the port's, for an output).
template <Mode M>
template <int Kind, int Step>
inline void Core<M>::repeatinternal() {
    if constexpr (Kind == 0) internal(uint16_t(de.w - Step), 5);
    else if constexpr (Kind == 3) internal(bc.w, 5);
    else internal(uint16_t(hl.w - Step), 5);
}

// Whether a repeating block instruction goes round again after this pass.
template <Mode M>
template <int Kind>
inline bool Core<M>::repeats(uint8_t compared) {
    if constexpr (Kind == 0) return bc.w != 0;
    else if constexpr (Kind == 1) return bc.w != 0 && rega() != compared;
    else return bc.hi() != 0;
}

template <Mode M>
template <int Kind, int Step, bool Repeat>
inline void Core<M>::block() {
    const uint8_t m = blockpass<Kind, Step, Repeat>();
    if constexpr (Repeat) {
        // Each pass is an instruction of its own, so interrupts and line ends fall between.
        if (repeats<Kind>(m)) {
            repeatinternal<Kind, Step>();
            pc.w = uint16_t(pc.w - 2);
            if constexpr (exact) setrepeatchip<Kind>(m);
            charge(Kind == 1 ? pick(28, 21) : 21);
        } else {
            charge(Kind == 1 ? pick(20, 16) : 16);
        }
    } else {
        constexpr int charges[4] = {16, 20, 16, 24};
        charge(exact ? 16 : charges[Kind]);
    }
}

template <Mode M>
template <int Op>
inline void Core<M>::edquarter1() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr ((z == 0 || z == 1) && y == 6 && !exact) charge(12); // ED 70, ED 71: nothing
    else if constexpr (z == 0) {                                     // IN r,(C); ED 70 IN (C)
        if constexpr (exact) real.wz.w = uint16_t(bc.w + 1);
        const uint8_t v = z80in(bc.w);
        if constexpr (y != 6) reg8<y>() = v;
        if constexpr (exact) regf() = chip::loadflags(regf(), v);
        else setzn(v);
        charge(12);
    }
    else if constexpr (z == 1) {                                     // OUT (C),r; ED 71 OUT (C),0
        if constexpr (exact) real.wz.w = uint16_t(bc.w + 1);
        if constexpr (y == 6) z80out(bc.w, 0);
        else z80out(bc.w, reg8<y>());
        charge(12);
    }
    else if constexpr (z == 2 && q == 0) {                           // SBC HL,rp
        const uint16_t v = reg16<p>().w;
        internalir(7);
        const uint16_t result = uint16_t(hl.w - v - (regf() & flag::C));
        if constexpr (exact) real.wz.w = uint16_t(hl.w + 1);
        setsbc16(hl.w, v);
        hl.w = result;
        charge(pick(16, 15));
    }
    else if constexpr (z == 2) {                                     // ADC HL,rp
        internalir(7);
        const uint16_t v = reg16<p>().w;
        if constexpr (exact) real.wz.w = uint16_t(hl.w + 1);
        setadc16(hl.w, v);
        hl.w = uint16_t(hl.w + v + tempc());
        charge(pick(16, 15));
    }
    else if constexpr (z == 3 && q == 0) {                           // LD (nn),rp
        writeword(loadaddress(fetchword()), reg16<p>().w);
        charge(pick(24, 20));
    }
    else if constexpr (z == 3) {                                     // LD rp,(nn)
        reg16<p>().w = readword(loadaddress(fetchword()));
        charge(pick(24, 20));
    }
    else if constexpr (z == 4) {                                     // NEG
        const uint8_t a = rega();
        setsub(0, a);
        rega() = uint8_t(-a);
        charge(8);
    }
    else if constexpr (z == 5) {                                     // RETN, RETI
        iff1 = iff2;
        watchinterrupts();
        ret();
        charge(14);
    }
    else if constexpr (z == 6) {                                     // IM 0 / 1 / 2
        constexpr int modes[4] = {0, 0, 1, 2};
        im = modes[y & 3];
        charge(8);
    }
    else if constexpr (y == 0) { internalir(1); ir.hi() = rega(); charge(pick(8, 9)); } // LD I,A
    else if constexpr (y == 1 && exact) {                            // LD R,A on the chip
        // R ends as A: the instruction's own step, which comes after, is allowed for.
        internalir(1);
        setrefresh(uint8_t(rega() - 1));
        ir.lo() = rega();
        charge(9);
    }
    else if constexpr (y == 1) { setrefresh(rega()); charge(8); }  // LD R,A
    else if constexpr (exact && (y == 2 || y == 3)) {                // LD A,I and LD A,R on the chip
        // R as it stands after this instruction's own step; P/V from IFF2.
        internalir(1);
        rega() = y == 2 ? uint8_t(ir.hi()) : uint8_t(((ins + 1 + rbias) & 0x7F) | (ir.lo() & 0x80));
        regf() = uint8_t((chip::loadflags(regf(), rega()) & ~flag::P) | bitif(iff2, flag::P));
        charge(9);
    }
    else if constexpr (y == 2) { rega() = ir.hi(); charge(9); }    // LD A,I
    else if constexpr (y == 3) { rega() = refresh(); charge(9); }  // LD A,R
    else if constexpr (y == 4 || y == 5) {                           // RRD, RLD
        if constexpr (exact) real.wz.w = uint16_t(hl.w + 1);
        const uint8_t m = memread(hl.w);
        internal(hl.w, 4);
        uint8_t& a = rega();
        if constexpr (y == 4) {
            memwrite(hl.w, uint8_t(a << 4 | m >> 4));
            a = uint8_t((a & 0xF0) | (m & 0x0F));
        } else {
            memwrite(hl.w, uint8_t(m << 4 | (a & 0x0F)));
            a = uint8_t((a & 0xF0) | m >> 4);
        }
        if constexpr (exact) regf() = chip::loadflags(regf(), a);
        else setznc(a);
        charge(pick(20, 18));
    }
    else charge(pick(4, 8));                                       // ED 77, ED 7F: nothing
}

// Whether the ED opcode Op forms flags, so that the real chip's Q takes them: IN r,(C), ADC and
// SBC HL, NEG, LD A,I, LD A,R, RRD, RLD and the block instructions.
constexpr bool edformsflags(int op) {
    const int y = (op >> 3) & 7, z = op & 7;
    if (op >= 0x40 && op < 0x80) return z == 0 || z == 2 || z == 4 || (z == 7 && y >= 2 && y <= 5);
    return op >= 0xA0 && op < 0xC0 && z <= 3;
}

template <Mode M>
template <int Op>
inline void Core<M>::ed() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (Op >= 0x40 && Op < 0x80) edquarter1<Op>();
    else if constexpr (Op >= 0xA0 && Op < 0xC0 && z <= 3)
        block<z, (y & 1) ? -1 : 1, (y >= 6)>();
    else charge(pick(4, 8));                                       // no effect
    latch<edformsflags(Op), (Op == 0x57 || Op == 0x5F) ? Last::ldair : Last::plain>();
}
