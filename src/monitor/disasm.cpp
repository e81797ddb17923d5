// Decoding follows the opcode's bits as the chart lays them out: x (bits 6-7) picks the quarter,
// y (bits 3-5) and z (bits 0-2) the operation and the operand, p and q split y for the pairs.
#include "monitor/monitor.h"

#include <cstdio>

#include "z80/z80.h"

namespace {

// Indexed by the opcode's 3-bit register field, so the order is fixed. Entry 6 is the byte at
// (HL), not a register, which is why 6 is a special case throughout the decoding.
constexpr const char* registers8[] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr const char* pairs[] = {"BC", "DE", "HL", "SP"};          // rp: loads and arithmetic
constexpr const char* stackpairs[] = {"BC", "DE", "HL", "AF"};     // rp2: PUSH and POP
constexpr const char* conditions[] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
constexpr const char* arithmetic[] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr const char* rotations[] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};
constexpr const char* accumulatorops[] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
// The row is y - 4 and the column is z: ED B0h has y 6 and z 0, which gives LDIR.
constexpr const char* blockops[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                        {"LDD", "CPD", "IND", "OUTD"},
                                        {"LDIR", "CPIR", "INIR", "OTIR"},
                                        {"LDDR", "CPDR", "INDR", "OTDR"}};
// Indexed by y. Several opcodes select the same mode, so ED 46h (y 0) and ED 4Eh (y 1) both read
// as IM 0.
constexpr int interruptmodes[] = {0, 0, 1, 2, 0, 0, 1, 2};

// A number as an assembler reads it: hex with an `h`, and a 0 first when it starts with a letter.
std::string hexnumber(unsigned value, int digits) {
    // The shift leaves the top digit alone: A0h becomes 0A0h, which an assembler would otherwise
    // take for a name, while 1Fh stays as it is.
    const bool letterfirst = (value >> (4 * (digits - 1))) >= 10;
    // The longest text, 0FFFFh, takes six characters and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%s%0*Xh", letterfirst ? "0" : "", digits, value);
    return text;
}

std::string byte(uint8_t value) { return hexnumber(value, 2); }
std::string word(uint16_t value) { return hexnumber(value, 4); }

// Opcodes of the base group whose operand is the byte at (HL): after DD or FD, (IX+d) or (IY+d).
bool usesmemory(uint8_t op) {
    // This also decides whether a displacement byte follows an indexed opcode, so a wrong answer
    // shifts every byte after it. JP (HL) is left out: it jumps to HL itself and reads no memory,
    // so DD E9h carries no displacement.
    const int x = op >> 6, y = op >> 3 & 7, z = op & 7;
    if (op == 0x34 || op == 0x35 || op == 0x36) return true;
    // 76h has both fields at 6, the place of LD (HL),(HL), but it is HALT and has no operand.
    if (x == 1) return op != 0x76 && (y == 6 || z == 6);
    return x == 2 && z == 6;
}

// Base-group operands that follow the opcode: 0, 1 (n or e) or 2 (nn) bytes.
int immediatebytes(uint8_t op) {
    // The displacement of an indexed instruction is not counted here; decodebase takes it before
    // it asks for these bytes.
    const int x = op >> 6, y = op >> 3 & 7, z = op & 7, q = op >> 3 & 1, p = op >> 4 & 3;
    if (x == 0) {
        if (z == 0) return y >= 2 ? 1 : 0;           // DJNZ, JR
        if (z == 1) return q == 0 ? 2 : 0;           // LD rp,nn
        if (z == 2) return p >= 2 ? 2 : 0;           // LD (nn),HL / A and back
        return z == 6 ? 1 : 0;                       // LD r,n
    }
    if (x != 3) return 0;
    if (z == 2 || z == 4) return 2;                  // JP cc, CALL cc
    if (z == 3) return y == 0 ? 2 : (y == 2 || y == 3) ? 1 : 0; // JP nn, OUT (n),A, IN A,(n)
    if (z == 5) return op == 0xCD ? 2 : 0;           // CALL nn
    return z == 6 ? 1 : 0;                           // arithmetic on n
}

