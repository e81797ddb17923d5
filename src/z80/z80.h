// The emulated Z80, its memory and its ports: the processor with its registers, flags and
// instruction groups, the frame loop and its interrupts, memory and the 128K's paging, the port
// dispatch to the devices on the bus, ROM loading, reset and the dumps. The state every room
// shares.
#pragma once

#include <bit>
#include <cstdint>

// ---- The frame: the raster the ULA draws, which the processor runs against ----
constexpr int cpuclock = 3500000; // T-states in a second of emulated time
constexpr int linesperframe = 312;
constexpr int tstatesperline = 224;
constexpr int tstatesperframe = linesperframe * tstatesperline;

// The real machine's frame, model by model, which the exact machine runs in place of the one
// above.
struct FrameTiming {
    int lines;                 // lines of a frame
    int linetstates;           // T-states of a line
    int interruptlength;       // T-states the frame interrupt stays asserted from the frame's start
    int firstcontended;        // T-state of the first picture line at which the ULA's fetch makes a
                               // processor access to contended memory wait 6 T-states
};
constexpr FrameTiming timing48 = {312, 224, 32, 14335};
constexpr FrameTiming timing128 = {311, 228, 36, 14361};
static_assert(timing48.lines == linesperframe && timing48.linetstates == tstatesperline);
// The frame being run: timing48 (the documented machine's frame of either model), or the 128K's
// own on the exact machine. Chosen at the start of every frame, and kept until the next one
// starts, so that the picture and the sound of the frame just run are made with it. The ULA
// keeps it; the processor chooses it.
extern FrameTiming frametiming;
inline int frametstates() { return frametiming.lines * frametiming.linetstates; }

// How long the ULA's picture fetch holds a processor access to contended memory that starts at
// each T-state of the frame: a table of contentiontstates bytes (the longer frame's), one per
// model.
constexpr int contentiontstates = timing128.lines * timing128.linetstates;

// ---- The devices on the bus: the hooks the processor calls, which the rooms above provide ----
// The processor knows the ULA, the joystick and the sound chip by these names alone: the program
// links in the ULA's and the sound chip's own, the per-opcode suite a stand-in that answers its
// cases. A moment is a T-state of the frame (0 at the start of line 0), so that the devices keep
// time without reading the processor's state.
uint8_t readula(uint16_t port, int moment); // even port read: keys, tape, the free lines
void writeula(uint8_t value, int moment); // even port write: border colour, sound bits
void pollline(int line, int moment); // at the start of every line of the frame
uint8_t idlebus(int moment);   // the exact machine's bus where no device drives it: a port read
                               // that no device answers, the IM 2 vector
void screenwrite(int moment);  // before the processor writes to the shown screen, or changes which
                               // screen is shown: the ULA fetches what it fetches before
const uint8_t* contentiondelays(int model); // the wait of a contended access at each frame
                               // T-state (0: 48K, 1: 128K)
extern int kempston;           // a Kempston joystick answers on port 0x1F
uint8_t readkempston();        // its port: the host's keypad and joystick, masked ones left out
extern int aychip;             // the sound chip is chosen: the 128K's, or an interface on the 48K at
                               // the same ports (soundchipfitted)
void selectay(uint8_t value);  // a write to 0xFFFD: the register that writes and reads reach
void writeay(uint8_t value, int moment); // a write to 0xBFFD at a T-state of the frame
uint8_t readay();              // a read of 0xFFFD: the register reached, or 0xFF when none is
void resetay();                // the reset line: every register 0, silent, at the start of a frame

// A register pair: one 16-bit value whose high and low bytes are also reachable in place,
// so that A and F can never disagree with AF.
struct RegPair {
    uint16_t w;
    uint8_t& hi() { return bytes()[highbyte]; }
    uint8_t& lo() { return bytes()[lowbyte]; }

private:
    static constexpr int lowbyte = std::endian::native == std::endian::little ? 0 : 1;
    static constexpr int highbyte = 1 - lowbyte;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(&w); }
};

