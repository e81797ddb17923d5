// The flag rules. Each ...flags function computes F from an operation's operands or result
// (and, where some bits are kept, the old F); it touches no state, so the processor's dispatch
// loop applies it to the F it holds in a register. Each set... function applies the same rule
// to the global register file: F (the low byte of af) is written and no other register.
#pragma once

#include "z80.h"

namespace flag {
constexpr uint8_t S = 0x80;  // sign
constexpr uint8_t Z = 0x40;  // zero
constexpr uint8_t F5 = 0x20; // undocumented bit 5
constexpr uint8_t H = 0x10;  // half carry
constexpr uint8_t F3 = 0x08; // undocumented bit 3
constexpr uint8_t P = 0x04;  // parity or overflow
constexpr uint8_t N = 0x02;  // subtract
constexpr uint8_t C = 0x01;  // carry
} // namespace flag

inline uint8_t bitif(bool condition, uint8_t bit) { return condition ? bit : 0; }

// Flags of a byte result: S, Z, bits 5 and 3 and parity from v; H and N kept; C cleared.
inline uint8_t znflags(uint8_t f, uint8_t v) {
    return uint8_t((f & (flag::H | flag::N)) | znptable[v]);
}

// As znflags, but the carry is kept as well.
inline uint8_t zncflags(uint8_t f, uint8_t v) {
    return uint8_t((f & (flag::H | flag::N | flag::C)) | znptable[v]);
}

// S, Z and bits 5 and 3 of a byte result, parity left out for the caller's overflow rule.
inline uint8_t sz53(uint8_t r) { return znptable[r] & ~flag::P; }

// The overflow (P/V) bit of an 8-bit sum or difference r of a and b.
inline uint8_t addoverflow8(int a, int b, int r) { return uint8_t(((a ^ ~b) & (a ^ r) & 0x80) >> 5); }
inline uint8_t suboverflow8(int a, int b, int r) { return uint8_t(((a ^ b) & (a ^ r) & 0x80) >> 5); }

// The carry out of bit 3 of a + b (or the borrow of a - b) is bit 4 of a ^ b ^ r.
inline uint8_t halfcarry(int a, int b, int r) { return uint8_t((a ^ b ^ r) & flag::H); }

inline uint8_t addflags(uint8_t a, uint8_t b) {
    const int sum = a + b;
    return sz53(uint8_t(sum)) | halfcarry(a, b, sum) | addoverflow8(a, b, sum) | uint8_t(sum >> 8);
}

// The incoming carry counts for the result and C, not for H and P/V.
inline uint8_t adcflags(uint8_t a, uint8_t b, int carry) {
    const int plain = a + b;
    const int sum = plain + carry;
    return sz53(uint8_t(sum)) | halfcarry(a, b, plain) | addoverflow8(a, b, plain) |
           uint8_t(sum >> 8);
}

// H is seen only when bit 3 of a is clear and bit 3 of the difference is set.
inline uint8_t subflags(uint8_t a, uint8_t b) {
    const uint8_t r = uint8_t(a - b);
    return uint8_t((~a & r & 0x08) << 1) | suboverflow8(a, b, r) | flag::N | bitif(a < b, flag::C);
}

inline uint8_t subtractflags(uint8_t a, uint8_t b) { return sz53(uint8_t(a - b)) | subflags(a, b); }

// The incoming carry counts for the result and C, not for H and P/V.
inline uint8_t sbcflags(uint8_t a, uint8_t b, int carry) {
    const uint8_t r = uint8_t(a - b - carry);
    return sz53(r) | (subflags(a, b) & ~flag::C) | bitif(a < b + carry, flag::C);
}

// Takes the result; bits 5 and 3 are ORed into their old values.
inline uint8_t incflags(uint8_t f, uint8_t r) {
    return (f & (flag::C | flag::F5 | flag::F3)) | sz53(r) | bitif((r & 0x0F) == 0, flag::H) |
           bitif(r == 0x80, flag::P);
}

// Takes the result.
inline uint8_t decflags(uint8_t f, uint8_t r) {
    return (f & flag::C) | sz53(r) | flag::N | bitif((r & 0x0F) == 0x0F, flag::H) |
           bitif(r == 0x7F, flag::P);
}

