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
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