// ---- Register file ----
extern RegPair af;             // A high, flags F low
extern RegPair bc;             // B high, C low
extern RegPair de;             // D high, E low
extern RegPair hl;             // H high, L low
extern RegPair ix;             // index register IX (IXH, IXL)
extern RegPair iy;             // index register IY (IYH, IYL)
extern RegPair sp;             // stack pointer
extern RegPair pc;             // program counter
extern RegPair ir;             // interrupt vector I high, refresh register R low
extern RegPair saf, sbc, sde, shl; // the alternate set AF', BC', DE', HL'
extern int iff1;               // 0 disabled, 1 enabled, 2 and 3 the two steps of a pending EI
extern int iff2;               // copied back into iff1 by RETN and RETI
extern int im;                 // interrupt mode; a snapshot may leave a value other than 0, 1, 2
extern int tempc;              // carry flag as it was when the current instruction was fetched

// ---- The real chip's hidden state, kept by the exact machine only ----
// What the last instruction leaves for the interrupt check: an interrupt is not taken right
// after EI or after a prefix whose instruction goes on; one taken right after LD A,I or LD A,R
// clears P/V.
enum class Last : uint8_t { plain, ei, ldair, prefix };
extern RegPair wz;             // WZ (MEMPTR): the chip's internal address latch, seen in BIT n,(HL)
extern uint8_t qlatch;         // flags the last instruction formed, 0 if none (SCF and CCF show it)
extern Last lastkind;          // what the last instruction leaves for the interrupt check
extern int halted;             // 1 while HALT repeats its fetch, until an interrupt is taken

// ---- Frame execution ----
extern int cycles;             // T-state budget of the current line, carried over (negative: a debt)
extern uint64_t ins;           // instructions executed since start
extern int intreq;             // frame interrupt pending
extern int curline;            // line of the frame being run (0-311)
extern int uncharged;          // instructions of this frame that charged nothing
extern int runfloor;           // where the run of the line ends: 0, or on the exact machine the
                               // end of the interrupt pulse, while line 0 runs up to it

extern int framebase;          // the exact machine: the frame T-state at which the line's budget
                               // would reach 0, taken as a Core is loaded
// The T-state of the frame the processor has reached: the line's budget was raised by a whole
// line at its start, and what is left of it is still to come. The ULA side is told this moment
// at every port access, so that it never needs to read the processor's state.
inline int frametstate() { return (curline + 1) * frametiming.linetstates - cycles; }

// ---- Memory ----
constexpr int slotsize = 0x4000;
extern uint8_t* ram;           // eight 16 KB banks; the 48K model uses the first 64 KB flat
extern uint8_t* lorom;         // the 48K ROM
extern uint8_t* rom128;        // the 128K ROMs: ROM 0 (editor), then ROM 1 (48K BASIC)
extern uint8_t* romwrites;     // 16 KB that takes the 128K model's writes to its ROM slot; never read
extern uint8_t* readarray[4];  // storage each 16 KB slot shows to reads (start of its 16 KB)
extern uint8_t* writearray[4]; // storage that receives writes to each slot
extern int spec128;            // machine model: 0 = 48K, 1 = 128K
extern int exactmachine;       // 1: the real Z80 and the real machine in place of the documented model
extern uint8_t mmv;            // last value written to the paging port in the 128K model
inline int shownbank() { return (mmv & 0x08) ? 7 : 5; } // the 128K's bank the ULA shows
// The real 128K's paging port takes no more writes after one with bit 5 set, until a reset.
constexpr uint8_t paginglock = 0x20;
inline bool paginglocked() { return exactmachine && (mmv & paginglock); }
// The sound chip is in the machine: chosen, on either model, or the real 128K's own.
inline bool soundchipfitted() { return aychip || (exactmachine && spec128); }

// The frame the machine runs: the documented machine's of either model, or the exact machine's
// of its model.
inline const FrameTiming& machinetiming() { return exactmachine && spec128 ? timing128 : timing48; }

// ---- The exact machine's memory timing ----
// What each slot shows: contended memory (the ULA's fetch can hold the processor), the screen
// the ULA draws (its first screenbytes bytes).
constexpr uint8_t slotcontended = 1, slotscreen = 2;
constexpr int screenbytes = 6912;
extern uint8_t slotkinds[4];   // per slot: slotcontended, slotscreen; set wherever paging changes
// The exact machine's page tables: each slot's readarray and writearray entry, less the slot's
// first address so that the whole address indexes it, with the slot's kinds in its low bits, so
// that one load serves both the look for a wait and the access.
extern uintptr_t readviews[4];
extern uintptr_t writeviews[4];
void viewslots();              // readviews and writeviews from the page tables and slotkinds;
                               // after any of them is set
