// The ED group. 40-7F: port input and output through C, 16-bit ADC / SBC, the ED word loads,
// NEG, RETN / RETI, IM, the I and R transfers, RRD and RLD. A0-BB: the block instructions,
// y = bits 5-3 choosing the direction and repetition (4 I, 5 D, 6 IR, 7 DR), z = bits 2-0 the
// kind (0 LD, 1 CP, 2 IN, 3 OUT). Every other second byte is a no-effect instruction of 4.
#pragma once

#include "ops.h"

// The block input and output instructions: Z, S and bits 5 and 3 from the decremented B,
// N set, H, P/V and C kept.
inline void Core::setblockio() {
    regf() = uint8_t((regf() & (flag::H | flag::P | flag::C)) |
                     (znptable[bc.hi()] & (flag::S | flag::Z | flag::F5 | flag::F3)) | flag::N);
}

inline void Core::setpvfrombc() {
    regf() = uint8_t((regf() & ~flag::P) | bitif(bc.w != 0, flag::P));
}

// One pass of a block instruction; Step is +1 or -1 for HL (and DE). Returns the byte moved
// or compared.
template <int Kind, int Step, bool Repeat>
inline uint8_t Core::blockpass() {
    uint8_t m;
    if constexpr (Kind == 0) {                                       // LDI / LDD
        m = readmem(hl.w);
        writemem(de.w, m);
        de.w = uint16_t(de.w + Step);
        --bc.w;
        setpvfrombc();
    } else if constexpr (Kind == 1) {                                // CPI / CPD
        m = readmem(hl.w);
        setcp(rega(), m);
        --bc.w;
        setpvfrombc();
    } else if constexpr (Kind == 2) {                                // INI / IND
        m = z80in(bc.w);
        writemem(hl.w, m);
        --bc.hi();
        setblockio();
    } else {                                                         // OUTI / OUTD
        m = readmem(hl.w);
        --bc.hi();
        z80out(bc.w, m);
        if constexpr (Step < 0 && !Repeat) {
            // OUTD: only P/V changes, from the decremented B.
            regf() = uint8_t((regf() & ~flag::P) | bitif(bc.hi() != 0, flag::P));
        } else {
            setblockio();
        }
    }
    hl.w = uint16_t(hl.w + Step);
    return m;
}

// Whether a repeating block instruction goes round again after this pass.
template <int Kind>
inline bool Core::repeats(uint8_t compared) {
    if constexpr (Kind == 0) return bc.w != 0;
    else if constexpr (Kind == 1) return bc.w != 0 && rega() != compared;
    else return bc.hi() != 0;
}

template <int Kind, int Step, bool Repeat>
inline void Core::block() {
    const uint8_t m = blockpass<Kind, Step, Repeat>();
    if constexpr (Repeat) {
        // Each pass is an instruction of its own, so interrupts and line ends fall between.
        if (repeats<Kind>(m)) {
            pc.w = uint16_t(pc.w - 2);
            cycles -= Kind == 1 ? 28 : 21;
        } else {
            cycles -= Kind == 1 ? 20 : 16;
        }
    } else {
        constexpr int charges[4] = {16, 20, 16, 24};
        cycles -= charges[Kind];
    }
}

template <int Op>
inline void Core::edquarter1() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr ((z == 0 || z == 1) && y == 6) cycles -= 12;       // ED 70, ED 71: nothing
    else if constexpr (z == 0) {                                     // IN r,(C)
        const uint8_t v = z80in(bc.w);
        reg8<y>() = v;
        setzn(v);
        cycles -= 12;
    }
    else if constexpr (z == 1) { z80out(bc.w, reg8<y>()); cycles -= 12; } // OUT (C),r
    else if constexpr (z == 2 && q == 0) {                           // SBC HL,rp
        const uint16_t v = reg16<p>().w;
        const uint16_t result = uint16_t(hl.w - v - (regf() & flag::C));
        setsbc16(hl.w, v);
        hl.w = result;
        cycles -= 16;
    }
    else if constexpr (z == 2) {                                     // ADC HL,rp
        const uint16_t v = reg16<p>().w;
        setadc16(hl.w, v);
        hl.w = uint16_t(hl.w + v + tempc());
        cycles -= 16;
    }
    else if constexpr (z == 3 && q == 0) { writeword(fetchword(), reg16<p>().w); cycles -= 24; }
    else if constexpr (z == 3) { reg16<p>().w = readword(fetchword()); cycles -= 24; }
    else if constexpr (z == 4) {                                     // NEG
        const uint8_t a = rega();
        setsub(0, a);
        rega() = uint8_t(-a);
        cycles -= 8;
    }
    else if constexpr (z == 5) {                                     // RETN, RETI
        iff1 = iff2;
        watchinterrupts();
        pc.w = pop();
        cycles -= 14;
    }
    else if constexpr (z == 6) {                                     // IM 0 / 1 / 2
        constexpr int modes[4] = {0, 0, 1, 2};
        im = modes[y & 3];
        cycles -= 8;
    }
    else if constexpr (y == 0) { ir.hi() = rega(); cycles -= 8; }    // LD I,A
    else if constexpr (y == 1) { setrefresh(rega()); cycles -= 8; }  // LD R,A
    else if constexpr (y == 2) { rega() = ir.hi(); cycles -= 9; }    // LD A,I
    else if constexpr (y == 3) { rega() = refresh(); cycles -= 9; }  // LD A,R
    else if constexpr (y == 4 || y == 5) {                           // RRD, RLD
        const uint8_t m = readmem(hl.w);
        uint8_t& a = rega();
        if constexpr (y == 4) {
            writemem(hl.w, uint8_t(a << 4 | m >> 4));
            a = uint8_t((a & 0xF0) | (m & 0x0F));
        } else {
            writemem(hl.w, uint8_t(m << 4 | (a & 0x0F)));
            a = uint8_t((a & 0xF0) | m >> 4);
        }
        setznc(a);
        cycles -= 20;
    }
    else cycles -= 4;                                                // ED 77, ED 7F: nothing
}

template <int Op>
inline void Core::ed() {
    constexpr int y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (Op >= 0x40 && Op < 0x80) edquarter1<Op>();
    else if constexpr (Op >= 0xA0 && Op < 0xC0 && z <= 3)
        block<z, (y & 1) ? -1 : 1, (y >= 6)>();
    else cycles -= 4;                                                // no effect
}
