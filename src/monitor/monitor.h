// The monitor: a command prompt on the terminal the program was started from. It stops the
// machine between two instructions, shows and changes registers and memory, disassembles,
// steps, and stops at breakpoints on code, memory, ports and interrupts. It reads its commands
// as lines and writes what it has to say into monitorout, which the front end passes on to
// standard error; the machine itself it drives headless, so tests run it without a window.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"

// ---- Breakpoints ----
// One side of a comparison in `break ADDR if EXPR`: a number, a register, or the byte at either.
struct Operand {
    int registerindex = -1;    // a register of the table in monitor.cpp, or -1 for the number
    uint16_t number = 0;
    bool memory = false;       // the byte at that address, written (HL) or (8000)
};

struct Comparison {
    Operand left, right;
    enum Op { equal, unequal, less, lessorequal, greater, greaterorequal } op = equal;
};

struct Breakpoint {
    enum Kind { code, write, read, port, interrupt } kind = code;
    int number = 0;            // as `list` shows it and `delete` takes it; 0 for those of next
    uint16_t low = 0, high = 0; // the address range, or the port
    uint16_t mask = 0xFFFF;    // the port bits that must match
    std::vector<Comparison> condition; // all must hold
    std::string text;          // the command that set it, as `list` shows it
};

extern int monitoron;          // --monitor was given: F9 stops, commands are read
extern int monitorended;       // its input has ended: breakpoints gone, the machine runs on
extern int monitorquit;        // `quit` was given: the program ends as with F10
extern int monitorscripted;    // commands come from a file or pipe: after `cont` they wait for a stop
extern int waitingforstop;     // a scripted `cont` or `next` whose stop has not come yet
extern std::string monitorout; // what the monitor has said and the front end has not yet written

extern std::vector<Breakpoint> breakpoints; // in the order they were set
extern std::array<uint8_t, 65536> codebreaks; // 1 at the addresses of code breakpoints, for a fast test
extern int nextbreakpoint;     // the number the next breakpoint gets
extern int decodeeach;         // a watch, a port, an interrupt or finish: every instruction is decoded
extern int finishsp;           // `finish`: stop after the return that pops at or above it; -1 none

extern int machinestopped;     // the machine stands between two instructions
extern int skipbreak;          // the next instruction runs past its breakpoint (the one stopped at)
extern int framebegun;         // a frame run by the monitor is under way
extern int linebegun;          // the budget of its current line has been raised
extern int monitorline;        // the line of that frame
extern uint64_t framesrun;     // frames completed since start
extern void (*monitorframeend)(); // what steps do when they end a frame: the main loop's frame end

extern std::FILE* tracefile;   // `trace FILE`: one line per instruction run, or null
extern int viewbank;           // `bank N`: the 128K bank shown at C000h to the monitor, or -1
extern uint16_t memnext, disnext; // where `mem` and `dis` without an address go on

// ---- Operations ----
void monitorcommand(const std::string& line); // runs one command line
bool actsatonce(const std::string& line);     // `stop` and `quit`: never held behind a scripted `cont`
bool monitoring();             // frames run through runmonitorframe
bool runmonitorframe();        // the frame, or its rest; false when the machine stopped inside it
bool runframe();               // a frame: execz80, or runmonitorframe while the monitor watches
void stopmachine(const std::string& why); // stops between two instructions and says where
void endmonitor();             // end of input: breakpoints and trace gone, the machine runs on
void resetmonitor();           // the state above as at start, the monitor on

// ---- The terminal (the program only) ----
void startmonitorinput();      // a thread reads standard input line by line from now on
void servemonitor();           // runs the lines that may run now and writes out what was said;
                               // waits a moment for a line while the machine is stopped

// ---- Shared by the monitor's files ----
template <class... Values>
void say(const char* format, Values... values) { // a line into monitorout
    appendf(monitorout, format, values...);
    monitorout += '\n';
}
uint8_t peek(uint16_t address); // memory as the monitor shows it: the processor's view, or the bank
std::string listing(uint16_t address, int& length); // "8000  21 00 40     LD HL,4000h"
bool conditionholds(const std::vector<Comparison>& condition);
void breakpointschanged();     // the fast address map and the decoding switch follow the list
void steps(int count);         // `step`: instructions run at once, each shown, breakpoints passed
void resume();                 // `cont`: on from the stop, past the breakpoint stopped at

// ---- The disassembler ----
// The Z80's instructions as an assembler listing writes them, and the memory and ports each one
// will touch. The text and the length are pure functions of the instruction's bytes; the
// accesses also read the registers as they stand before the instruction runs.
//
// Mnemonics are Zilog's, numbers in hexadecimal with an `h` suffix and a leading 0 before a
// letter (`LD A,(IX+05h)`, `JP 0C000h`), relative jumps with their target address. The
// undocumented forms are named as assemblers accept them: IXH, IXL, IYH, IYL, SLL, the copies
// of the indexed CB group into a register (`RLC (IX+05h),B`), `IN F,(C)` and `OUT (C),0`. Bytes
// that form no instruction are written as data: `DB 0EDh,00h` for the ED group's no-operations,
// `DB 0DDh` for an index prefix that another prefix follows and so has no effect.

// The bytes from an instruction's first on; no instruction is longer than four.
using InstructionBytes = std::array<uint8_t, 4>;

// An instruction taken apart.
struct Decoded {
    uint8_t prefix = 0;    // 0, 0xCB, 0xED, 0xDD or 0xFD
    bool indexcb = false;  // DD CB d op or FD CB d op
    bool loneprefix = false; // a DD or FD that another DD, FD or ED follows: it alone
    uint8_t op = 0;        // the opcode after the prefixes
    int8_t d = 0;          // displacement of (IX+d) or (IY+d)
    uint8_t n = 0;         // immediate byte
    uint16_t nn = 0;       // immediate word
    int length = 1;        // bytes, prefixes included

    int x() const { return op >> 6; }
    int y() const { return op >> 3 & 7; }
    int z() const { return op & 7; }
    int p() const { return op >> 4 & 3; }
    int q() const { return op >> 3 & 1; }
    bool indexed() const { return prefix == 0xDD || prefix == 0xFD; }
};

Decoded decode(const InstructionBytes& bytes);
std::string mnemonic(const Decoded& instruction, uint16_t address); // address: for JR and DJNZ

struct Disassembly {
    int length;
    std::string text;
};
Disassembly disassemble(const InstructionBytes& bytes, uint16_t address);

// Instruction kinds the monitor steps over or runs to.
bool iscall(const Decoded& instruction);          // CALL, CALL cc, RST
bool isrepeatingblock(const Decoded& instruction); // LDIR, CPIR, INIR, OTIR and the D forms
bool isreturn(const Decoded& instruction);         // RET, RET cc, RETI, RETN

// ---- What an instruction will touch, from the registers as they stand ----
struct Access {
    enum Kind { read, write, in, out } kind;
    uint16_t address;      // memory address or port
};

struct Accesses {
    std::array<Access, 4> list{};
    int count = 0;
    bool taken = true;     // a conditional return or call that goes ahead; false: it falls through
    void add(Access::Kind kind, uint16_t address) { list[size_t(count++)] = {kind, address}; }
    const Access* begin() const { return list.data(); }
    const Access* end() const { return list.data() + count; }
};

Accesses accesses(const Decoded& instruction);
bool conditionmet(int cc, uint8_t flags); // cc as in bits 3-5 of JP cc: NZ Z NC C PO PE P M