// `at` is the opcode's index: 0 without a prefix, 1 after DD or FD. The displacement comes before
// the immediate, so DD 36 05 20 gives d 5, n 20h and length 3 + 1 = 4, and no form reads past the
// fourth byte.
Decoded decodebase(const InstructionBytes& bytes, size_t at, Decoded decoded) {
    decoded.op = bytes[at++];
    if (decoded.indexed() && usesmemory(decoded.op)) decoded.d = int8_t(bytes[at++]);
    const int extra = immediatebytes(decoded.op);
    if (extra == 1) decoded.n = bytes[at];
    if (extra == 2) decoded.nn = uint16_t(bytes[at] | bytes[at + 1] << 8);
    decoded.length = int(at) + extra;
    return decoded;
}

Decoded decodeed(const InstructionBytes& bytes) {
    // Two bytes is the length of every ED instruction, unknown ones included, except the 16-bit
    // loads below, which carry an address.
    Decoded decoded{.prefix = 0xED, .op = bytes[1], .length = 2};
    if (decoded.x() == 1 && decoded.z() == 3) {      // LD (nn),rp and LD rp,(nn)
        decoded.nn = uint16_t(bytes[2] | bytes[3] << 8);
        decoded.length = 4;
    }
    return decoded;
}

Decoded decodeindexed(const InstructionBytes& bytes) {
    const uint8_t next = bytes[1];
    // A prefix followed by another prefix has no effect on it, so it stands as a one-byte
    // instruction and decoding resumes at the next byte. The op field repeats the prefix, so
    // callers must test loneprefix before they look at op.
    if (next == 0xDD || next == 0xFD || next == 0xED)
        return {.prefix = bytes[0], .loneprefix = true, .op = bytes[0], .length = 1};
    // Here the displacement comes before the opcode: in DD CB 05 C6 the third byte is d and the
    // fourth is op.
    if (next == 0xCB)
        return {.prefix = bytes[0], .indexcb = true, .op = bytes[3], .d = int8_t(bytes[2]), .length = 4};
    return decodebase(bytes, 1, {.prefix = bytes[0]});
}

// The ED group's block instructions: LDI, CPI, INI, OUTI and their D and repeating forms.
bool isblock(const Decoded& i) { return i.prefix == 0xED && i.x() == 2 && i.z() <= 3 && i.y() >= 4; }

// The names of one instruction's operands: HL, H, L and (HL), or what an index prefix makes
// of them. H and L stay themselves where (IX+d) is the other operand (LD H,(IX+d)).
struct Names {
    std::string hl = "HL", h = "H", l = "L", memory = "(HL)";

    // Without an index prefix the defaults stand. With one, HL becomes IX or IY, and H and L
    // become its halves unless the instruction has a memory operand.
    Names(const Decoded& instruction) {
        if (!instruction.indexed()) return;
        const std::string index = instruction.prefix == 0xDD ? "IX" : "IY";
        hl = index;
        const int d = instruction.d;
        // The sign is written apart from the magnitude: d = -5 gives (IX-05h). As d is an int
        // here, -128 negates to 128 and prints as 80h.
        memory = "(" + index + (d < 0 ? "-" : "+") + byte(uint8_t(d < 0 ? -d : d)) + ")";
        if (instruction.indexcb || usesmemory(instruction.op)) return;
        h = index + "H";
        l = index + "L";
    }

    std::string r(int index) const {
        if (index == 4) return h;
        if (index == 5) return l;
        if (index == 6) return memory;
        return registers8[index];
    }
    // Only pair 2 is HL and so open to replacement by the index register; the other pairs ignore
    // the prefix.
    std::string rp(int index) const { return index == 2 ? hl : pairs[index]; }
    std::string rp2(int index) const { return index == 2 ? hl : stackpairs[index]; }
};

std::string relativetarget(const Decoded& instruction, uint16_t address) {
    // The distance counts from the end of the instruction, prefix included, and wraps at 16 bits.
    // JR with n = FEh at 8000h gives 8000h + 2 - 2, a jump to itself.
    return word(uint16_t(address + instruction.length + int8_t(instruction.n)));
}

