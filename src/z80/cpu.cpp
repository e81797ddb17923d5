// The register file and the frame loop: 312 lines of 224 T-states, with the common step
// after every instruction (count, refresh register, interrupt acceptance, delayed EI).
#include "ops.h"
#include "ula/ula.h"

RegPair af, bc, de, hl, ix, iy, sp, pc, ir;
RegPair saf, sbc, sde, shl;
int iff1, iff2, im;
int tempc;

int cycles;
uint64_t ins;
int intreq;
int curline;
int uncharged;

namespace {

// The frame interrupt, taken in the common step of an instruction.
void acceptinterrupt() {
    push(pc.w);
    intreq = 0;
    iff1 = 0;
    iff2 = 1;
    switch (im) {
    case 0:
        cycles -= 12;
        pc.w = 0x0038;
        break;
    case 1:
        cycles -= 13;
        pc.w = 0x0038;
        break;
    case 2: {
        cycles -= 19;
        pc.w = readword(uint16_t(ir.hi() << 8 | 0xFF));
        break;
    }
    default:
        // A mode no IM instruction sets (only a snapshot can): the return address stays
        // pushed and execution goes on where it was.
        break;
    }
}

// The rare part of the common step: a pending request, or an EI on its way to effect.
void interruptstate() {
    if (intreq && iff1 == 1) acceptinterrupt();
    // EI becomes effective after the instruction that follows it, so EI; RET returns
    // before an interrupt can come in.
    if (iff1 == 3) {
        iff1 = 1;
        iff2 = 1;
    } else if (iff1 == 2) {
        iff1 = 3;
    }
}

inline void commonstep() {
    ++ins;
    ++regr();
    if (intreq || iff1 > 1) interruptstate();
}

} // namespace

void stepz80() {
    const uint8_t op = fetchbyte();
    tempc = regf() & flag::C;
    basetable[op]();
    commonstep();
}

void execz80() {
    uncharged = 0;
    for (int line = 0; line < linesperframe; ++line) {
        curline = line;
        // Before the budget is raised: a debt carried over from the last line has moved time on.
        pollline(line, line * tstatesperline - cycles);
        cycles += tstatesperline;
        while (cycles > 0) stepz80();
    }
}
