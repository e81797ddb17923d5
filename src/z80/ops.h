// The processor as the dispatch loop runs it: a copy of the registers and counters that nearly
// every instruction touches, held in a local object so that the compiler keeps them in host
// registers from one instruction to the next, and the building blocks the groups share.
//
// The globals of z80.h stay the state of record: a Core is read from them (load) before it
// runs and written back (store) wherever the outside looks: around every port access, at the
// end of a line and after a single step. Memory is never copied; every access goes through the
// page tables.
//
// Legend used across the instruction files:
//   r    an 8-bit register chosen by three opcode bits: 0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A
//        (6 is the byte at HL, or at IX+d / IY+d in the index groups)
//   n    an immediate byte, nn an immediate word (low byte first)
//   d    a signed displacement byte of an indexed operand, e that of a relative jump
//   cc   a condition chosen by three opcode bits: NZ, Z, NC, C, PO, PE, P, M
//   X    the register that stands for HL: hl itself, or ix / iy after a DD / FD prefix
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "flags.h"

// A register pair as the dispatch loop holds it: the 16-bit value alone, its halves reached
// through a small view that reads and writes bits of the value. Nothing takes the pair's
// address, so the compiler keeps each pair in one host register.
struct Pair {
    uint16_t w;

    template <int Shift>
    struct Half {
        uint16_t& w;
        operator uint8_t() const { return uint8_t(w >> Shift); }
        Half& operator=(uint8_t v) {
            w = uint16_t((w & ~(0xFF << Shift)) | v << Shift);
            return *this;
        }
        Half& operator=(const Half& other) { return *this = uint8_t(other); }
        Half& operator++() { return *this = uint8_t(*this + 1); }
        Half& operator--() { return *this = uint8_t(*this - 1); }
        Half& operator&=(uint8_t v) { return *this = uint8_t(*this & v); }
        Half& operator^=(uint8_t v) { return *this = uint8_t(*this ^ v); }
        Half& operator|=(uint8_t v) { return *this = uint8_t(*this | v); }
    };
    Half<8> hi() { return {w}; }
    Half<0> lo() { return {w}; }
};

// The register that an instruction's H, L and (HL) stand for: HL itself, or IX / IY after a
// DD / FD prefix.
enum class Pointer { hl, ix, iy };

// The two machines the one core runs: the documented model, and the real NMOS Z80 ("Exact
// machine"), the latter also with its bus watched (single steps with buswatch set, for the
// tests). Every handler is compiled for each; where they differ, the handler asks Core::exact
// at compile time, so neither machine pays for the other, nor the running one for the watch.
enum class Mode { documented, exact, watched };

// What the exact machine's Core holds besides the registers (see z80.h). The documented
// machine's holds none of it, so that its copy is no larger than it was (a larger copy no longer
// stays whole in host registers): only a WZ that its handlers never use.
template <Mode M>
struct ChipState {
    Pair wz;                   // WZ (MEMPTR)
    uint8_t formed;            // Q: the flags the last instruction formed, 0 if it formed none
    // What the last instruction leaves for the interrupt check. Only EI, LD A,I, LD A,R and a
    // prefix leave something, so only they write it, with the count of instructions it holds
    // for (marked); any other count finds a plain instruction, which then costs no store.
    Last last;
    uint32_t marked;
    // The slot the program counter reads from while it is a slot of no kind (no wait, nothing
    // to tell the ULA), or noslot; and its view, which the program counter indexes.
    uint8_t fetchslot;
    uintptr_t fetchview;
};
constexpr uint8_t noslot = 4;

template <>
struct ChipState<Mode::documented> {
    static inline Pair wz = {};
};

template <Mode M>
struct Core {
    static constexpr bool exact = M != Mode::documented;

    // The documented machine's figure where the two differ, and the real chip's.
    static constexpr int pick(int documented, int real) { return exact ? real : documented; }