extern const uint8_t* contentiontable; // the model's wait at each frame T-state (contentiondelays)
// The wait of a contended access at frame T-state t; none outside the frame.
inline int contentiondelay(int t) {
    return unsigned(t) < unsigned(contentiontstates) ? contentiontable[t] : 0;
}

// ---- Flag tables ----
extern uint8_t znptable[256];      // S, Z, bits 5 and 3, parity of a byte
extern uint8_t znptable16[65536];  // S, Z, parity of a 16-bit word
extern uint16_t DAATable[2048];    // DAA result as A:F, by A + 256 C + 512 H + 1024 N

// A byte of emulated memory as the processor reads and writes it. The buffers hold objects of
// this type, so a processor store through it can change no other variable: the compiler keeps
// the registers and page tables it has loaded. A store through uint8_t, which may alias
// anything, would make it load them all again. Other code reads and writes the buffers through
// uint8_t pointers, as any object's bytes may be.
enum class Byte : uint8_t {};

// Every processor access goes through the page tables; an entry points at the start of the
// 16 KB that the slot shows, and the low 14 bits of the address index it.
inline Byte* slotbytes(uint8_t* storage) { return reinterpret_cast<Byte*>(storage); }
inline uint8_t readmem(uint16_t a) {
    return uint8_t(slotbytes(readarray[a >> 14])[a & (slotsize - 1)]);
}
inline void writemem(uint16_t a, uint8_t v) {
    slotbytes(writearray[a >> 14])[a & (slotsize - 1)] = Byte{v};
}
// The same through a view of readviews or writeviews, its kinds cleared (base).
constexpr uintptr_t viewkinds = slotcontended | slotscreen;
inline Byte& viewbyte(uintptr_t base, uint16_t a) { return *reinterpret_cast<Byte*>(base + a); }

// ---- The exact machine's bus, for whoever watches it (the per-opcode tests) ----
enum class BusCycle : uint8_t { read, write, input, output };
// The moment is the frame T-state at which a memory cycle begins (after the wait that holds
// it), or at which a port cycle's device is read or written (its last T-state).
using BusWatch = void (*)(BusCycle kind, uint16_t address, uint8_t value, int moment);
extern BusWatch buswatch;      // told of each memory and port access of the exact machine's
                               // single steps (stepz80), in order; null: none

// ---- Operations ----
void makeznptable();           // fills znptable, znptable16 and DAATable
void execz80();                // runs one video frame: 312 lines of 224 T-states; on the exact
                               // machine the model's frame (frametiming, chosen at its start)
void stepz80();                // one instruction with its common step
bool runlineuntil(const uint8_t* stops); // the line's rest, stopping before an address marked in
                               // the 64 KB map stops (false), for the monitor's breakpoints
void endpulse();               // before a single step in a frame: the exact machine's frame interrupt
                               // withdrawn once line 0 has run past its pulse, as execz80 does
void initz80();                // exit dump, flag tables, memory, page tables for spec128
void allocmemory();            // the three buffers, once
void rebuildmem();             // page tables for the current spec128
void memmapwrite(uint8_t value); // the 128K paging write; on the exact machine bank 5 stays at
                               // 0x4000 (bit 3 only chooses the screen shown) and bit 5 locks it
uint8_t z80in(uint16_t port);  // processor port read
void z80out(uint16_t port, uint8_t value); // processor port write
void loadroms();               // "48.rom" and "128.rom"; ends the program when one is missing
void clearlatches();           // WZ, Q, the last instruction's kind and the halted state as at power-on
void resetz80();               // pc, iff1, iff2 and RAM cleared, the sound chip reset; on the exact
                               // 128K the paging port too, unlocked, with the page tables
void dumpregs();               // the three register lines on standard output
void dumpram();                // "ram.dmp"
[[noreturn]] void fatal(const char* format, ...); // message on standard error, exit status 1
