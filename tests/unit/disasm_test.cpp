// The disassembler against the opcode chart: every opcode of every prefix group with its
// mnemonic from the tables below, and its length against the per-opcode recordings of a real
// Z80, which name each opcode and show how many bytes it fetched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <string>

#include "testdata.h"
#include "unit/machine_fixture.h"
#include "monitor/monitor.h"

namespace {

// Operands of every case: the bytes after the opcode are 05 80, so n is 05h, nn 8005h, d +5,
// and a relative jump at 8000h lands on 8007h. Prefixed cases sit at 7FFFh to land there too.
// Empty entries are the prefixes, which the other tables cover.
const std::array<const char*, 256> basetable = {
    /* 0_ */ "NOP", "LD BC,8005h", "LD (BC),A", "INC BC", "INC B", "DEC B", "LD B,05h", "RLCA", "EX AF,AF'", "ADD HL,BC", "LD A,(BC)", "DEC BC", "INC C", "DEC C", "LD C,05h", "RRCA",
    /* 1_ */ "DJNZ 8007h", "LD DE,8005h", "LD (DE),A", "INC DE", "INC D", "DEC D", "LD D,05h", "RLA", "JR 8007h", "ADD HL,DE", "LD A,(DE)", "DEC DE", "INC E", "DEC E", "LD E,05h", "RRA",
    /* 2_ */ "JR NZ,8007h", "LD HL,8005h", "LD (8005h),HL", "INC HL", "INC H", "DEC H", "LD H,05h", "DAA", "JR Z,8007h", "ADD HL,HL", "LD HL,(8005h)", "DEC HL", "INC L", "DEC L", "LD L,05h", "CPL",
    /* 3_ */ "JR NC,8007h", "LD SP,8005h", "LD (8005h),A", "INC SP", "INC (HL)", "DEC (HL)", "LD (HL),05h", "SCF", "JR C,8007h", "ADD HL,SP", "LD A,(8005h)", "DEC SP", "INC A", "DEC A", "LD A,05h", "CCF",
    /* 4_ */ "LD B,B", "LD B,C", "LD B,D", "LD B,E", "LD B,H", "LD B,L", "LD B,(HL)", "LD B,A", "LD C,B", "LD C,C", "LD C,D", "LD C,E", "LD C,H", "LD C,L", "LD C,(HL)", "LD C,A",
    /* 5_ */ "LD D,B", "LD D,C", "LD D,D", "LD D,E", "LD D,H", "LD D,L", "LD D,(HL)", "LD D,A", "LD E,B", "LD E,C", "LD E,D", "LD E,E", "LD E,H", "LD E,L", "LD E,(HL)", "LD E,A",
    /* 6_ */ "LD H,B", "LD H,C", "LD H,D", "LD H,E", "LD H,H", "LD H,L", "LD H,(HL)", "LD H,A", "LD L,B", "LD L,C", "LD L,D", "LD L,E", "LD L,H", "LD L,L", "LD L,(HL)", "LD L,A",
    /* 7_ */ "LD (HL),B", "LD (HL),C", "LD (HL),D", "LD (HL),E", "LD (HL),H", "LD (HL),L", "HALT", "LD (HL),A", "LD A,B", "LD A,C", "LD A,D", "LD A,E", "LD A,H", "LD A,L", "LD A,(HL)", "LD A,A",
    /* 8_ */ "ADD A,B", "ADD A,C", "ADD A,D", "ADD A,E", "ADD A,H", "ADD A,L", "ADD A,(HL)", "ADD A,A", "ADC A,B", "ADC A,C", "ADC A,D", "ADC A,E", "ADC A,H", "ADC A,L", "ADC A,(HL)", "ADC A,A",
    /* 9_ */ "SUB B", "SUB C", "SUB D", "SUB E", "SUB H", "SUB L", "SUB (HL)", "SUB A", "SBC A,B", "SBC A,C", "SBC A,D", "SBC A,E", "SBC A,H", "SBC A,L", "SBC A,(HL)", "SBC A,A",
    /* A_ */ "AND B", "AND C", "AND D", "AND E", "AND H", "AND L", "AND (HL)", "AND A", "XOR B", "XOR C", "XOR D", "XOR E", "XOR H", "XOR L", "XOR (HL)", "XOR A",
    /* B_ */ "OR B", "OR C", "OR D", "OR E", "OR H", "OR L", "OR (HL)", "OR A", "CP B", "CP C", "CP D", "CP E", "CP H", "CP L", "CP (HL)", "CP A",
    /* C_ */ "RET NZ", "POP BC", "JP NZ,8005h", "JP 8005h", "CALL NZ,8005h", "PUSH BC", "ADD A,05h", "RST 00h", "RET Z", "RET", "JP Z,8005h", "", "CALL Z,8005h", "CALL 8005h", "ADC A,05h", "RST 08h",
    /* D_ */ "RET NC", "POP DE", "JP NC,8005h", "OUT (05h),A", "CALL NC,8005h", "PUSH DE", "SUB 05h", "RST 10h", "RET C", "EXX", "JP C,8005h", "IN A,(05h)", "CALL C,8005h", "", "SBC A,05h", "RST 18h",
    /* E_ */ "RET PO", "POP HL", "JP PO,8005h", "EX (SP),HL", "CALL PO,8005h", "PUSH HL", "AND 05h", "RST 20h", "RET PE", "JP (HL)", "JP PE,8005h", "EX DE,HL", "CALL PE,8005h", "", "XOR 05h", "RST 28h",
    /* F_ */ "RET P", "POP AF", "JP P,8005h", "DI", "CALL P,8005h", "PUSH AF", "OR 05h", "RST 30h", "RET M", "LD SP,HL", "JP M,8005h", "EI", "CALL M,8005h", "", "CP 05h", "RST 38h",
};
// Indexed by the byte after CB: bits 3 to 7 choose the operation and bits 0 to 2 the operand, in
// the order B, C, D, E, H, L, (HL), A, so 46h is BIT 0,(HL). The DD CB and FD CB expectations are
// cut out of these texts too, so an entry has to end in its operand, right after a blank or a
// comma.
const std::array<const char*, 256> cbtable = {
    /* 0_ */ "RLC B", "RLC C", "RLC D", "RLC E", "RLC H", "RLC L", "RLC (HL)", "RLC A", "RRC B", "RRC C", "RRC D", "RRC E", "RRC H", "RRC L", "RRC (HL)", "RRC A",
    /* 1_ */ "RL B", "RL C", "RL D", "RL E", "RL H", "RL L", "RL (HL)", "RL A", "RR B", "RR C", "RR D", "RR E", "RR H", "RR L", "RR (HL)", "RR A",
    /* 2_ */ "SLA B", "SLA C", "SLA D", "SLA E", "SLA H", "SLA L", "SLA (HL)", "SLA A", "SRA B", "SRA C", "SRA D", "SRA E", "SRA H", "SRA L", "SRA (HL)", "SRA A",
    /* 3_ */ "SLL B", "SLL C", "SLL D", "SLL E", "SLL H", "SLL L", "SLL (HL)", "SLL A", "SRL B", "SRL C", "SRL D", "SRL E", "SRL H", "SRL L", "SRL (HL)", "SRL A",
    /* 4_ */ "BIT 0,B", "BIT 0,C", "BIT 0,D", "BIT 0,E", "BIT 0,H", "BIT 0,L", "BIT 0,(HL)", "BIT 0,A", "BIT 1,B", "BIT 1,C", "BIT 1,D", "BIT 1,E", "BIT 1,H", "BIT 1,L", "BIT 1,(HL)", "BIT 1,A",
    /* 5_ */ "BIT 2,B", "BIT 2,C", "BIT 2,D", "BIT 2,E", "BIT 2,H", "BIT 2,L", "BIT 2,(HL)", "BIT 2,A", "BIT 3,B", "BIT 3,C", "BIT 3,D", "BIT 3,E", "BIT 3,H", "BIT 3,L", "BIT 3,(HL)", "BIT 3,A",
    /* 6_ */ "BIT 4,B", "BIT 4,C", "BIT 4,D", "BIT 4,E", "BIT 4,H", "BIT 4,L", "BIT 4,(HL)", "BIT 4,A", "BIT 5,B", "BIT 5,C", "BIT 5,D", "BIT 5,E", "BIT 5,H", "BIT 5,L", "BIT 5,(HL)", "BIT 5,A",
    /* 7_ */ "BIT 6,B", "BIT 6,C", "BIT 6,D", "BIT 6,E", "BIT 6,H", "BIT 6,L", "BIT 6,(HL)", "BIT 6,A", "BIT 7,B", "BIT 7,C", "BIT 7,D", "BIT 7,E", "BIT 7,H", "BIT 7,L", "BIT 7,(HL)", "BIT 7,A",
    /* 8_ */ "RES 0,B", "RES 0,C", "RES 0,D", "RES 0,E", "RES 0,H", "RES 0,L", "RES 0,(HL)", "RES 0,A", "RES 1,B", "RES 1,C", "RES 1,D", "RES 1,E", "RES 1,H", "RES 1,L", "RES 1,(HL)", "RES 1,A",
    /* 9_ */ "RES 2,B", "RES 2,C", "RES 2,D", "RES 2,E", "RES 2,H", "RES 2,L", "RES 2,(HL)", "RES 2,A", "RES 3,B", "RES 3,C", "RES 3,D", "RES 3,E", "RES 3,H", "RES 3,L", "RES 3,(HL)", "RES 3,A",
    /* A_ */ "RES 4,B", "RES 4,C", "RES 4,D", "RES 4,E", "RES 4,H", "RES 4,L", "RES 4,(HL)", "RES 4,A", "RES 5,B", "RES 5,C", "RES 5,D", "RES 5,E", "RES 5,H", "RES 5,L", "RES 5,(HL)", "RES 5,A",
    /* B_ */ "RES 6,B", "RES 6,C", "RES 6,D", "RES 6,E", "RES 6,H", "RES 6,L", "RES 6,(HL)", "RES 6,A", "RES 7,B", "RES 7,C", "RES 7,D", "RES 7,E", "RES 7,H", "RES 7,L", "RES 7,(HL)", "RES 7,A",
    /* C_ */ "SET 0,B", "SET 0,C", "SET 0,D", "SET 0,E", "SET 0,H", "SET 0,L", "SET 0,(HL)", "SET 0,A", "SET 1,B", "SET 1,C", "SET 1,D", "SET 1,E", "SET 1,H", "SET 1,L", "SET 1,(HL)", "SET 1,A",
    /* D_ */ "SET 2,B", "SET 2,C", "SET 2,D", "SET 2,E", "SET 2,H", "SET 2,L", "SET 2,(HL)", "SET 2,A", "SET 3,B", "SET 3,C", "SET 3,D", "SET 3,E", "SET 3,H", "SET 3,L", "SET 3,(HL)", "SET 3,A",
    /* E_ */ "SET 4,B", "SET 4,C", "SET 4,D", "SET 4,E", "SET 4,H", "SET 4,L", "SET 4,(HL)", "SET 4,A", "SET 5,B", "SET 5,C", "SET 5,D", "SET 5,E", "SET 5,H", "SET 5,L", "SET 5,(HL)", "SET 5,A",
    /* F_ */ "SET 6,B", "SET 6,C", "SET 6,D", "SET 6,E", "SET 6,H", "SET 6,L", "SET 6,(HL)", "SET 6,A", "SET 7,B", "SET 7,C", "SET 7,D", "SET 7,E", "SET 7,H", "SET 7,L", "SET 7,(HL)", "SET 7,A",
};
// Indexed by the byte after ED. An opcode without an instruction is expected as a DB of both
// bytes, and a number that would begin with a letter gets a leading zero: A4h becomes 0A4h.
// Aliases repeat their mnemonic: NEG stands in eight places and RETN in seven, while RETI is at
// 4Dh alone.
const std::array<const char*, 256> edtable = {
    /* 0_ */ "DB 0EDh,00h", "DB 0EDh,01h", "DB 0EDh,02h", "DB 0EDh,03h", "DB 0EDh,04h", "DB 0EDh,05h", "DB 0EDh,06h", "DB 0EDh,07h", "DB 0EDh,08h", "DB 0EDh,09h", "DB 0EDh,0Ah", "DB 0EDh,0Bh", "DB 0EDh,0Ch", "DB 0EDh,0Dh", "DB 0EDh,0Eh", "DB 0EDh,0Fh",
    /* 1_ */ "DB 0EDh,10h", "DB 0EDh,11h", "DB 0EDh,12h", "DB 0EDh,13h", "DB 0EDh,14h", "DB 0EDh,15h", "DB 0EDh,16h", "DB 0EDh,17h", "DB 0EDh,18h", "DB 0EDh,19h", "DB 0EDh,1Ah", "DB 0EDh,1Bh", "DB 0EDh,1Ch", "DB 0EDh,1Dh", "DB 0EDh,1Eh", "DB 0EDh,1Fh",
    /* 2_ */ "DB 0EDh,20h", "DB 0EDh,21h", "DB 0EDh,22h", "DB 0EDh,23h", "DB 0EDh,24h", "DB 0EDh,25h", "DB 0EDh,26h", "DB 0EDh,27h", "DB 0EDh,28h", "DB 0EDh,29h", "DB 0EDh,2Ah", "DB 0EDh,2Bh", "DB 0EDh,2Ch", "DB 0EDh,2Dh", "DB 0EDh,2Eh", "DB 0EDh,2Fh",
    /* 3_ */ "DB 0EDh,30h", "DB 0EDh,31h", "DB 0EDh,32h", "DB 0EDh,33h", "DB 0EDh,34h", "DB 0EDh,35h", "DB 0EDh,36h", "DB 0EDh,37h", "DB 0EDh,38h", "DB 0EDh,39h", "DB 0EDh,3Ah", "DB 0EDh,3Bh", "DB 0EDh,3Ch", "DB 0EDh,3Dh", "DB 0EDh,3Eh", "DB 0EDh,3Fh",
    /* 4_ */ "IN B,(C)", "OUT (C),B", "SBC HL,BC", "LD (8005h),BC", "NEG", "RETN", "IM 0", "LD I,A", "IN C,(C)", "OUT (C),C", "ADC HL,BC", "LD BC,(8005h)", "NEG", "RETI", "IM 0", "LD R,A",
    /* 5_ */ "IN D,(C)", "OUT (C),D", "SBC HL,DE", "LD (8005h),DE", "NEG", "RETN", "IM 1", "LD A,I", "IN E,(C)", "OUT (C),E", "ADC HL,DE", "LD DE,(8005h)", "NEG", "RETN", "IM 2", "LD A,R",
    /* 6_ */ "IN H,(C)", "OUT (C),H", "SBC HL,HL", "LD (8005h),HL", "NEG", "RETN", "IM 0", "RRD", "IN L,(C)", "OUT (C),L", "ADC HL,HL", "LD HL,(8005h)", "NEG", "RETN", "IM 0", "RLD",
    /* 7_ */ "IN F,(C)", "OUT (C),0", "SBC HL,SP", "LD (8005h),SP", "NEG", "RETN", "IM 1", "DB 0EDh,77h", "IN A,(C)", "OUT (C),A", "ADC HL,SP", "LD SP,(8005h)", "NEG", "RETN", "IM 2", "DB 0EDh,7Fh",
    /* 8_ */ "DB 0EDh,80h", "DB 0EDh,81h", "DB 0EDh,82h", "DB 0EDh,83h", "DB 0EDh,84h", "DB 0EDh,85h", "DB 0EDh,86h", "DB 0EDh,87h", "DB 0EDh,88h", "DB 0EDh,89h", "DB 0EDh,8Ah", "DB 0EDh,8Bh", "DB 0EDh,8Ch", "DB 0EDh,8Dh", "DB 0EDh,8Eh", "DB 0EDh,8Fh",
    /* 9_ */ "DB 0EDh,90h", "DB 0EDh,91h", "DB 0EDh,92h", "DB 0EDh,93h", "DB 0EDh,94h", "DB 0EDh,95h", "DB 0EDh,96h", "DB 0EDh,97h", "DB 0EDh,98h", "DB 0EDh,99h", "DB 0EDh,9Ah", "DB 0EDh,9Bh", "DB 0EDh,9Ch", "DB 0EDh,9Dh", "DB 0EDh,9Eh", "DB 0EDh,9Fh",
    /* A_ */ "LDI", "CPI", "INI", "OUTI", "DB 0EDh,0A4h", "DB 0EDh,0A5h", "DB 0EDh,0A6h", "DB 0EDh,0A7h", "LDD", "CPD", "IND", "OUTD", "DB 0EDh,0ACh", "DB 0EDh,0ADh", "DB 0EDh,0AEh", "DB 0EDh,0AFh",
    /* B_ */ "LDIR", "CPIR", "INIR", "OTIR", "DB 0EDh,0B4h", "DB 0EDh,0B5h", "DB 0EDh,0B6h", "DB 0EDh,0B7h", "LDDR", "CPDR", "INDR", "OTDR", "DB 0EDh,0BCh", "DB 0EDh,0BDh", "DB 0EDh,0BEh", "DB 0EDh,0BFh",
    /* C_ */ "DB 0EDh,0C0h", "DB 0EDh,0C1h", "DB 0EDh,0C2h", "DB 0EDh,0C3h", "DB 0EDh,0C4h", "DB 0EDh,0C5h", "DB 0EDh,0C6h", "DB 0EDh,0C7h", "DB 0EDh,0C8h", "DB 0EDh,0C9h", "DB 0EDh,0CAh", "DB 0EDh,0CBh", "DB 0EDh,0CCh", "DB 0EDh,0CDh", "DB 0EDh,0CEh", "DB 0EDh,0CFh",
    /* D_ */ "DB 0EDh,0D0h", "DB 0EDh,0D1h", "DB 0EDh,0D2h", "DB 0EDh,0D3h", "DB 0EDh,0D4h", "DB 0EDh,0D5h", "DB 0EDh,0D6h", "DB 0EDh,0D7h", "DB 0EDh,0D8h", "DB 0EDh,0D9h", "DB 0EDh,0DAh", "DB 0EDh,0DBh", "DB 0EDh,0DCh", "DB 0EDh,0DDh", "DB 0EDh,0DEh", "DB 0EDh,0DFh",
    /* E_ */ "DB 0EDh,0E0h", "DB 0EDh,0E1h", "DB 0EDh,0E2h", "DB 0EDh,0E3h", "DB 0EDh,0E4h", "DB 0EDh,0E5h", "DB 0EDh,0E6h", "DB 0EDh,0E7h", "DB 0EDh,0E8h", "DB 0EDh,0E9h", "DB 0EDh,0EAh", "DB 0EDh,0EBh", "DB 0EDh,0ECh", "DB 0EDh,0EDh", "DB 0EDh,0EEh", "DB 0EDh,0EFh",
    /* F_ */ "DB 0EDh,0F0h", "DB 0EDh,0F1h", "DB 0EDh,0F2h", "DB 0EDh,0F3h", "DB 0EDh,0F4h", "DB 0EDh,0F5h", "DB 0EDh,0F6h", "DB 0EDh,0F7h", "DB 0EDh,0F8h", "DB 0EDh,0F9h", "DB 0EDh,0FAh", "DB 0EDh,0FBh", "DB 0EDh,0FCh", "DB 0EDh,0FDh", "DB 0EDh,0FEh", "DB 0EDh,0FFh",
};
// Indexed by the byte after DD. Opcodes that don't involve HL, H or L keep their base text. With
// (IX+d) the 05 is the displacement, so the immediate of opcode 36h is the next byte, 80h. H and L
// stay themselves beside an (IX+d) operand, as in LD H,(IX+05h), and EX DE,HL is not changed
// either. Before DD, ED or FD the prefix stands alone as DB 0DDh. CB is empty because the ddcb
// group covers it. The FD expectations are derived from this table as well.
const std::array<const char*, 256> ddtable = {
    /* 0_ */ "NOP", "LD BC,8005h", "LD (BC),A", "INC BC", "INC B", "DEC B", "LD B,05h", "RLCA", "EX AF,AF'", "ADD IX,BC", "LD A,(BC)", "DEC BC", "INC C", "DEC C", "LD C,05h", "RRCA",
    /* 1_ */ "DJNZ 8007h", "LD DE,8005h", "LD (DE),A", "INC DE", "INC D", "DEC D", "LD D,05h", "RLA", "JR 8007h", "ADD IX,DE", "LD A,(DE)", "DEC DE", "INC E", "DEC E", "LD E,05h", "RRA",
    /* 2_ */ "JR NZ,8007h", "LD IX,8005h", "LD (8005h),IX", "INC IX", "INC IXH", "DEC IXH", "LD IXH,05h", "DAA", "JR Z,8007h", "ADD IX,IX", "LD IX,(8005h)", "DEC IX", "INC IXL", "DEC IXL", "LD IXL,05h", "CPL",
    /* 3_ */ "JR NC,8007h", "LD SP,8005h", "LD (8005h),A", "INC SP", "INC (IX+05h)", "DEC (IX+05h)", "LD (IX+05h),80h", "SCF", "JR C,8007h", "ADD IX,SP", "LD A,(8005h)", "DEC SP", "INC A", "DEC A", "LD A,05h", "CCF",
    /* 4_ */ "LD B,B", "LD B,C", "LD B,D", "LD B,E", "LD B,IXH", "LD B,IXL", "LD B,(IX+05h)", "LD B,A", "LD C,B", "LD C,C", "LD C,D", "LD C,E", "LD C,IXH", "LD C,IXL", "LD C,(IX+05h)", "LD C,A",
    /* 5_ */ "LD D,B", "LD D,C", "LD D,D", "LD D,E", "LD D,IXH", "LD D,IXL", "LD D,(IX+05h)", "LD D,A", "LD E,B", "LD E,C", "LD E,D", "LD E,E", "LD E,IXH", "LD E,IXL", "LD E,(IX+05h)", "LD E,A",
    /* 6_ */ "LD IXH,B", "LD IXH,C", "LD IXH,D", "LD IXH,E", "LD IXH,IXH", "LD IXH,IXL", "LD H,(IX+05h)", "LD IXH,A", "LD IXL,B", "LD IXL,C", "LD IXL,D", "LD IXL,E", "LD IXL,IXH", "LD IXL,IXL", "LD L,(IX+05h)", "LD IXL,A",
    /* 7_ */ "LD (IX+05h),B", "LD (IX+05h),C", "LD (IX+05h),D", "LD (IX+05h),E", "LD (IX+05h),H", "LD (IX+05h),L", "HALT", "LD (IX+05h),A", "LD A,B", "LD A,C", "LD A,D", "LD A,E", "LD A,IXH", "LD A,IXL", "LD A,(IX+05h)", "LD A,A",
    /* 8_ */ "ADD A,B", "ADD A,C", "ADD A,D", "ADD A,E", "ADD A,IXH", "ADD A,IXL", "ADD A,(IX+05h)", "ADD A,A", "ADC A,B", "ADC A,C", "ADC A,D", "ADC A,E", "ADC A,IXH", "ADC A,IXL", "ADC A,(IX+05h)", "ADC A,A",
    /* 9_ */ "SUB B", "SUB C", "SUB D", "SUB E", "SUB IXH", "SUB IXL", "SUB (IX+05h)", "SUB A", "SBC A,B", "SBC A,C", "SBC A,D", "SBC A,E", "SBC A,IXH", "SBC A,IXL", "SBC A,(IX+05h)", "SBC A,A",
    /* A_ */ "AND B", "AND C", "AND D", "AND E", "AND IXH", "AND IXL", "AND (IX+05h)", "AND A", "XOR B", "XOR C", "XOR D", "XOR E", "XOR IXH", "XOR IXL", "XOR (IX+05h)", "XOR A",
    /* B_ */ "OR B", "OR C", "OR D", "OR E", "OR IXH", "OR IXL", "OR (IX+05h)", "OR A", "CP B", "CP C", "CP D", "CP E", "CP IXH", "CP IXL", "CP (IX+05h)", "CP A",
    /* C_ */ "RET NZ", "POP BC", "JP NZ,8005h", "JP 8005h", "CALL NZ,8005h", "PUSH BC", "ADD A,05h", "RST 00h", "RET Z", "RET", "JP Z,8005h", "", "CALL Z,8005h", "CALL 8005h", "ADC A,05h", "RST 08h",
    /* D_ */ "RET NC", "POP DE", "JP NC,8005h", "OUT (05h),A", "CALL NC,8005h", "PUSH DE", "SUB 05h", "RST 10h", "RET C", "EXX", "JP C,8005h", "IN A,(05h)", "CALL C,8005h", "DB 0DDh", "SBC A,05h", "RST 18h",
    /* E_ */ "RET PO", "POP IX", "JP PO,8005h", "EX (SP),IX", "CALL PO,8005h", "PUSH IX", "AND 05h", "RST 20h", "RET PE", "JP (IX)", "JP PE,8005h", "EX DE,HL", "CALL PE,8005h", "DB 0DDh", "XOR 05h", "RST 28h",
    /* F_ */ "RET P", "POP AF", "JP P,8005h", "DI", "CALL P,8005h", "PUSH AF", "OR 05h", "RST 30h", "RET M", "LD SP,IX", "JP M,8005h", "EI", "CALL M,8005h", "DB 0DDh", "CP 05h", "RST 38h",
};

// Replaces every occurrence of from and returns the changed copy; text is taken by value, so the
// table entry it was made from stays as it is. from must not be empty: an empty string is found at
// every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One prefix group, the parameter of the tests below. The lambdas in the groups table capture
// nothing, which is what lets them convert to these plain function pointers.
struct Group {
    // Names the group in test names and failure messages, and is also the base name of its file of
    // recordings, so renaming a group means renaming that file.
    const char* name;
    // Builds the instruction for an opcode, with the operand bytes the tables were written for.
    InstructionBytes (*bytes)(uint8_t op);
    // The text the disassembler has to give for that opcode; an empty string means that this group
    // doesn't check it.
    std::string (*expected)(uint8_t op);
    // Where the instruction is taken to lie, which decides the target of a relative jump. DJNZ in
    // the base group ends at 8000h + 2 and jumps 5 further, to 8007h; behind a prefix it ends at
    // 7FFFh + 3, the same address.
    uint16_t address;
};

// DD CB d op: the CB operation on (IX+d), with the copy into the register the opcode names.
std::string indexcbexpected(uint8_t op, const std::string& index) {
    // The displacement is fixed at +05h because both indexed CB groups put 05 in the third byte.
    const std::string memory = "(" + index + "+05h)";
    std::string text = cbtable[op];
    // The operand begins after the last blank or comma, whichever comes later: RLC B is cut at the
    // blank, SET 0,B at the comma. For opcode C0h and IX, SET 0,B becomes SET 0, then SET
    // 0,(IX+05h), and at last SET 0,(IX+05h),B.
    const size_t comma = text.find_last_of(" ,");
    const std::string target = text.substr(comma + 1);
    text = text.substr(0, comma + 1) + memory;
    // No register is added where the low three bits are 6, the plain memory form, nor for 40h to
    // 7Fh, since BIT writes no result that could be copied. So the eight opcodes 40h to 47h all
    // expect BIT 0,(IX+05h).
    if ((op & 7) != 6 && (op & 0xC0) != 0x40) text += "," + target;
    return text;
}

// In the two indexed CB groups the displacement comes before the opcode, so op is the fourth byte
// there and the second in the other prefixed groups. The fd group rewrites the DD texts: IX
// becomes IY, which covers IXH and IXL as well, and 0DDh becomes 0FDh for the entries where the
// prefix stands alone.
const Group groups[] = {
    {"base", [](uint8_t op) { return InstructionBytes{op, 0x05, 0x80, 0}; },
     [](uint8_t op) { return std::string(basetable[op]); }, 0x8000},
    {"cb", [](uint8_t op) { return InstructionBytes{0xCB, op, 0x05, 0x80}; },
     [](uint8_t op) { return std::string(cbtable[op]); }, 0x7FFF},
    {"ed", [](uint8_t op) { return InstructionBytes{0xED, op, 0x05, 0x80}; },
     [](uint8_t op) { return std::string(edtable[op]); }, 0x7FFF},
    {"dd", [](uint8_t op) { return InstructionBytes{0xDD, op, 0x05, 0x80}; },
     [](uint8_t op) { return std::string(ddtable[op]); }, 0x7FFF},
    {"fd", [](uint8_t op) { return InstructionBytes{0xFD, op, 0x05, 0x80}; },
     [](uint8_t op) { return replaced(replaced(ddtable[op], "IX", "IY"), "0DDh", "0FDh"); }, 0x7FFF},
    {"ddcb", [](uint8_t op) { return InstructionBytes{0xDD, 0xCB, 0x05, op}; },
     [](uint8_t op) { return indexcbexpected(op, "IX"); }, 0x7FFF},
    {"fdcb", [](uint8_t op) { return InstructionBytes{0xFD, 0xCB, 0x05, op}; },
     [](uint8_t op) { return indexcbexpected(op, "IY"); }, 0x7FFF},
};

// GoogleTest finds this overload through the namespace of Group and prints the name for a
// parameter; without it a failure would show the raw bytes of the struct.
void PrintTo(const Group& group, std::ostream* out) { *out << group.name; }

// Both parameterized tests run once for each of the seven groups, which makes fourteen tests: one
// compares the text with the tables above, the other the length with the recordings.
class Disassembler : public testing::TestWithParam<Group> {};

TEST_P(Disassembler, EveryOpcodeHasItsMnemonic) {
    const Group& group = GetParam();
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int op = 0; op < 256; ++op) {
        const std::string expected = group.expected(uint8_t(op));
        // Skips CB, DD, ED and FD in the base group and CB in the dd and fd groups. A table entry
        // left empty by mistake would be passed over here in the same way, without a failure.
        if (expected.empty()) continue;
        const InstructionBytes bytes = group.bytes(uint8_t(op));
        // Checks the text alone; the length has its own test against the recordings. EXPECT lets
        // the loop go on, so one run reports every opcode that differs.
        EXPECT_EQ(disassemble(bytes, group.address).text, expected) << group.name << " opcode " << std::hex << op;
    }
}