    // The registers and counters of z80.h that nearly every instruction touches, under the same
    // names and with the same meaning. The rest (I, IX, IY, the alternate set, the interrupt
    // state) the handlers use in place, as globals.
    uint8_t areg, freg;        // A and F, the halves of af, each in a host register of its own
    Pair bc, de, hl, sp, pc;
    [[no_unique_address]] ChipState<M> real; // the real chip's latches: none in the documented machine
    uint8_t fetchedf;          // F as it was when the instruction was fetched: tempc is its carry
    int cycles;
    uint64_t ins;
    // R, the low byte of ir, goes up with every instruction as ins does, and once more for each
    // prefix: it is held as its distance from ins, so each instruction counts only ins.
    uint8_t rbias;
    // Where the line loop stops running instructions back to back: at the end of the budget
    // (runfloor), or after every instruction (the most cycles can hold, which no budget exceeds)
    // while a request can be accepted or an EI is on its way, so that the common step looks at
    // the interrupt state. One comparison per instruction then serves both. Set again wherever
    // intreq or iff1 may have changed. A request left pending under DI (the frame interrupt of
    // a program that runs with interrupts off) does not count, so it costs nothing.
    int stop;

    void watchinterrupts() {
        bool attention;
        if constexpr (exact) attention = halted || (intreq && iff1);
        else attention = iff1 > 1 || (intreq && iff1 == 1);
        stop = attention ? std::numeric_limits<int>::max() : (exact ? runfloor : 0);
    }
    bool attention() const {
        if constexpr (exact) return stop == std::numeric_limits<int>::max();
        else return stop != 0;
    }

    static Core load();        // a copy of the globals
    void store() const;        // the copy back into the globals

    // ---- The exact machine's clock. Every T-state of an instruction is spent where the chip
    // spends it: an opcode fetch 4, a memory read or write 3, a port cycle 4, and each internal
    // T-state with the address the chip holds on the bus then. A memory cycle, or an internal
    // T-state, on a contended address first waits as long as the ULA's fetch makes it (the
    // refresh half of a fetch is never held). The documented machine charges each instruction
    // in one sum at its end instead (charge). ----
    // The frame T-state reached (the documented machine keeps no such clock).
    int now() const {
        if constexpr (exact) return framebase - cycles;
        else return 0;
    }
    void charge(int n) {
        if constexpr (!exact) cycles -= n;
    }
    static uintptr_t readview(uint16_t a) { return readviews[unsigned(a) >> 14]; }
    static uintptr_t writeview(uint16_t a) { return writeviews[unsigned(a) >> 14]; }
    static bool contended(uint16_t a) { return readview(a) & slotcontended; }
    // The waits are worked out in place, with no call, so that no Core register has to be kept
    // across one; only the rare port cycle and screen write call out, with values in and out.
    static int held(int cycles) { return cycles - contentiondelay(framebase - cycles); }
    static int heldinternal(int cycles, int n) {
        for (int t = 0; t < n; ++t) cycles = held(cycles) - 1;
        return cycles;
    }
    [[gnu::noinline]] static int heldio(uint16_t port, int cycles);
    // A write into the screen tells the ULA first, at the write's T-state. As around a port
    // access, the Core is written back before the call and read again after it, so that none
    // of it has to be kept across the call.
    static bool inscreen(uintptr_t view, uint16_t a) {
        return (view & slotscreen) && (a & (slotsize - 1)) < screenbytes;
    }
    void tellscreen();
    void wait(uint16_t a) {
        if constexpr (exact)
            if (contended(a)) [[unlikely]] cycles = held(cycles);
    }
    // The wait of a memory cycle at a, through the view of its slot; gives the view's plain
    // address. Only a slot of some kind has bits to clear, so the common access takes its view
    // as it is. A write into the screen tells the ULA once the wait is over.
    template <bool Write>
    uintptr_t waitthrough(uintptr_t view, uint16_t a) {
        if (view & viewkinds) [[unlikely]] {
            if (view & slotcontended) cycles = held(cycles);
            if (Write && inscreen(view, a)) tellscreen();
            view &= ~viewkinds;
        }
        return view;
    }
    void internal(uint16_t a, int n) {
        if constexpr (exact) {
            if (contended(a)) [[unlikely]] cycles = heldinternal(cycles, n);
            else cycles -= n;
        }
    }
    // Internal T-states after an opcode fetch, with IR on the bus (only I decides contention).
    void internalir(int n) { internal(uint16_t(ir.hi() << 8), n); }

