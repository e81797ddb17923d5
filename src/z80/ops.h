// Building blocks shared by the instruction groups: operand fetch, stack, register selection
// by opcode bits, and the operations that several groups perform alike.
//
// Legend used across the instruction files:
//   r    an 8-bit register chosen by three opcode bits: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A
//        (6 is the byte at HL, or at IX+d / IY+d in the index groups)
//   n    an immediate byte, nn an immediate word (low byte first)
//   d    a signed displacement byte of an indexed operand, e that of a relative jump
//   cc   a condition chosen by three opcode bits: NZ, Z, NC, C, PO, PE, P, M
//   X    the register that stands for HL: hl itself, or ix / iy after a DD / FD prefix
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "flags.h"

using Handler = void (*)();

// ---- Operand fetch and memory words ----
inline uint8_t fetchbyte() { return readmem(pc.w++); }
inline uint16_t fetchword() {
    const uint8_t low = fetchbyte();
    return uint16_t(low | fetchbyte() << 8);
}
inline uint16_t readword(uint16_t a) { return uint16_t(readmem(a) | readmem(uint16_t(a + 1)) << 8); }
inline void writeword(uint16_t a, uint16_t v) {
    writemem(a, uint8_t(v));
    writemem(uint16_t(a + 1), uint8_t(v >> 8));
}

// ---- Stack ----
inline void push(uint16_t v) {
    writemem(--sp.w, uint8_t(v >> 8));
    writemem(--sp.w, uint8_t(v));
}
inline uint8_t pull() { return readmem(sp.w++); }
inline uint16_t pop() {
    const uint8_t low = pull();
    return uint16_t(low | pull() << 8);
}

// ---- Registers by opcode bits ----
inline uint8_t& rega() { return af.hi(); }
inline uint8_t& regf() { return af.lo(); }
inline uint8_t& regr() { return ir.lo(); }

// The 8-bit register numbered R, with H and L taken from X (the halves of IX or IY after a
// prefix). R = 6 is the memory operand and is never a register.
template <int R, RegPair& X = hl>
inline uint8_t& reg8() {
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return bc.hi();
    else if constexpr (R == 1) return bc.lo();
    else if constexpr (R == 2) return de.hi();
    else if constexpr (R == 3) return de.lo();
    else if constexpr (R == 4) return X.hi();
    else if constexpr (R == 5) return X.lo();
    else return af.hi();
}

// The register pair numbered P in the rp column of the opcode chart: BC, DE, X, SP.
template <int P, RegPair& X = hl>
inline RegPair& reg16() {
    if constexpr (P == 0) return bc;
    else if constexpr (P == 1) return de;
    else if constexpr (P == 2) return X;
    else return sp;
}

// Condition numbered CC: NZ, Z, NC, C, PO, PE, P, M.
template <int CC>
inline bool condition() {
    constexpr uint8_t masks[4] = {flag::Z, flag::C, flag::P, flag::S};
    const bool set = (regf() & masks[CC >> 1]) != 0;
    return (CC & 1) ? set : !set;
}

// ---- Operations shared by several groups ----

// The accumulator operation numbered OP: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
template <int OP>
inline void alu(uint8_t v) {
    uint8_t& a = rega();
    if constexpr (OP == 0) { setadd(a, v); a = uint8_t(a + v); }
    else if constexpr (OP == 1) { setadc(a, v); a = uint8_t(a + v + tempc); }
    else if constexpr (OP == 2) { setsub(a, v); a = uint8_t(a - v); }
    else if constexpr (OP == 3) { setsbc(a, v); a = uint8_t(a - v - tempc); }
    else if constexpr (OP == 7) setcp(a, v);
    else {
        if constexpr (OP == 4) a &= v;
        else if constexpr (OP == 5) a ^= v;
        else a |= v;
        // H keeps its value; N and C end clear.
        regf() = uint8_t(((regf() & (flag::H | flag::N)) | znptable[a]) & ~(flag::N | flag::C));
    }
}

// AND, XOR and OR on an indexed operand (and AND / OR on the index halves) keep N as well.
template <int OP>
inline void logickeepn(uint8_t v) {
    uint8_t& a = rega();
    if constexpr (OP == 4) a &= v;
    else if constexpr (OP == 5) a ^= v;
    else a |= v;
    setzn(a);
}