// Only H, N and C are written; H sees a carry out of bit 11 only when bits 12 and 11 go
// from 0 1 to 1 0.
inline uint8_t add16flags(uint8_t f, uint16_t a, uint16_t b) {
    const int sum = a + b;
    const bool half = (a & 0x1800) == 0x0800 && (sum & 0x1800) == 0x1000;
    return (f & (flag::S | flag::Z | flag::F5 | flag::F3 | flag::P)) | bitif(half, flag::H) |
           bitif(sum > 0xFFFF, flag::C);
}

// The incoming carry counts for the result and C only; bits 5 and 3 end clear.
inline uint8_t adc16flags(uint16_t a, uint16_t b, int carry) {
    const int sum = a + b + carry;
    const int plain = a + b;
    const bool overflow = ((a ^ ~b) & (a ^ plain) & 0x8000) != 0;
    return (znptable16[uint16_t(sum)] & ~flag::P) |
           bitif((a & 0x0FFF) + (b & 0x0FFF) > 0x0FFF, flag::H) | bitif(overflow, flag::P) |
           bitif(sum > 0xFFFF, flag::C);
}

// The carry (bit 0 of F now) is folded into the subtrahend first; bits 5 and 3 are kept.
inline uint8_t sbc16flags(uint8_t f, uint16_t a, uint16_t b) {
    const uint16_t d = uint16_t(b + (f & flag::C));
    const uint16_t r = uint16_t(a - d);
    const bool overflow = ((a ^ d) & (a ^ r) & 0x8000) != 0;
    return (f & (flag::F5 | flag::F3)) | (znptable16[r] & ~flag::P) | flag::N |
           bitif(!(a & 0x0800) && (r & 0x0800), flag::H) | bitif(overflow, flag::P) |
           bitif(a < d, flag::C);
}

// ---- The same rules on the global register file; tempc is the incoming carry ----
inline void setzn(uint8_t v) { af.lo() = znflags(af.lo(), v); }
inline void setznc(uint8_t v) { af.lo() = zncflags(af.lo(), v); }
inline void setadd(uint8_t a, uint8_t b) { af.lo() = addflags(a, b); }
inline void setadc(uint8_t a, uint8_t b) { af.lo() = adcflags(a, b, tempc); }
inline void setsub(uint8_t a, uint8_t b) { af.lo() = subtractflags(a, b); }
inline void setcp(uint8_t a, uint8_t b) { setsub(a, b); }
inline void setsbc(uint8_t a, uint8_t b) { af.lo() = sbcflags(a, b, tempc); }
inline void setinc(uint8_t r) { af.lo() = incflags(af.lo(), r); }
inline void setdec(uint8_t r) { af.lo() = decflags(af.lo(), r); }
inline void setadd16(uint16_t a, uint16_t b) { af.lo() = add16flags(af.lo(), a, b); }
inline void setadc16(uint16_t a, uint16_t b) { af.lo() = adc16flags(a, b, tempc); }
inline void setsbc16(uint16_t a, uint16_t b) { af.lo() = sbc16flags(af.lo(), a, b); }