std::string quarter0(const Decoded& i, const Names& names, uint16_t address) {
    const int y = i.y(), z = i.z(), p = i.p();
    const bool q = i.q();
    switch (z) {
    case 0:
        if (y == 0) return "NOP";
        if (y == 1) return "EX AF,AF'";
        if (y == 2) return "DJNZ " + relativetarget(i, address);
        if (y == 3) return "JR " + relativetarget(i, address);
        // Relative jumps have y from 4 to 7 and know just the first four conditions, hence y - 4:
        // opcode 20h has y 4 and reads JR NZ.
        return "JR " + std::string(conditions[y - 4]) + "," + relativetarget(i, address);
    case 1:
        return q ? "ADD " + names.hl + "," + names.rp(p) : "LD " + names.rp(p) + "," + word(i.nn);
    case 2: {
        static constexpr const char* through[] = {"(BC)", "(DE)"};
        // p below 2 goes through BC or DE; 2 and 3 use the address in the instruction, 2 for HL
        // and 3 for A. So 3Ah, with p 3 and q set, is LD A,(nn).
        const std::string place = p < 2 ? through[p] : "(" + word(i.nn) + ")";
        const std::string value = p == 2 ? names.hl : "A";
        return q ? "LD " + value + "," + place : "LD " + place + "," + value;
    }
    case 3: return (q ? "DEC " : "INC ") + names.rp(p);
    case 4: return "INC " + names.r(y);
    case 5: return "DEC " + names.r(y);
    case 6: return "LD " + names.r(y) + "," + byte(i.n);
    default: return accumulatorops[y];
    }
}

std::string quarter3(const Decoded& i, const Names& names) {
    const int y = i.y(), z = i.z(), p = i.p();
    const bool q = i.q();
    switch (z) {
    case 0: return "RET " + std::string(conditions[y]);
    case 1:
        if (!q) return "POP " + names.rp2(p);
        if (p == 0) return "RET";
        if (p == 1) return "EXX";
        return p == 2 ? "JP (" + names.hl + ")" : "LD SP," + names.hl;
    case 2: return "JP " + std::string(conditions[y]) + "," + word(i.nn);
    case 3:
        switch (y) {
        case 0: return "JP " + word(i.nn);
        case 2: return "OUT (" + byte(i.n) + "),A";
        case 3: return "IN A,(" + byte(i.n) + ")";
        case 4: return "EX (SP)," + names.hl;
        // The names are written out, not taken from `names`, because an index prefix does not
        // change this exchange.
        case 5: return "EX DE,HL";
        case 6: return "DI";
        // y 7 is EI. y 1 would be CBh, which decode has already taken as a prefix.
        default: return "EI";
        }
    case 4: return "CALL " + std::string(conditions[y]) + "," + word(i.nn);
    // With q set only CDh arrives here; the other three opcodes are the prefixes DD, ED and FD.
    case 5: return q ? "CALL " + word(i.nn) : "PUSH " + names.rp2(p);
    case 6: return arithmetic[y] + byte(i.n);
    default: return "RST " + byte(uint8_t(y * 8));
    }
}

std::string basetext(const Decoded& i, uint16_t address) {
    const Names names(i);
    switch (i.x()) {
    case 0: return quarter0(i, names, address);
    // HALT must be tested first, or it would read as LD (HL),(HL).
    case 1: return i.op == 0x76 ? "HALT" : "LD " + names.r(i.y()) + "," + names.r(i.z());
    case 2: return arithmetic[i.y()] + names.r(i.z());
    default: return quarter3(i, names);
    }
}

// CB group, and DD CB / FD CB with (IX+d) as the operand and a register the copy goes to.
std::string bittext(const Decoded& i) {
    const int y = i.y(), z = i.z();
    const std::string operand = i.indexcb ? Names(i).memory : registers8[z];
    // The indexed forms also put their result in register z, unless z is 6. BIT has no result to
    // copy. DD CB 05 C0 reads SET 0,(IX+05h),B, and a copy to H or L goes to the real H or L.
    const std::string copy = i.indexcb && z != 6 && i.x() != 1 ? std::string(",") + registers8[z] : "";
    switch (i.x()) {
    case 0: return rotations[y] + (" " + operand) + copy;
    case 1: return "BIT " + std::to_string(y) + "," + operand;
    case 2: return "RES " + std::to_string(y) + "," + operand + copy;
    default: return "SET " + std::to_string(y) + "," + operand + copy;
    }
}