    // ---- The bus: every memory and port access of an instruction, in the order the chip
    // makes them. The watched machine tells buswatch of each. ----
    static void watch(BusCycle kind, uint16_t address, uint8_t value, int moment) {
        if constexpr (M == Mode::watched) buswatch(kind, address, value, moment);
    }
    // A memory read of length T-states: 3, or an opcode fetch's 4.
    uint8_t readcycle(uint16_t a, int length) {
        if constexpr (exact) {
            const uintptr_t base = waitthrough<false>(readview(a), a);
            const int at = now();
            cycles -= length;
            const uint8_t v = uint8_t(viewbyte(base, a));
            watch(BusCycle::read, a, v, at);
            return v;
        } else {
            return readmem(a);
        }
    }
    uint8_t memread(uint16_t a) { return readcycle(a, 3); }
    // A read at the program counter, which then moves on. While the counter stays in the slot
    // it last read from, and that slot is of no kind, the exact machine reads it with no look at
    // the page table (the Core is read again wherever paging can change).
    uint8_t pcread(int length) {
        if constexpr (M == Mode::exact) {
            const uint16_t a = pc.w++;
            if ((unsigned(a) >> 14) == real.fetchslot) [[likely]] {
                cycles -= length;
                return uint8_t(viewbyte(real.fetchview, a));
            }
            keepfetchslot(a);
            return readcycle(a, length);
        } else {
            return readcycle(pc.w++, length);
        }
    }
    void keepfetchslot(uint16_t a) {
        const uintptr_t view = readview(a);
        const unsigned slot = unsigned(a) >> 14;
        real.fetchslot = (view & viewkinds) ? noslot : uint8_t(slot);
        real.fetchview = view;
    }
    uint8_t fetchopcode() { return pcread(4); }
    // A write into the picture the ULA shows tells it first, at the write's T-state, so that it
    // can draw what it has fetched up to then with the old byte.
    // The screen is always in contended memory, so one test on the way serves both.
    void memwrite(uint16_t a, uint8_t v) {
        if constexpr (exact) {
            const uintptr_t base = waitthrough<true>(writeview(a), a);
            watch(BusCycle::write, a, v, now());
            cycles -= 3;
            viewbyte(base, a) = Byte{v};
        } else {
            writemem(a, v);
        }
    }
    uint8_t z80in(uint16_t port);
    void z80out(uint16_t port, uint8_t value);

    // ---- Operand fetch and memory words ----
    uint8_t fetchbyte() { return pcread(3); }
    uint16_t fetchword() {
        const uint8_t low = fetchbyte();
        return uint16_t(low | fetchbyte() << 8);
    }
    uint16_t readword(uint16_t a) {
        const uint8_t low = memread(a);
        return uint16_t(low | memread(uint16_t(a + 1)) << 8);
    }
    void writeword(uint16_t a, uint16_t v) {
        memwrite(a, uint8_t(v));
        memwrite(uint16_t(a + 1), uint8_t(v >> 8));
    }

    // A read of a byte the chip then works on (to change it, or to test a bit of it): one more
    // T-state with its address still on the bus.
    uint8_t readheld(uint16_t a) {
        const uint8_t v = memread(a);
        internal(a, 1);
        return v;
    }

    // ---- Stack ----
    void push(uint16_t v) {
        memwrite(--sp.w, uint8_t(v >> 8));
        memwrite(--sp.w, uint8_t(v));
    }
    uint8_t pull() { return memread(sp.w++); }
    uint16_t pop() {
        const uint8_t low = pull();
        return uint16_t(low | pull() << 8);
    }