inline uint8_t inc8(uint8_t v) {
    const uint8_t r = uint8_t(v + 1);
    setinc(r);
    return r;
}

inline uint8_t dec8(uint8_t v) {
    const uint8_t r = uint8_t(v - 1);
    setdec(r);
    return r;
}

inline void add16(RegPair& target, uint16_t v) {
    setadd16(target.w, v);
    target.w = uint16_t(target.w + v);
}

// The CB rotate or shift numbered OP: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL. C takes the bit
// shifted out, then S, Z, bits 5 and 3 and parity come from the result; H and N are kept.
template <int OP>
inline uint8_t rotate(uint8_t v) {
    uint8_t r;
    bool out;
    if constexpr (OP == 0) { out = v & 0x80; r = uint8_t(v << 1 | v >> 7); }
    else if constexpr (OP == 1) { out = v & 0x01; r = uint8_t(v >> 1 | v << 7); }
    else if constexpr (OP == 2) { out = v & 0x80; r = uint8_t(v << 1 | tempc); }
    else if constexpr (OP == 3) { out = v & 0x01; r = uint8_t(v >> 1 | tempc << 7); }
    else if constexpr (OP == 4) { out = v & 0x80; r = uint8_t(v << 1); }
    else if constexpr (OP == 5) { out = v & 0x01; r = uint8_t(v >> 1 | (v & 0x80)); }
    else if constexpr (OP == 6) { out = v & 0x80; r = uint8_t(v << 1 | 1); }
    else { out = v & 0x01; r = uint8_t(v >> 1); }
    regf() = uint8_t((regf() & ~flag::C) | bitif(out, flag::C));
    setznc(r);
    return r;
}

// The new byte of the CB operation Op (a rotate, RES or SET; bits 7-6 pick the group).
template <int Op>
inline uint8_t cbmodify(uint8_t v) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7;
    if constexpr (x == 0) return rotate<y>(v);
    else if constexpr (x == 2) return uint8_t(v & ~(1 << y));
    else return uint8_t(v | (1 << y));
}

// BIT n: S, Z, bits 5 and 3 and parity from the tested bit alone; H, N and C are kept.
template <int BIT>
inline void testbit(uint8_t v) { setznc(uint8_t(v & (1 << BIT))); }

// A prefixed opcode without an entry: consumed, no effect, no charge. Such instructions do not
// bring the budget down, so a frame of them alone would never end; once a frame has run more of
// them than any real program does, each further one ends its line as if its budget were spent.
// Counting by frame rather than by unbroken run also ends a frame whose chains are broken now
// and then by a charged instruction (a chain wrapping round memory past a few pushed bytes).
constexpr int unchargedlimit = 65536;
inline void noeffect() {
    if (++uncharged > unchargedlimit && cycles > 0) cycles = 0;
}

// A HALT that repeats to the end of the line, with no request pending and no EI in progress,
// changes nothing but the count, R and the budget on each further pass: make those passes at
// once, exactly as they would have run one by one.
inline void skiphaltpasses() {
    if (iff1 > 1 || cycles <= 0) return;
    const int passes = (cycles + 3) / 4;
    ins += uint64_t(passes);
    regr() = uint8_t(regr() + passes);
    cycles -= 4 * passes;
}

// ---- The dispatch tables ----
using Table = std::array<Handler, 256>;
extern const Table basetable;  // unprefixed
extern const Table cbtable;    // after CB
extern const Table edtable;    // after ED
extern const Table ddtable;    // after DD: IX
extern const Table fdtable;    // after FD: IY
void indexcb(uint16_t index);  // after DD CB / FD CB, with IX or IY: reads d and the opcode

// Builds a 256-entry table from a handler template indexed by the opcode: Entry<op>::run.
template <template <int> class Entry, size_t... Op>
constexpr auto maketable(std::index_sequence<Op...>) {
    return std::array{&Entry<int(Op)>::run...};
}
template <template <int> class Entry>
constexpr auto maketable() {
    return maketable<Entry>(std::make_index_sequence<256>());
}