std::string edtext(const Decoded& i) {
    const int y = i.y(), z = i.z(), p = i.p();
    const bool q = i.q();
    if (isblock(i)) return blockops[y - 4][z];
    // Opcodes with no instruction behind them are shown as two data bytes, which matches the
    // length of 2 decodeed gives them.
    if (i.x() != 1) return "DB 0EDh," + byte(i.op);
    switch (z) {
    // There is no register 6, and no memory operand in this group either, so y 6 needs its own
    // text here and in OUT.
    case 0: return y == 6 ? "IN F,(C)" : "IN " + std::string(registers8[y]) + ",(C)";
    case 1: return y == 6 ? "OUT (C),0" : "OUT (C)," + std::string(registers8[y]);
    case 2: return (q ? "ADC HL," : "SBC HL,") + std::string(pairs[p]);
    case 3: return q ? "LD " + std::string(pairs[p]) + ",(" + word(i.nn) + ")"
                     : "LD (" + word(i.nn) + ")," + pairs[p];
    case 4: return "NEG";
    case 5: return y == 1 ? "RETI" : "RETN";
    case 6: return "IM " + std::to_string(interruptmodes[y]);
    default: {
        static constexpr const char* specials[] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD"};
        return y < 6 ? specials[y] : "DB 0EDh," + byte(i.op);
    }
    }
}

uint16_t indexvalue(const Decoded& i) { return i.prefix == 0xFD ? iy.w : ix.w; }
// Uses the registers as they stand now, so the answer holds only before the instruction runs. The
// sum wraps at 16 bits.
uint16_t operandaddress(const Decoded& i) {
    return i.indexed() ? uint16_t(indexvalue(i) + i.d) : hl.w;
}

void addword(Accesses& list, Access::Kind kind, uint16_t address) {
    list.add(kind, address);
    // The second byte of a word at FFFFh is at 0000h, hence the cast.
    list.add(kind, uint16_t(address + 1));
}

void pushes(Accesses& list) {
    // Listed in the order the processor writes them: the high byte at SP - 1, then the low byte at
    // SP - 2.
    list.add(Access::write, uint16_t(sp.w - 1));
    list.add(Access::write, uint16_t(sp.w - 2));
}

// Lists data and port accesses, not the fetching of the instruction's own bytes. Jumps therefore
// add nothing, and registers and flags must still hold their values from before the instruction.
void baseaccesses(const Decoded& i, Accesses& list) {
    const int x = i.x(), y = i.y(), z = i.z(), p = i.p();
    const bool q = i.q();
    const uint16_t memory = operandaddress(i);
    const uint8_t flags = af.lo();
    if (x == 0) {
        if (z == 2) {
            const uint16_t place = p == 0 ? bc.w : p == 1 ? de.w : i.nn;
            const Access::Kind kind = q ? Access::read : Access::write;
            // p 2 moves HL, two bytes; the other three move A, one byte.
            if (p == 2) addword(list, kind, place);
            else list.add(kind, place);
        }
        // INC and DEC of a memory operand read the byte and write it back, so both accesses are
        // listed.
        if ((z == 4 || z == 5) && y == 6) list.add(Access::read, memory), list.add(Access::write, memory);
        if (z == 6 && y == 6) list.add(Access::write, memory);
        return;
    }
    if (x == 1) {
        if (i.op == 0x76) return;
        if (z == 6) list.add(Access::read, memory);
        if (y == 6) list.add(Access::write, memory);
        return;
    }
    if (x == 2) {
        if (z == 6) list.add(Access::read, memory);
        return;
    }
    // OUT (n),A and IN A,(n) put A on the upper half of the port address: A = 7Fh with n = FEh
    // gives port 7FFEh.
    const uint16_t portn = uint16_t(af.hi() << 8 | i.n);
    switch (z) {
    case 0:
        // A conditional return touches the stack only when its condition holds, so the current
        // flags decide whether the reads are listed.
        list.taken = conditionmet(y, flags);
        if (list.taken) addword(list, Access::read, sp.w);
        break;
    case 1:
        if (!q || p == 0) addword(list, Access::read, sp.w); // POP, RET
        break;
    case 3:
        if (y == 2) list.add(Access::out, portn);
        if (y == 3) list.add(Access::in, portn);
        // EX (SP),HL swaps a word, so both stack bytes are read and then written, and SP stays
        // where it is.
        if (y == 4) addword(list, Access::read, sp.w), addword(list, Access::write, sp.w);
        break;
    case 4:
        list.taken = conditionmet(y, flags);
        if (list.taken) pushes(list);
        break;
    case 5:
        if (!q || p == 0) pushes(list); // PUSH, CALL
        break;
    case 7: pushes(list); break;
    default: break;
    }
}