// The bytes a recorded case fetched as its instruction: the reads from pc on, one address after
// another, until the first read elsewhere. A data read that happens to fall on the next address
// could lengthen one case, so the least over a few cases counts.
int fetchedbytes(const nlohmann::json& test) {
    // count is both the number of bytes found so far and the offset from pc at which the next one
    // is expected.
    const int pc = test["initial"]["pc"];
    int count = 0;
    for (const auto& cycle : test["cycles"]) {
        const std::string flags = cycle[2];
        // Writes, port cycles and cycles without a transfer don't end the run of fetches; they are
        // passed over. Of the flags, the first character marks a read and the third a memory
        // access.
        if (flags[0] != 'r' || flags[2] != 'm') continue;
        // The mask lets an instruction run across the top of memory: with pc FFFFh the second byte
        // is expected at 0000h. For LD A,(nn) the reads at pc, pc + 1 and pc + 2 count, and the
        // one at nn ends the run with 3, unless nn happens to be pc + 3.
        if (int(cycle[0]) != ((pc + count) & 0xFFFF)) break;
        ++count;
    }
    return count;
}

// Collects the four bytes from pc on out of the memory a recording starts with. The cells may come
// in any order, and a byte the recording doesn't list stays 0.
InstructionBytes instructionbytes(const nlohmann::json& test) {
    const int pc = test["initial"]["pc"];
    InstructionBytes bytes{};
    for (const auto& cell : test["initial"]["ram"]) {
        // The distance from pc is taken modulo 64 KB. With pc FFFEh the cell at 0001h has offset 3
        // and is used, while a cell just below pc has offset FFFFh and is left out.
        const int offset = (int(cell[0]) - pc) & 0xFFFF;
        if (offset < 4) bytes[size_t(offset)] = uint8_t(int(cell[1]));
    }
    return bytes;
}

