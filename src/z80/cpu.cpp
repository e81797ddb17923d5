// The register file and the frame loop: 312 lines of 224 T-states (the exact 128K's: 311 of
// 228), with the common step after every instruction (count, refresh register, interrupt
// acceptance, delayed EI).
//
// Each line runs on a Core, a local copy of the registers and counters that the compiler keeps
// in host registers, with every instruction group's handlers expanded into one dispatch; the
// copy is written back to the globals at the line's end and around every port access. The Core
// is compiled once for each machine, the documented one and the exact one, and a frame or a
// step runs the one that exactmachine chooses.
#include <algorithm>

#include "ops_base.h"
#include "ops_cb.h"
#include "ops_ed.h"
#include "ops_index.h"
#include "ops_indexcb.h"

RegPair af, bc, de, hl, ix, iy, sp, pc, ir;
RegPair saf, sbc, sde, shl;
int iff1, iff2, im;
int tempc;

RegPair wz;
uint8_t qlatch;
Last lastkind;
int halted;
int runfloor;
int framebase;
BusWatch buswatch;

int cycles;
uint64_t ins;
int intreq;
int curline;
int uncharged;

namespace {

// The frame interrupt of the real machine is a pulse at the start of the frame, 32 T-states on
// the 48K and 36 on the 128K: a processor that has not taken it by then (interrupts off, or an
// instruction still running) misses it. This is where line 0's budget stands once it is over.
int pulseend() { return frametiming.linetstates - frametiming.interruptlength; }

} // namespace

template <Mode M>
Core<M> Core<M>::load() {
    Core core{::af.hi(), ::af.lo(), {::bc.w}, {::de.w}, {::hl.w}, {::sp.w}, {::pc.w}, {},
              uint8_t(::tempc), ::cycles, ::ins, uint8_t(::ir.lo() - ::ins), 0};
    if constexpr (exact) {
        core.real = {{::wz.w}, ::qlatch, ::lastkind, uint32_t(::ins), noslot, 0};
        framebase = frametstate() + ::cycles;
    }
    core.watchinterrupts();
    return core;
}

template <Mode M>
void Core<M>::store() const {
    ::af.w = afword(), ::bc.w = bc.w, ::de.w = de.w, ::hl.w = hl.w, ::sp.w = sp.w, ::pc.w = pc.w;
    ::ir.lo() = refresh();
    ::tempc = tempc(), ::cycles = cycles, ::ins = ins;
    if constexpr (exact) ::wz.w = real.wz.w, ::qlatch = real.formed, ::lastkind = lastleft();
}

// The first three T-states of the exact machine's port cycle, with the ULA's waits: a port
// whose high byte is a contended address is held as a memory access there would be, at each
// T-state (or, an even port, at its first); an even port, which the ULA answers, is held again
// after the first T-state, as contended memory is, wherever the address is.
template <Mode M>
int Core<M>::heldio(uint16_t port, int cycles) {
    const bool high = contended(port);
    if (port & 1) {
        if (!high) return cycles - 3;
        for (int t = 0; t < 3; ++t) cycles = held(cycles) - 1;
        return held(cycles);
    }
    if (high) cycles = held(cycles);
    return held(cycles - 1) - 2;
}

// A port hook sees the machine exactly as it stands, the T-state included, and what it
// changes is taken up again. On the exact machine that T-state is the port cycle's last, in
// which the chip takes the byte read (and the ULA latches a write): its first three T-states
// and their waits are behind it. Every call is made with the Core written back, so that none
// of it has to be kept across one.
template <Mode M>
uint8_t Core<M>::z80in(uint16_t port) {
    store();
    if constexpr (exact) ::cycles = heldio(port, ::cycles);
    const uint8_t value = ::z80in(port);
    *this = load();
    watch(BusCycle::input, port, value, now());
    if constexpr (exact) --cycles;
    return value;
}