    // ---- Registers by opcode bits ----
    uint8_t& rega() { return areg; }
    uint8_t& regf() { return freg; }
    uint16_t afword() const { return uint16_t(areg << 8 | freg); }
    void setaf(uint16_t v) {
        areg = uint8_t(v >> 8);
        freg = uint8_t(v);
    }
    // The real chip counts only the low seven bits of R; bit 7 stays as LD R,A left it, in
    // the global ir, which the exact machine's count never reaches.
    uint8_t refresh() const {
        if constexpr (exact) return uint8_t(((ins + rbias) & 0x7F) | (ir.lo() & 0x80));
        else return uint8_t(ins + rbias);
    }
    void setrefresh(uint8_t v) {
        rbias = uint8_t(v - ins);
        if constexpr (exact) ir.lo() = v;
    }

    // HL, or the index register that stands for it after a DD or FD prefix.
    template <Pointer X>
    auto& pair() {
        static_assert(X == Pointer::hl || X == Pointer::ix || X == Pointer::iy);
        if constexpr (X == Pointer::hl) return hl;
        else if constexpr (X == Pointer::ix) return ix;
        else return iy;
    }

    // The 8-bit register numbered R, with H and L taken from X (the halves of IX or IY after a
    // prefix). R = 6 is the memory operand and is never a register.
    template <int R, Pointer X = Pointer::hl>
    decltype(auto) reg8() {
        static_assert(R >= 0 && R <= 7 && R != 6);
        if constexpr (R == 0) return bc.hi();
        else if constexpr (R == 1) return bc.lo();
        else if constexpr (R == 2) return de.hi();
        else if constexpr (R == 3) return de.lo();
        else if constexpr (R == 4) return pair<X>().hi();
        else if constexpr (R == 5) return pair<X>().lo();
        else return rega();
    }

    // The register pair numbered P in the rp column of the opcode chart: BC, DE, X, SP.
    template <int P, Pointer X = Pointer::hl>
    auto& reg16() {
        if constexpr (P == 0) return bc;
        else if constexpr (P == 1) return de;
        else if constexpr (P == 2) return pair<X>();
        else return sp;
    }

    // Condition numbered CC: NZ, Z, NC, C, PO, PE, P, M.
    template <int CC>
    bool condition() {
        constexpr uint8_t masks[4] = {flag::Z, flag::C, flag::P, flag::S};
        const bool set = (regf() & masks[CC >> 1]) != 0;
        return (CC & 1) ? set : !set;
    }

    // The carry as it was when the instruction was fetched, what ADC, SBC, RL and RR take in.
    int tempc() const { return fetchedf & flag::C; }

    // What an instruction leaves in the latches the real chip keeps between instructions: the
    // flags it formed (Forms) for SCF and CCF, and what the interrupt check must know of it
    // once the count has moved past it.
    template <bool Forms, Last L = Last::plain>
    void latch() {
        if constexpr (exact) {
            real.formed = Forms ? freg : 0;
            if constexpr (L != Last::plain) marklast(L, ins + 1);
        }
    }
    void marklast(Last kind, uint64_t count) {
        real.last = kind;
        real.marked = uint32_t(count);
    }
    Last lastleft() const { return real.marked == uint32_t(ins) ? real.last : Last::plain; }