TEST_P(Disassembler, LengthsAsARealZ80FetchesThem) {
    SKIP_WITHOUT_TESTDATA("z80-singlestep");
    const Group& group = GetParam();
    // Each line of the file is a JSON object of its own. A file that can't be opened gives no
    // lines, and the count of opcodes after the loop then fails the test.
    std::ifstream file(testdata::folder() / "z80-singlestep" / (std::string(group.name) + ".jsonl"));
    constexpr int casesperopcode = 3;
    struct Opcode {
        InstructionBytes bytes;
        // fetched starts at 4, the number of bytes an instruction is given here, and each case
        // that is examined can only lower it.
        int cases = 0, fetched = 4;
    };
    std::map<std::string, Opcode> opcodes;
    std::string line;
    while (std::getline(file, line)) {
        // The opcode's name is cut out of the raw line, before any JSON is parsed. The 8 is the
        // length of the searched text, up to and including the quote that opens the value, so
        // every line must hold this field without a space after the colon.
        const size_t at = line.find("\"file\":\"") + 8;
        Opcode& opcode = opcodes[line.substr(at, line.find('"', at) - at)];
        if (opcode.cases++ == casesperopcode) continue;
        const nlohmann::json test = nlohmann::json::parse(line);
        // The bytes are those of the case examined last, while fetched is the least over the cases
        // examined. The two belong together because the length depends on the opcode and not on
        // the operand values.
        opcode.bytes = instructionbytes(test);
        // If HL happened to be pc + 1 in a case of LD A,(HL), its data read would count as a
        // second byte; a case with HL elsewhere brings the result back to 1.
        opcode.fetched = std::min(opcode.fetched, fetchedbytes(test));
    }
    // Keeps the test from passing on a missing or cut-off file, where the loop below would have
    // little or nothing to compare.
    ASSERT_GE(opcodes.size(), 80u) << "the recordings of " << group.name;
    for (const auto& [name, opcode] : opcodes)
        EXPECT_EQ(disassemble(opcode.bytes, 0).length, opcode.fetched) << name;
}

