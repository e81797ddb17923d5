// Running the machine under the monitor: frames one instruction at a time, as execz80 runs them
// line by line, with the breakpoints checked between instructions; steps; and the stops.
//
// A code breakpoint stops before its instruction. A watch, a port, `finish` and `int` stop
// after the instruction that met them, so the value written or the routine returned to is in
// view. What an instruction will touch is worked out from its decoding and the registers before
// it runs, so the processor's own paths stay as they are; an interrupt's push and vector read
// are seen afterwards, from the request it took.
#include <algorithm>

#include "monitor/monitor.h"
#include "z80/z80.h"

int monitoron, monitorended, monitorquit, monitorscripted, waitingforstop;
std::string monitorout;
std::vector<Breakpoint> breakpoints;
std::array<uint8_t, 65536> codebreaks;
int nextbreakpoint = 1;
int decodeeach;
int finishsp = -1;
int machinestopped, skipbreak, framebegun, linebegun, monitorline;
uint64_t framesrun;
void (*monitorframeend)() = [] {
    ++framesrun;
    intreq = 1;
};
std::FILE* tracefile;
int viewbank = -1;
uint16_t memnext, disnext;

uint8_t peek(uint16_t address) {
    if (viewbank >= 0 && address >= 0xC000) return ram[viewbank * slotsize + (address & (slotsize - 1))];
    return readmem(address);
}

namespace {

InstructionBytes bytesat(uint16_t address) {
    InstructionBytes bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = peek(uint16_t(address + i));
    return bytes;
}

} // namespace

std::string listing(uint16_t address, int& length) {
    const Disassembly instruction = disassemble(bytesat(address), address);
    length = instruction.length;
    char text[80];
    int at = std::snprintf(text, sizeof text, "%04X ", address);
    for (int i = 0; i < 4; ++i)
        at += i < length ? std::snprintf(text + at, sizeof text - size_t(at), " %02X", peek(uint16_t(address + i)))
                         : std::snprintf(text + at, sizeof text - size_t(at), "   ");
    return std::string(text) + "  " + instruction.text;
}

void breakpointschanged() {
    codebreaks.fill(0);
    decodeeach = finishsp >= 0 || tracefile;
    for (const Breakpoint& point : breakpoints) {
        if (point.kind == Breakpoint::code) codebreaks[point.low] = 1;
        else decodeeach = 1;
    }
}

namespace {

// The instruction the machine stands at, where `dis` without an address goes on from.
void shownext() {
    int length = 0;
    say("%s", listing(pc.w, length).c_str());
    disnext = pc.w;
}

} // namespace

void stopmachine(const std::string& why) {
    machinestopped = 1;
    waitingforstop = 0;
    finishsp = -1;
    std::erase_if(breakpoints, [](const Breakpoint& point) { return point.number == 0; });
    breakpointschanged();
    say("%s", why.c_str());
    shownext();
}

void resume() {
    machinestopped = 0;
    skipbreak = 1;
}

void endmonitor() {
    breakpoints.clear();
    if (tracefile) std::fclose(tracefile);
    tracefile = nullptr;
    finishsp = -1;
    breakpointschanged();
    monitorended = 1;
    waitingforstop = 0;
    machinestopped = 0;
}

bool monitoring() { return monitoron && (framebegun || !breakpoints.empty() || finishsp >= 0 || tracefile); }

