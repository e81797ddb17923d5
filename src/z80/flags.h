// The flag functions: each writes F (the low byte of af) from an operation's operands or
// result and changes no other register. They are small and expanded in place by the handlers.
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
inline void setzn(uint8_t v) { af.lo() = (af.lo() & (flag::H | flag::N)) | znptable[v]; }

// As setzn, but the carry is kept as well.
inline void setznc(uint8_t v) {
    af.lo() = (af.lo() & (flag::H | flag::N | flag::C)) | znptable[v];
}

// S, Z and bits 5 and 3 of a byte result, parity left out for the caller's overflow rule.
inline uint8_t sz53(uint8_t r) { return znptable[r] & ~flag::P; }

inline bool addoverflow8(int a, int b, int r) { return ((a ^ ~b) & (a ^ r) & 0x80) != 0; }
inline bool suboverflow8(int a, int b, int r) { return ((a ^ b) & (a ^ r) & 0x80) != 0; }

inline void setadd(uint8_t a, uint8_t b) {
    const int sum = a + b;
    const uint8_t r = uint8_t(sum);
    af.lo() = sz53(r) | bitif((a & 0x0F) + (b & 0x0F) > 0x0F, flag::H) |
              bitif(addoverflow8(a, b, r), flag::P) | bitif(sum > 0xFF, flag::C);
}

// The incoming carry counts for the result and C, not for H and P/V.
inline void setadc(uint8_t a, uint8_t b) {
    const int sum = a + b + tempc;
    af.lo() = sz53(uint8_t(sum)) | bitif((a & 0x0F) + (b & 0x0F) > 0x0F, flag::H) |
              bitif(addoverflow8(a, b, a + b), flag::P) | bitif(sum > 0xFF, flag::C);
}

// H is seen only when bit 3 of a is clear and bit 3 of the difference is set.
inline uint8_t subflags(uint8_t a, uint8_t b) {
    const uint8_t r = uint8_t(a - b);
    return bitif(!(a & 0x08) && (r & 0x08), flag::H) | bitif(suboverflow8(a, b, r), flag::P) |
           flag::N | bitif(a < b, flag::C);
}

inline void setsub(uint8_t a, uint8_t b) { af.lo() = sz53(uint8_t(a - b)) | subflags(a, b); }

inline void setcp(uint8_t a, uint8_t b) { setsub(a, b); }

// The incoming carry counts for the result and C, not for H and P/V.
inline void setsbc(uint8_t a, uint8_t b) {
    const uint8_t r = uint8_t(a - b - tempc);
    af.lo() = sz53(r) | (subflags(a, b) & ~flag::C) | bitif(a < b + tempc, flag::C);
}

// Takes the result; bits 5 and 3 are ORed into their old values.
inline void setinc(uint8_t r) {
    af.lo() = (af.lo() & (flag::C | flag::F5 | flag::F3)) | sz53(r) |
              bitif((r & 0x0F) == 0, flag::H) | bitif(r == 0x80, flag::P);
}

// Takes the result.
inline void setdec(uint8_t r) {
    af.lo() = (af.lo() & flag::C) | sz53(r) | flag::N | bitif((r & 0x0F) == 0x0F, flag::H) |
              bitif(r == 0x7F, flag::P);
}

// Only H, N and C are written; H sees a carry out of bit 11 only when bits 12 and 11 go
// from 0 1 to 1 0.
inline void setadd16(uint16_t a, uint16_t b) {
    const int sum = a + b;
    const bool half = (a & 0x1800) == 0x0800 && (sum & 0x1800) == 0x1000;
    af.lo() = (af.lo() & (flag::S | flag::Z | flag::F5 | flag::F3 | flag::P)) |
              bitif(half, flag::H) | bitif(sum > 0xFFFF, flag::C);
}

// The incoming carry (tempc) counts for the result and C only; bits 5 and 3 end clear.
inline void setadc16(uint16_t a, uint16_t b) {
    const int sum = a + b + tempc;
    const int plain = a + b;
    const bool overflow = ((a ^ ~b) & (a ^ plain) & 0x8000) != 0;
    af.lo() = (znptable16[uint16_t(sum)] & ~flag::P) |
              bitif((a & 0x0FFF) + (b & 0x0FFF) > 0x0FFF, flag::H) | bitif(overflow, flag::P) |
              bitif(sum > 0xFFFF, flag::C);
}

// The carry (bit 0 of F now) is folded into the subtrahend first; bits 5 and 3 are kept.
inline void setsbc16(uint16_t a, uint16_t b) {
    const uint16_t d = uint16_t(b + (af.lo() & flag::C));
    const uint16_t r = uint16_t(a - d);
    const bool overflow = ((a ^ d) & (a ^ r) & 0x8000) != 0;
    af.lo() = (af.lo() & (flag::F5 | flag::F3)) | (znptable16[r] & ~flag::P) | flag::N |
              bitif(!(a & 0x0800) && (r & 0x0800), flag::H) | bitif(overflow, flag::P) |
              bitif(a < d, flag::C);
}