// The group's name becomes the end of the test name, as in EveryOpcodeHasItsMnemonic/ddcb.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, Disassembler, testing::ValuesIn(groups),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes the recordings have no case for: the ED group's no-operations and a prefix that
// another prefix follows.
TEST(DisassemblerLengths, UnrecordedForms) {
    // A prefix before another prefix is an instruction of one byte: FD ED B0 gives DB 0FDh,
    // although ED B0 by itself is LDIR. Displacements are signed and shown with their sign: FBh is
    // -05h, and 80h is -80h, the lowest there is.
    const struct {
        InstructionBytes bytes;
        int length;
        const char* text;
    } cases[] = {
        {{0xED, 0x00, 0, 0}, 2, "DB 0EDh,00h"},
        {{0xED, 0xFF, 0, 0}, 2, "DB 0EDh,0FFh"},
        {{0xED, 0x77, 0, 0}, 2, "DB 0EDh,77h"},
        {{0xDD, 0xDD, 0x21, 0}, 1, "DB 0DDh"},
        {{0xFD, 0xED, 0xB0, 0}, 1, "DB 0FDh"},
        {{0xDD, 0xCB, 0xFB, 0x46}, 4, "BIT 0,(IX-05h)"},
        {{0xFD, 0x36, 0x80, 0xFF}, 4, "LD (IY-80h),0FFh"},
        {{0x18, 0xFE, 0, 0}, 2, "JR 0FFFEh"},
    };
    for (const auto& c : cases) {
        // The address matters for the JR case: it ends at FFFEh + 2, which wraps to 0000h, and its
        // displacement of -2 leads back to FFFEh, the jump itself.
        const Disassembly result = disassemble(c.bytes, 0xFFFE);
        EXPECT_EQ(result.length, c.length) << c.text;
        EXPECT_EQ(result.text, c.text);
    }
}

} // namespace