    // ---- The flag rules on F; tempc is the incoming carry ----
    void setzn(uint8_t v) { regf() = znflags(regf(), v); }
    void setznc(uint8_t v) { regf() = zncflags(regf(), v); }
    void setadd(uint8_t a, uint8_t b) { regf() = addflags(a, b); }
    void setadc(uint8_t a, uint8_t b) {
        regf() = exact ? chip::adcflags(a, b, tempc()) : adcflags(a, b, tempc());
    }
    void setsub(uint8_t a, uint8_t b) {
        regf() = exact ? chip::subtractflags(a, b) : subtractflags(a, b);
    }
    void setcp(uint8_t a, uint8_t b) {
        regf() = exact ? chip::compareflags(a, b) : subtractflags(a, b);
    }
    void setsbc(uint8_t a, uint8_t b) {
        regf() = exact ? chip::sbcflags(a, b, tempc()) : sbcflags(a, b, tempc());
    }
    void setinc(uint8_t r) { regf() = exact ? chip::incflags(regf(), r) : incflags(regf(), r); }
    void setdec(uint8_t r) { regf() = decflags(regf(), r); }
    void setadd16(uint16_t a, uint16_t b) {
        regf() = exact ? chip::add16flags(regf(), a, b) : add16flags(regf(), a, b);
    }
    void setadc16(uint16_t a, uint16_t b) {
        regf() = exact ? chip::adc16flags(a, b, tempc()) : adc16flags(a, b, tempc());
    }
    void setsbc16(uint16_t a, uint16_t b) {
        regf() = exact ? chip::sbc16flags(a, b, tempc()) : sbc16flags(regf(), a, b);
    }

    // ---- Operations shared by several groups ----

    // The accumulator operation numbered OP: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
    template <int OP>
    void alu(uint8_t v) {
        uint8_t& a = rega();
        if constexpr (OP == 0) { setadd(a, v); a = uint8_t(a + v); }
        else if constexpr (OP == 1) { setadc(a, v); a = uint8_t(a + v + tempc()); }
        else if constexpr (OP == 2) { setsub(a, v); a = uint8_t(a - v); }
        else if constexpr (OP == 3) { setsbc(a, v); a = uint8_t(a - v - tempc()); }
        else if constexpr (OP == 7) setcp(a, v);
        else {
            if constexpr (OP == 4) a &= v;
            else if constexpr (OP == 5) a ^= v;
            else a |= v;
            if constexpr (exact) regf() = chip::logicflags(a, OP == 4);
            // H keeps its value; N and C end clear.
            else regf() = uint8_t(((regf() & (flag::H | flag::N)) | znptable[a]) & ~(flag::N | flag::C));
        }
    }

    // AND, XOR and OR on an indexed operand (and AND / OR on the index halves) keep N as well
    // in the documented machine; the real chip forms their flags as without the prefix.
    template <int OP>
    void logickeepn(uint8_t v) {
        uint8_t& a = rega();
        if constexpr (exact) alu<OP>(v);
        else {
            if constexpr (OP == 4) a &= v;
            else if constexpr (OP == 5) a ^= v;
            else a |= v;
            setzn(a);
        }
    }

    uint8_t inc8(uint8_t v) {
        const uint8_t r = uint8_t(v + 1);
        setinc(r);
        return r;
    }

    uint8_t dec8(uint8_t v) {
        const uint8_t r = uint8_t(v - 1);
        setdec(r);
        return r;
    }

    // ADD HL,rr and ADD IX/IY,rr; WZ takes the old value plus one.
    void add16(uint16_t& target, uint16_t v) {
        if constexpr (exact) real.wz.w = uint16_t(target + 1);
        setadd16(target, v);
        target = uint16_t(target + v);
    }

    // The CB rotate or shift numbered OP: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL. C takes the bit
    // shifted out, then S, Z, bits 5 and 3 and parity come from the result; the documented
    // machine keeps H and N, the real chip clears them.
    template <int OP>
    uint8_t rotate(uint8_t v) {
        uint8_t r;
        bool out;
        if constexpr (OP == 0) { out = v & 0x80; r = uint8_t(v << 1 | v >> 7); }
        else if constexpr (OP == 1) { out = v & 0x01; r = uint8_t(v >> 1 | v << 7); }
        else if constexpr (OP == 2) { out = v & 0x80; r = uint8_t(v << 1 | tempc()); }
        else if constexpr (OP == 3) { out = v & 0x01; r = uint8_t(v >> 1 | tempc() << 7); }
        else if constexpr (OP == 4) { out = v & 0x80; r = uint8_t(v << 1); }
        else if constexpr (OP == 5) { out = v & 0x01; r = uint8_t(v >> 1 | (v & 0x80)); }
        else if constexpr (OP == 6) { out = v & 0x80; r = uint8_t(v << 1 | 1); }
        else { out = v & 0x01; r = uint8_t(v >> 1); }
        if constexpr (exact) regf() = chip::rotateflags(r, out);
        else {
            regf() = uint8_t((regf() & ~flag::C) | bitif(out, flag::C));
            setznc(r);
        }
        return r;
    }

