// The register file and the frame loop: 312 lines of 224 T-states, with the common step
// after every instruction (count, refresh register, interrupt acceptance, delayed EI).
//
// Each line runs on a Core, a local copy of the registers and counters that the compiler keeps
// in host registers, with every instruction group's handlers expanded into one dispatch; the
// copy is written back to the globals at the line's end and around every port access.
#include "ops_base.h"
#include "ops_cb.h"
#include "ops_ed.h"
#include "ops_index.h"
#include "ops_indexcb.h"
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

Core Core::load() {
    Core core{::af.hi(), ::af.lo(), {::bc.w}, {::de.w}, {::hl.w}, {::sp.w}, {::pc.w},
              uint8_t(::tempc), ::cycles, ::ins, uint8_t(::ir.lo() - ::ins), 0};
    core.watchinterrupts();
    return core;
}

void Core::store() const {
    ::af.w = afword(), ::bc.w = bc.w, ::de.w = de.w, ::hl.w = hl.w, ::sp.w = sp.w, ::pc.w = pc.w;
    ::ir.lo() = refresh();
    ::tempc = tempc(), ::cycles = cycles, ::ins = ins;
}

// A port hook sees the machine exactly as it stands, the T-state included, and what it
// changes is taken up again.
uint8_t Core::z80in(uint16_t port) {
    store();
    const uint8_t value = ::z80in(port);
    *this = load();
    return value;
}

void Core::z80out(uint16_t port, uint8_t value) {
    store();
    ::z80out(port, value);
    *this = load();
}

void Core::basegroup(uint8_t op) { VOST_OPSWITCH(op, base) }
void Core::cbgroup(uint8_t op) { VOST_OPSWITCH(op, cb) }
void Core::edgroup(uint8_t op) { VOST_OPSWITCH(op, ed) }
void Core::ddgroup(uint8_t op) { VOST_OPSWITCH(op, dd) }
void Core::fdgroup(uint8_t op) { VOST_OPSWITCH(op, fd) }
void Core::indexcbgroup(uint8_t op, uint16_t address) { VOST_OPSWITCH(op, indexcbop, address) }

// The frame interrupt, taken in the common step of an instruction.
void Core::acceptinterrupt() {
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
void Core::interruptstate() {
    if (intreq && iff1 == 1) acceptinterrupt();
    // EI becomes effective after the instruction that follows it, so EI; RET returns
    // before an interrupt can come in.
    if (iff1 == 3) {
        iff1 = 1;
        iff2 = 1;
    } else if (iff1 == 2) {
        iff1 = 3;
    }
    watchinterrupts();
}

inline void Core::commonstep() {
    if (attention()) interruptstate();
}

inline void Core::step() {
    const uint8_t op = fetchbyte();
    fetchedf = regf();
    basegroup(op);
    ++ins;
}

// Both entries expand every handler into themselves (flatten), so that the Core never leaves
// host registers for a call.
[[gnu::flatten]] void stepz80() {
    Core core = Core::load();
    core.step();
    core.commonstep();
    core.store();
}

namespace {

// One line's instructions, until its budget is spent. The inner loop runs them back to back
// until the budget is spent or the interrupt state needs a look (stop).
[[gnu::flatten]] void runline() {
    Core core = Core::load();
    while (core.cycles > 0) {
        do core.step();
        while (core.cycles > core.stop);
        core.commonstep();
    }
    core.store();
}

} // namespace

// ---- The monitor's entry ----
// One line's instructions as runline runs them, each with its common step, but stopping before
// any instruction whose address is marked in stops: false when it stopped there with budget left.
// The look at the mark stays in the Core's loop, so a breakpoint costs one load an instruction.
[[gnu::flatten]] bool runlineuntil(const uint8_t* stops) {
    Core core = Core::load();
    while (core.cycles > 0) {
        if (stops[core.pc.w]) {
            core.store();
            return false;
        }
        core.step();
        core.commonstep();
    }
    core.store();
    return true;
}

void execz80() {
    uncharged = 0;
    for (int line = 0; line < linesperframe; ++line) {
        curline = line;
        // Before the budget is raised: a debt carried over from the last line has moved time on.
        pollline(line, line * tstatesperline - cycles);
        cycles += tstatesperline;
        runline();
    }
}
