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