    // The new byte of the CB operation Op (a rotate, RES or SET; bits 7-6 pick the group).
    template <int Op>
    uint8_t cbmodify(uint8_t v) {
        constexpr int x = Op >> 6, y = (Op >> 3) & 7;
        if constexpr (x == 0) return rotate<y>(v);
        else if constexpr (x == 2) return uint8_t(v & ~(1 << y));
        else return uint8_t(v | (1 << y));
    }

    // BIT n. The documented machine takes S, Z, bits 5 and 3 and parity from the tested bit
    // alone and keeps H, N and C; the real chip shows bits 5 and 3 of 'shown': the register
    // tested, or for a byte in memory the high byte of WZ.
    template <int BIT>
    void testbit(uint8_t v, uint8_t shown) {
        if constexpr (exact) regf() = chip::bitflags(regf(), uint8_t(v & (1 << BIT)), shown);
        else setznc(uint8_t(v & (1 << BIT)));
    }

    // A prefixed opcode without an entry: consumed, no effect, no charge. Such instructions do
    // not bring the budget down, so a frame of them alone would never end; once a frame has run
    // more of them than any real program does, each further one ends its line as if its budget
    // were spent. Counting by frame rather than by unbroken run also ends a frame whose chains
    // are broken now and then by a charged instruction (a chain wrapping round memory past a few
    // pushed bytes).
    static constexpr int unchargedlimit = 65536;
    void noeffect() {
        if (++uncharged > unchargedlimit && cycles > 0) cycles = 0;
    }

    // A HALT that repeats to the end of the line, with no request pending and no EI in
    // progress, changes nothing but the count, R and the budget on each further pass: make
    // those passes at once, exactly as they would have run one by one (R follows the count).
    void skiphaltpasses() {
        if (iff1 > 1 || cycles <= 0) return;
        const int passes = (cycles + 3) / 4;
        ins += uint64_t(passes);
        cycles -= 4 * passes;
    }

    // The opcode after a prefix; the prefix step itself charges nothing but R.
    uint8_t prefixop() {
        const uint8_t op = fetchopcode();
        ++rbias;
        return op;
    }

    // ---- One instruction and the common step ----
    void step();               // fetch, run, count (R follows the count)
    void commonstep();         // interrupt and delayed EI, when the interrupt state asks for it
    void interruptstate();
    void acceptinterrupt();
    void haltpasses();         // the exact machine's halted state: passes until a request is taken
    // One pass of the halted chip: a fetch at PC that it does not run.
    void haltpass() {
        ++ins;
        wait(pc.w);
        cycles -= 4;
    }
    // The exact machine's interrupt acknowledge before the push: a fetch with two wait states
    // and one T-state to move SP.
    static constexpr int acknowledgetstates = 7;

    // ---- The instruction groups: one switch each, every handler expanded in place ----
    void basegroup(uint8_t op);
    void cbgroup(uint8_t op);
    void edgroup(uint8_t op);
    void ddgroup(uint8_t op);
    void fdgroup(uint8_t op);
    void indexcbgroup(uint8_t op, uint16_t address);

    // Unprefixed (ops_base.h).
    void jumprelative();
    void call(uint16_t target);
    void callafterword(uint16_t target);
    void ret() {
        pc.w = pop();
        if constexpr (exact) real.wz.w = pc.w;
    }
    uint16_t exchangetop(uint16_t v);
    uint16_t loadaddress(uint16_t a);
    uint16_t storeaaddress(uint16_t a);
    template <int Op> void quarter0();
    template <int Op> void quarter1();
    template <int Op> void quarter2();
    template <int Op> void quarter3();
    template <int Op> void base();