namespace {

// What an instruction will touch, from the registers before it runs: every memory byte and port,
// in order, as "r8000 w7FFF i12FE o7FFE"; conditional calls and returns only when taken.
class InstructionAccesses : public Machine {};

// Joins the accesses into one string, so that a single comparison checks their kinds, addresses,
// number and order. accesses is given nothing but the decoding; the registers have to be set
// before the call.
std::string accesstext(const InstructionBytes& bytes) {
    // Indexed by access.kind, so the order must follow the values of that enumeration: memory
    // read, memory write, port input, port output.
    static const char kinds[] = {'r', 'w', 'i', 'o'};
    std::string text;
    // Room for a letter, four hex digits, a blank and the closing zero, 7 characters in all. The
    // blank follows the last item too, so expected texts end in one, and an instruction without
    // accesses gives an empty string.
    char item[8];
    for (const Access& access : accesses(decode(bytes))) {
        std::snprintf(item, sizeof item, "%c%04X ", kinds[access.kind], access.address);
        text += item;
    }
    return text;
}

TEST_F(InstructionAccesses, FromTheDecodingAndTheRegisters) {
    // Each pair points to a different page, so an address shows which register it came from. No
    // case steps the CPU, so all of them work from these same values.
    sp.w = 0x8000, hl.w = 0x9000, de.w = 0xA000, bc.w = 0x12FE, ix.w = 0xB000, iy.w = 0xC000;
    // A gives the high byte of the port in IN A,(n): 7Fh with n = FEh makes 7FFEh. The (C) forms
    // take it from B instead, so they show 12h.
    af.hi() = 0x7F;
    af.lo() = 0x41; // Z and C set
    // Stack writes go downwards, high byte first: PUSH BC with SP 8000h writes 7FFFh, then 7FFEh.
    // The displacements give C000h - 2 = BFFEh and B000h + 7Fh = B07Fh. LDIR lists a single pass
    // although BC is 12FEh. INI puts B on the port before counting it down, 12FEh, and OTIR after,
    // 11FEh.
    const struct {
        const char* name;
        // Bytes a case leaves out are 0, so PUSH BC is C5 00 00 00; the decoding has to go by the
        // opcode's own length and ignore the rest.
        InstructionBytes bytes;
        const char* touched;
    } cases[] = {
        {"PUSH BC", {0xC5}, "w7FFF w7FFE "},
        {"POP AF", {0xF1}, "r8000 r8001 "},
        {"CALL Z taken", {0xCC, 0, 0x90}, "w7FFF w7FFE "},
        {"CALL NZ not taken", {0xC4, 0, 0x90}, ""},
        {"RET NC not taken", {0xD0}, ""},
        {"RET C taken", {0xD8}, "r8000 r8001 "},
        {"RST 38h", {0xFF}, "w7FFF w7FFE "},
        {"RETI", {0xED, 0x4D}, "r8000 r8001 "},
        {"EX (SP),IX", {0xDD, 0xE3}, "r8000 r8001 w8000 w8001 "},
        {"LD (FFFFh),HL across the top", {0x22, 0xFF, 0xFF}, "wFFFF w0000 "},
        {"LD BC,(nn)", {0xED, 0x4B, 0x34, 0x12}, "r1234 r1235 "},
        {"LD A,(nn)", {0x3A, 0x34, 0x12}, "r1234 "},
        {"LD (DE),A", {0x12}, "wA000 "},
        {"INC (IY-02h)", {0xFD, 0x34, 0xFE}, "rBFFE wBFFE "},
        {"LD (IX+7Fh),05h", {0xDD, 0x36, 0x7F, 0x05}, "wB07F "},
        {"LD H,(IX+01h)", {0xDD, 0x66, 0x01}, "rB001 "},
        {"ADD A,IXH touches no memory", {0xDD, 0x84}, ""},
        {"BIT 0,(HL) reads only", {0xCB, 0x46}, "r9000 "},
        {"SET 0,(IX+01h),B", {0xDD, 0xCB, 0x01, 0xC0}, "rB001 wB001 "},
        {"RLD", {0xED, 0x6F}, "r9000 w9000 "},
        {"LDIR", {0xED, 0xB0}, "r9000 wA000 "},
        {"CPD", {0xED, 0xA9}, "r9000 "},
        {"INI", {0xED, 0xA2}, "i12FE w9000 "},
        {"OTIR: B goes down before the port", {0xED, 0xB3}, "r9000 o11FE "},
        {"IN A,(0FEh)", {0xDB, 0xFE}, "i7FFE "},
        {"OUT (C),0", {0xED, 0x71}, "o12FE "},
        {"a prefix alone", {0xDD, 0xFD, 0x36, 0}, ""},
    };
    // The name labels a failure, and EXPECT goes on to the remaining cases, so one run shows every
    // instruction whose accesses differ.
    for (const auto& c : cases) EXPECT_EQ(accesstext(c.bytes), c.touched) << c.name;
}

} // namespace