// ---- The real chip's rules, where the documented machine's above differ ----
// Each takes what the documented rule takes and forms F as an NMOS Z80 does; bits 5 and 3 come
// from the result unless said otherwise. The per-opcode cases recorded from a real Z80 prove
// each one.
namespace chip {

// H and P/V count the incoming carry too: ADC A,0x0F with carry in sets H.
inline uint8_t adcflags(uint8_t a, uint8_t b, int carry) {
    const int sum = a + b + carry;
    return sz53(uint8_t(sum)) | halfcarry(a, b, sum) | addoverflow8(a, b, sum) | uint8_t(sum >> 8);
}

// The borrow out of bit 3 is H; the incoming borrow counts for H, P/V and C.
inline uint8_t sbcflags(uint8_t a, uint8_t b, int carry) {
    const int difference = a - b - carry;
    const uint8_t r = uint8_t(difference);
    return sz53(r) | halfcarry(a, b, difference) | suboverflow8(a, b, r) | flag::N |
           bitif(difference < 0, flag::C);
}

inline uint8_t subtractflags(uint8_t a, uint8_t b) { return sbcflags(a, b, 0); }

// CP: as SUB, but bits 5 and 3 come from the operand, not the difference.
inline uint8_t compareflags(uint8_t a, uint8_t b) {
    return uint8_t((subtractflags(a, b) & ~(flag::F5 | flag::F3)) | (b & (flag::F5 | flag::F3)));
}

// AND sets H, XOR and OR clear it; N and C end clear.
inline uint8_t logicflags(uint8_t r, bool isand) { return uint8_t(znptable[r] | bitif(isand, flag::H)); }

inline uint8_t incflags(uint8_t f, uint8_t r) {
    return (f & flag::C) | sz53(r) | bitif((r & 0x0F) == 0, flag::H) | bitif(r == 0x80, flag::P);
}

// ADD HL,rr: H from the carry out of bit 11, bits 5 and 3 from the high byte of the sum; S, Z
// and P/V kept.
inline uint8_t add16flags(uint8_t f, uint16_t a, uint16_t b) {
    const int sum = a + b;
    return (f & (flag::S | flag::Z | flag::P)) | (uint8_t(sum >> 8) & (flag::F5 | flag::F3)) |
           bitif(((a ^ b ^ sum) & 0x1000) != 0, flag::H) | bitif(sum > 0xFFFF, flag::C);
}

// ADC HL,rr and SBC HL,rr: the 8-bit rules on the high bytes, with the carry out of the low
// bytes coming in, and Z from the whole word.
inline uint8_t adc16flags(uint16_t a, uint16_t b, int carry) {
    const int lowcarry = ((a & 0xFF) + (b & 0xFF) + carry) >> 8;
    const uint16_t r = uint16_t(a + b + carry);
    return uint8_t((adcflags(uint8_t(a >> 8), uint8_t(b >> 8), lowcarry) & ~flag::Z) |
                   bitif(r == 0, flag::Z));
}

inline uint8_t sbc16flags(uint16_t a, uint16_t b, int carry) {
    const int lowborrow = ((a & 0xFF) - (b & 0xFF) - carry) < 0;
    const uint16_t r = uint16_t(a - b - carry);
    return uint8_t((sbcflags(uint8_t(a >> 8), uint8_t(b >> 8), lowborrow) & ~flag::Z) |
                   bitif(r == 0, flag::Z));
}

// The CB rotates and shifts clear H and N.
inline uint8_t rotateflags(uint8_t r, bool out) { return uint8_t(znptable[r] | bitif(out, flag::C)); }

// BIT n: Z and P/V set when the bit is clear, S when bit 7 is tested and set, H set, N clear, C
// kept; bits 5 and 3 from 'shown' (the register tested, or the high byte of WZ for a byte in
// memory).
inline uint8_t bitflags(uint8_t f, uint8_t tested, uint8_t shown) {
    return uint8_t((f & flag::C) | flag::H | (shown & (flag::F5 | flag::F3)) |
                   (tested ? (tested & flag::S) : (flag::Z | flag::P)));
}

// The accumulator rotates RLCA, RRCA, RLA and RRA: S, Z and P/V kept, H and N cleared, bits 5
// and 3 from the new A.
inline uint8_t accrotateflags(uint8_t f, uint8_t a, bool out) {
    return uint8_t((f & (flag::S | flag::Z | flag::P)) | (a & (flag::F5 | flag::F3)) |
                   bitif(out, flag::C));
}

// SCF and CCF: bits 5 and 3 from A, ORed with those of F when the instruction before formed
// no flags (q, the flags it formed, is then 0 and q ^ F is F).
inline uint8_t carryopbits(uint8_t q, uint8_t f, uint8_t a) {
    return uint8_t(((q ^ f) | a) & (flag::F5 | flag::F3));
}

// IN r,(C), RRD, RLD, LD A,I and LD A,R: S, Z, bits 5 and 3 and parity from the value, H and N
// clear, C kept.
inline uint8_t loadflags(uint8_t f, uint8_t v) { return uint8_t((f & flag::C) | znptable[v]); }

} // namespace chip