    // After CB (ops_cb.h).
    template <int Op> void cb();

    // After ED (ops_ed.h).
    void setblockio();
    void setpvfrombc();
    template <int Kind, int Step> void setblockiochip(uint8_t m);
    template <int Kind> void setrepeatchip(uint8_t m);
    template <int Kind, int Step, bool Repeat> uint8_t blockpass();
    template <int Kind> bool repeats(uint8_t compared);
    template <int Kind, int Step> void repeatinternal();
    template <int Kind, int Step, bool Repeat> void block();
    template <int Op> void edquarter1();
    template <int Op> void ed();

    // After DD and FD, X being ix or iy (ops_index.h).
    template <Pointer X, int Wait = 5> uint16_t indexed();
    template <Pointer X, int Op> void memoryop();
    template <Pointer X, int Op> void halfop();
    template <Pointer X, int Op> void index();
    template <int Op> void dd() { index<Pointer::ix, Op>(); }
    template <int Op> void fd() { index<Pointer::iy, Op>(); }

    // After DD CB / FD CB (ops_indexcb.h): reads d and the opcode.
    void indexcb(uint16_t index);
    template <int Op> void indexcbop(uint16_t address);
};

// A switch on an opcode that runs Handler<op>(arguments) for each of the 256 values, written out
// row by row as in the opcode chart so that the compiler expands every handler in place. Its
// default, which no byte reaches, tells the compiler so: a group whose no-effect entries share
// one body (ED) then jumps through its table with no range check first.
#define VOST_OPCASE(op, handler, ...) \
    case op: handler<op>(__VA_ARGS__); break;
#define VOST_OPROW(row, handler, ...) \
    VOST_OPCASE(row + 0x0, handler, __VA_ARGS__) VOST_OPCASE(row + 0x1, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0x2, handler, __VA_ARGS__) VOST_OPCASE(row + 0x3, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0x4, handler, __VA_ARGS__) VOST_OPCASE(row + 0x5, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0x6, handler, __VA_ARGS__) VOST_OPCASE(row + 0x7, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0x8, handler, __VA_ARGS__) VOST_OPCASE(row + 0x9, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0xA, handler, __VA_ARGS__) VOST_OPCASE(row + 0xB, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0xC, handler, __VA_ARGS__) VOST_OPCASE(row + 0xD, handler, __VA_ARGS__) \
    VOST_OPCASE(row + 0xE, handler, __VA_ARGS__) VOST_OPCASE(row + 0xF, handler, __VA_ARGS__)
#define VOST_OPSWITCH(op, handler, ...)                                                        \
    switch (op) {                                                                               \
        VOST_OPROW(0x00, handler, __VA_ARGS__) VOST_OPROW(0x10, handler, __VA_ARGS__)           \
        VOST_OPROW(0x20, handler, __VA_ARGS__) VOST_OPROW(0x30, handler, __VA_ARGS__)           \
        VOST_OPROW(0x40, handler, __VA_ARGS__) VOST_OPROW(0x50, handler, __VA_ARGS__)           \
        VOST_OPROW(0x60, handler, __VA_ARGS__) VOST_OPROW(0x70, handler, __VA_ARGS__)           \
        VOST_OPROW(0x80, handler, __VA_ARGS__) VOST_OPROW(0x90, handler, __VA_ARGS__)           \
        VOST_OPROW(0xA0, handler, __VA_ARGS__) VOST_OPROW(0xB0, handler, __VA_ARGS__)           \
        VOST_OPROW(0xC0, handler, __VA_ARGS__) VOST_OPROW(0xD0, handler, __VA_ARGS__)           \
        VOST_OPROW(0xE0, handler, __VA_ARGS__) VOST_OPROW(0xF0, handler, __VA_ARGS__)           \
        default: __builtin_unreachable();                                                       \
    }