template <Mode M>
void Core<M>::z80out(uint16_t port, uint8_t value) {
    store();
    if constexpr (exact) ::cycles = heldio(port, ::cycles);
    watch(BusCycle::output, port, value, frametstate());
    ::z80out(port, value);
    *this = load();
    if constexpr (exact) --cycles;
}

template <Mode M>
void Core<M>::tellscreen() {
    store();
    screenwrite(frametstate());
    *this = load();
}

template <Mode M> void Core<M>::basegroup(uint8_t op) { VOST_OPSWITCH(op, base) }
template <Mode M> void Core<M>::cbgroup(uint8_t op) { VOST_OPSWITCH(op, cb) }
template <Mode M> void Core<M>::edgroup(uint8_t op) { VOST_OPSWITCH(op, ed) }
template <Mode M> void Core<M>::ddgroup(uint8_t op) { VOST_OPSWITCH(op, dd) }
template <Mode M> void Core<M>::fdgroup(uint8_t op) { VOST_OPSWITCH(op, fd) }
template <Mode M>
void Core<M>::indexcbgroup(uint8_t op, uint16_t address) { VOST_OPSWITCH(op, indexcbop, address) }

// The frame interrupt, taken in the common step of an instruction. On the exact machine the
// acknowledge takes 7 T-states (a fetch with two wait states, then one to move SP) before the
// return address is pushed; in mode 2 the low byte of the table address is what the idle bus
// holds at the acknowledge's fifth T-state, where the chip reads it.
template <Mode M>
void Core<M>::acceptinterrupt() {
    int acknowledged = 0;
    if constexpr (exact) {
        acknowledged = now();
        cycles -= acknowledgetstates;
        halted = 0;
        // The acknowledge is an opcode fetch of its own, which R counts.
        ++rbias;
        // The NMOS chip: P/V of LD A,I or LD A,R reads IFF2 late, after the acknowledge has
        // cleared it.
        if (lastleft() == Last::ldair) regf() = uint8_t(regf() & ~flag::P);
        real.formed = 0;
        marklast(Last::plain, ins);
    }
    push(pc.w);
    // The real machine's request stays asserted to the end of its pulse: an interrupt routine
    // that enables interrupts again within it is entered again.
    if constexpr (!exact) intreq = 0;
    iff1 = 0;
    iff2 = exact ? 0 : 1;
    switch (im) {
    case 0:
        // The idle bus gives 0xFF, which the chip runs as RST 38h.
        charge(pick(12, 13));
        pc.w = 0x0038;
        break;
    case 1:
        charge(13);
        pc.w = 0x0038;
        break;
    case 2: {
        uint8_t low = 0xFF;
        if constexpr (exact) {
            store();
            low = idlebus(acknowledged + 4);
            *this = load();
        }
        charge(19);
        pc.w = readword(uint16_t(ir.hi() << 8 | low));
        break;
    }
    default:
        // A mode no IM instruction sets (only a snapshot can): the return address stays
        // pushed and execution goes on where it was.
        break;
    }
    if constexpr (exact) real.wz.w = pc.w;
}