// A block instruction is listed for one step, from the current BC, DE and HL. The repeating and
// the downward forms touch the same places in that step, so z alone tells them apart.
void edaccesses(const Decoded& i, Accesses& list) {
    const int y = i.y(), z = i.z();
    if (i.x() == 1) {
        if (z == 0) list.add(Access::in, bc.w);
        if (z == 1) list.add(Access::out, bc.w);
        if (z == 3) addword(list, i.q() ? Access::read : Access::write, i.nn);
        if (z == 5) addword(list, Access::read, sp.w);
        // RRD and RLD rotate digits between A and the byte at (HL), which is read and written
        // back.
        if (z == 7 && (y == 4 || y == 5)) list.add(Access::read, hl.w), list.add(Access::write, hl.w);
        return;
    }
    if (!isblock(i)) return;
    switch (z) {
    case 0: list.add(Access::read, hl.w), list.add(Access::write, de.w); break; // LDI
    case 1: list.add(Access::read, hl.w); break;                                // CPI
    case 2: list.add(Access::in, bc.w), list.add(Access::write, hl.w); break;   // INI
    default:                                                                    // OUTI: B goes down first
        // The port carries B after the decrement: BC = 10FEh goes out on 0FFEh, and B = 0 wraps to
        // FFh through the cast.
        list.add(Access::read, hl.w), list.add(Access::out, uint16_t((bc.hi() - 1) << 8 | bc.lo()));
        break;
    }
}

} // namespace

Decoded decode(const InstructionBytes& bytes) {
    switch (bytes[0]) {
    case 0xCB: return {.prefix = 0xCB, .op = bytes[1], .length = 2};
    case 0xED: return decodeed(bytes);
    case 0xDD:
    case 0xFD: return decodeindexed(bytes);
    default: return decodebase(bytes, 0, {});
    }
}

std::string mnemonic(const Decoded& instruction, uint16_t address) {
    // Must come first: a lone prefix has its own value in op, which would otherwise be decoded as
    // a base opcode.
    if (instruction.loneprefix) return "DB " + byte(instruction.prefix);
    if (instruction.prefix == 0xCB || instruction.indexcb) return bittext(instruction);
    if (instruction.prefix == 0xED) return edtext(instruction);
    return basetext(instruction, address);
}

Disassembly disassemble(const InstructionBytes& bytes, uint16_t address) {
    const Decoded instruction = decode(bytes);
    return {instruction.length, mnemonic(instruction, address)};
}

bool iscall(const Decoded& i) {
    // In these groups the same op value means something else: CB CDh is SET 1,L, not CALL. A DD or
    // FD before a real CALL changes nothing, so such a call still counts.
    if (i.prefix == 0xCB || i.prefix == 0xED || i.indexcb || i.loneprefix) return false;
    // RST (z 7) counts as a call, and so does a conditional CALL whatever the flags say; accesses
    // tells whether it is taken.
    return i.op == 0xCD || (i.x() == 3 && (i.z() == 4 || i.z() == 7));
}

// Bit 1 of y marks the repeating forms, so rows 6 and 7 are LDIR, LDDR and their kin.
bool isrepeatingblock(const Decoded& i) { return isblock(i) && i.y() >= 6; }

bool isreturn(const Decoded& i) {
    // RETN and RETI, in all their encodings.
    if (i.prefix == 0xED) return i.x() == 1 && i.z() == 5;
    if (i.prefix == 0xCB || i.indexcb || i.loneprefix) return false;
    return i.op == 0xC9 || (i.x() == 3 && i.z() == 0);
}

bool conditionmet(int cc, uint8_t flags) {
    static constexpr uint8_t masks[] = {0x40, 0x01, 0x04, 0x80}; // Z, C, P/V, S
    // Conditions come in pairs, one flag each: cc >> 1 picks the flag and the low bit says whether
    // it must be set. For cc 3 (C) that is mask 01h, set; for cc 2 (NC), the same mask, clear. cc
    // must be 0 to 7.
    const bool set = flags & masks[cc >> 1];
    return (cc & 1) ? set : !set;
}

Accesses accesses(const Decoded& instruction) {
    Accesses list;
    if (instruction.loneprefix) return list;
    if (instruction.prefix == 0xCB || instruction.indexcb) {
        // The indexed forms work on memory whatever z is, as z names just the register for the
        // copy; a plain CB opcode does so only when z is 6.
        if (instruction.indexcb || instruction.z() == 6) {
            const uint16_t address = operandaddress(instruction);
            list.add(Access::read, address);
            if (instruction.x() != 1) list.add(Access::write, address); // BIT only reads
        }
        return list;
    }
    if (instruction.prefix == 0xED) edaccesses(instruction, list);
    else baseaccesses(instruction, list);
    return list;
}