namespace {

// The frame and its current line begun as execz80 begins them: the poll before the budget is
// raised, so that a debt carried over from the line before has moved time on.
void openline() {
    if (!framebegun) {
        uncharged = 0;
        monitorline = 0;
        framebegun = 1;
        frametiming = machinetiming();
    }
    if (linebegun) return;
    curline = monitorline;
    pollline(monitorline, monitorline * frametiming.linetstates - cycles);
    cycles += frametiming.linetstates;
    linebegun = 1;
}

// The line whose budget is spent is over; true when it was the frame's last.
bool closeline() {
    linebegun = 0;
    if (++monitorline < frametiming.lines) return false;
    framebegun = 0;
    return true;
}

// The first breakpoint among those that stop at this address whose condition holds.
const Breakpoint* codebreakpoint(uint16_t address) {
    for (const Breakpoint& point : breakpoints)
        if (point.kind == Breakpoint::code && point.low == address && conditionholds(point.condition)) return &point;
    return nullptr;
}

bool matches(const Breakpoint& point, const Access& access) {
    switch (point.kind) {
    case Breakpoint::write: return access.kind == Access::write && access.address >= point.low && access.address <= point.high;
    case Breakpoint::read: return access.kind == Access::read && access.address >= point.low && access.address <= point.high;
    case Breakpoint::port:
        return (access.kind == Access::in || access.kind == Access::out) &&
               (access.address & point.mask) == (point.low & point.mask);
    default: return false;
    }
}

const char* accessname(Access::Kind kind) {
    static constexpr const char* names[] = {"read", "write", "in", "out"};
    return names[kind];
}

// Why the accesses stop the machine, or an empty text; by names what made them.
std::string accessstop(const Accesses& list, const char* by, uint16_t at) {
    for (const Breakpoint& point : breakpoints)
        for (const Access& access : list)
            if (matches(point, access)) {
                char text[96];
                std::snprintf(text, sizeof text, "%d: %s %04Xh by %s %04Xh", point.number, accessname(access.kind),
                              access.address, by, at);
                return (point.kind == Breakpoint::port ? "port " : "watch ") + std::string(text);
            }
    return "";
}

// What an interrupt the step took touched: the return address pushed, and in mode 2 the vector.
Accesses interruptaccesses() {
    Accesses list;
    list.add(Access::write, uint16_t(sp.w + 1));
    list.add(Access::write, sp.w);
    if (im == 2) {
        const uint16_t vector = uint16_t(ir.hi() << 8 | 0xFF);
        list.add(Access::read, vector);
        list.add(Access::read, uint16_t(vector + 1));
    }
    return list;
}

void traceline(const std::string& before) {
    std::fprintf(tracefile, "%-36s AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X SP=%04X\n", before.c_str(), af.w,
                 bc.w, de.w, hl.w, ix.w, iy.w, sp.w);
}

struct Ran {
    bool interrupt = false;    // the step also took the frame interrupt
    std::string stop;          // why the machine must stop after it, or empty
};

// The instruction at pc with its common step, and what it met that stops the machine after it.
Ran runone() {
    Ran ran;
    const uint16_t at = pc.w;
    std::string before;
    if (decodeeach) {
        const Decoded instruction = decode(bytesat(at));
        const Accesses list = accesses(instruction);
        ran.stop = accessstop(list, "the instruction at", at);
        if (finishsp >= 0 && isreturn(instruction) && list.taken && sp.w >= finishsp) ran.stop = "finish: returned";
        int length = 0;
        if (tracefile) before = listing(at, length);
    }
    endpulse();
    const int requested = intreq;
    stepz80();
    ran.interrupt = requested && !intreq && iff1 == 0;
    if (tracefile) traceline(before);
    if (ran.interrupt && decodeeach) {
        if (tracefile) std::fprintf(tracefile, "interrupt, mode %d, to %04X\n", im, pc.w);
        const std::string met = accessstop(interruptaccesses(), "the interrupt after", at);
        if (!met.empty()) ran.stop = met;
        const auto once = std::find_if(breakpoints.begin(), breakpoints.end(),
                                       [](const Breakpoint& point) { return point.kind == Breakpoint::interrupt; });
        if (once != breakpoints.end()) {
            ran.stop = "int " + std::to_string(once->number) + ": interrupt taken";
            breakpoints.erase(once);
            breakpointschanged();
        }
    }
    return ran;
}

// Before the instruction at pc: a code breakpoint there stops the machine, unless it is the
// one just stopped at.
bool breaksbefore() {
    if (skipbreak) {
        skipbreak = 0;
        return false;
    }
    if (!codebreaks[pc.w]) return false;
    const Breakpoint* point = codebreakpoint(pc.w);
    if (!point) return false;
    stopmachine(point->number ? "break " + std::to_string(point->number) : std::string("next: reached"));
    return true;
}

} // namespace

bool runmonitorframe() {
    for (;;) {
        openline();
        if (decodeeach) {
            while (cycles > 0) {
                if (breaksbefore()) return false;
                const Ran ran = runone();
                if (!ran.stop.empty()) {
                    stopmachine(ran.stop);
                    return false;
                }
            }
        } else {
            // Code breakpoints alone: the processor's own loop looks at the address map, and
            // hands over where one is marked (its condition may not hold).
            while (cycles > 0) {
                if (breaksbefore()) return false;
                endpulse();
                stepz80();
                if (cycles > 0) runlineuntil(codebreaks.data());
            }
        }
        if (closeline()) return true;
    }
}

void steps(int count) {
    constexpr int shown = 16; // the instructions listed: the last ones of a long run
    skipbreak = 0;
    for (int i = 0; i < count; ++i) {
        openline();
        while (cycles <= 0) {
            if (closeline()) monitorframeend();
            openline();
        }
        int length = 0;
        const bool listed = count - i <= shown;
        const std::string line = listed ? listing(pc.w, length) : std::string();
        const Ran ran = runone();
        if (listed) say("%s", line.c_str());
        if (ran.interrupt) {
            say("interrupt, mode %d, to %04Xh", im, pc.w);
            ++i; // the interrupt counts as a step of its own
        }
    }
    shownext();
}

bool runframe() {
    if (!monitoring()) {
        skipbreak = 0; // the instruction a `cont` went on from runs in this frame
        execz80();
        return true;
    }
    return runmonitorframe();
}