// The rare part of the common step: a pending request, or an EI on its way to effect.
template <Mode M>
void Core<M>::interruptstate() {
    if constexpr (exact) {
        // No interrupt right after EI, nor inside a chain of prefixes.
        const Last last = lastleft();
        const bool held = last == Last::ei || last == Last::prefix;
        // The chip samples the request at an instruction's last T-state: one that ends past the
        // frame's pulse (the floor of line 0's run up to it) misses it, although it began within.
        const bool pastpulse = runfloor > 0 && cycles < runfloor;
        if (intreq && !pastpulse && iff1 && !held) acceptinterrupt();
    } else {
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
    watchinterrupts();
}

// The exact machine after HALT: each pass fetches again and counts R, for 4 T-states, until
// a request is taken. With none to take, the passes run at once to the end of the run.
// A pass at a contended address may wait, so there each runs on its own.
template <Mode M>
void Core<M>::haltpasses() {
    if (intreq && iff1) {
        acceptinterrupt();
        watchinterrupts();
        return;
    }
    if (contended(pc.w)) {
        haltpass();
        return;
    }
    const int passes = std::max(1, (cycles - runfloor + 3) / 4);
    ins += uint64_t(passes);
    cycles -= 4 * passes;
}

template <Mode M>
inline void Core<M>::commonstep() {
    if (attention()) interruptstate();
}

template <Mode M>
inline void Core<M>::step() {
    const uint8_t op = fetchopcode();
    fetchedf = regf();
    basegroup(op);
    ++ins;
}

namespace {

template <Mode M>
[[gnu::flatten]] void stepmachine() {
    Core<M> core = Core<M>::load();
    if (Core<M>::exact && halted) {
        core.haltpass();
    } else {
        core.step();
    }
    core.commonstep();
    core.store();
}

// One line's instructions, until its budget is spent down to floor. The inner loop runs them
// back to back until then or until the interrupt state needs a look (stop). The monitor's line
// (Marked) runs them one by one instead, stopping before any instruction whose address is marked
// in stops: false when it stopped there with budget left. Its look at the mark stays in the
// Core's loop, so a breakpoint costs one load an instruction.
template <Mode M, bool Marked>
[[gnu::flatten]] bool runline(int floor, const uint8_t* stops) {
    runfloor = floor;
    Core<M> core = Core<M>::load();
    while (core.cycles > floor) {
        if constexpr (Core<M>::exact) {
            if (halted) {
                core.haltpasses();
                continue;
            }
        }
        if constexpr (Marked) {
            if (stops[core.pc.w]) {
                core.store();
                return false;
            }
            core.step();
        } else {
            do core.step();
            while (core.cycles > core.stop);
        }
        core.commonstep();
    }
    core.store();
    return true;
}

// The exact machine at line 0, before its next instruction: the last one ended inside this frame
// (its budget shows the debt), and the chip samples the interrupt line at an instruction's last
// T-state, so a request it saw there within the pulse is taken at once. Looking again later in
// the line decides as the last instruction's common step did.
template <Mode M>
void takeedgeinterrupt() {
    if (!intreq || cycles >= frametiming.linetstates) return;
    runfloor = pulseend();
    Core<M> core = Core<M>::load();
    core.interruptstate();
    core.store();
}

// The rest of the current line. On the exact machine the frame interrupt is withdrawn when line
// 0 has run past its pulse.
template <Mode M, bool Marked>
bool runrestofline(const uint8_t* stops) {
    if (Core<M>::exact && curline == 0) {
        takeedgeinterrupt<M>();
        if (!runline<M, Marked>(pulseend(), stops)) return false;
        intreq = 0;
    }
    return runline<M, Marked>(0, stops);
}

// The documented machine runs the 48K's frame on either model; the exact one its model's own.
template <Mode M>
void runframe() {
    uncharged = 0;
    frametiming = machinetiming();
    const int linetstates = frametiming.linetstates;
    for (int line = 0; line < frametiming.lines; ++line) {
        curline = line;
        // Before the budget is raised: a debt carried over from the last line has moved time on.
        pollline(line, line * linetstates - cycles);
        cycles += linetstates;
        runrestofline<M, false>(nullptr);
    }
}

} // namespace

bool runlineuntil(const uint8_t* stops) {
    return exactmachine ? runrestofline<Mode::exact, true>(stops) : runrestofline<Mode::documented, true>(stops);
}

void endpulse() {
    if (exactmachine && curline == 0 && cycles <= pulseend()) intreq = 0;
}

// Both entries expand every handler into themselves (flatten, on stepmachine and runline), so
// that the Core never leaves host registers for a call.
void stepz80() {
    if (exactmachine && buswatch) stepmachine<Mode::watched>();
    else if (exactmachine) stepmachine<Mode::exact>();
    else stepmachine<Mode::documented>();
}

void execz80() {
    if (exactmachine) runframe<Mode::exact>();
    else runframe<Mode::documented>();
}
