// Single instructions where this processor's own rules depart from the real Z80 (flags that
// keep H or N, bits 5 and 3, changed charges) and the choices made for the DD / FD tables:
// what a comparison with recordings of a real processor cannot check.
#include "machine_fixture.h"

using namespace testmachine;

namespace {

// One row of the tables below. Setup, code and check share nothing but the machine's global
// registers and memory: the lambdas convert to plain function pointers, so they can capture
// nothing, and any value a check needs must be written out again as a constant.
struct InstructionCase {
    const char* name;
    std::vector<uint8_t> code; // placed at 8000; data sits at 9000
    // Sets only what the row cares about; the rest keeps the state the fixture left, and rows lean
    // on that being zero. ADC_A_IY_d pokes nothing at 9000 and still expects 0F + 00 + 1 = 10, and
    // SRL_B_to_zero checks the whole of F without having set it. A fixture that started with other
    // values would break such rows.
    void (*setup)();
    // T-states that run must return for the whole sequence, prefixes included. These are this
    // machine's own charges, so the DD and FD forms of one instruction may differ: LD IX,nn costs
    // 19 and LD IY,nn costs 16.
    int charge;
    // Reads the machine after the run. The checks use EXPECT, not ASSERT, so one wrong register
    // does not hide the others.
    void (*check)();
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// InstructionCase. Without it a failing case would be shown as a dump of the struct's raw bytes
// instead of its name.
void PrintTo(const InstructionCase& c, std::ostream* out) { *out << c.name; }

// Joins the machine fixture to the parameter interface. GoogleTest builds a new fixture object and
// runs its SetUp for each row, so a row must not count on what an earlier one left behind.
class Instruction : public Machine, public testing::WithParamInterface<InstructionCase> {};

// The one test body that all five tables go through; a new instruction needs a new row, not a new
// test.
TEST_P(Instruction, HasItsEffectFlagsAndCharge) {
    const InstructionCase& c = GetParam();
    c.setup();
    // The macro evaluates run once, so the code executes a single time and check sees its result.
    // A wrong charge is reported without stopping the test, so the effect and flags are still
    // examined.
    EXPECT_EQ(run(c.code), c.charge);
    c.check();
}

// Compares A (high byte) and F (low byte) in one go. In F, S is 80, Z 40, bit 5 20, H 10, bit 3
// 08, P/V 04, N 02 and C 01. AND_keeps_H_set, for example, has FF AND 0F = 0F; F is 1C, made of
// the old H (10), bit 3 of the result (08) and even parity (04).
void expectaf(uint16_t value) { EXPECT_TRUE(hexeq(af.w, value)) << "AF"; }
// For rows whose result is not in A. INC_HL_memory takes 7F to 80, so F is 94: S (80), H (10) and
// overflow (04).
void expectf(uint8_t value) { EXPECT_TRUE(hexeq(af.lo(), value)) << "F"; }

// ---- Unprefixed ----
const InstructionCase unprefixed[] = {
    {"AND_keeps_H_set", {0xA0}, [] { af.w = 0xFF10; bc.hi() = 0x0F; }, 4, [] { expectaf(0x0F1C); }},
    {"AND_leaves_H_clear", {0xA0}, [] { af.w = 0xFF00; bc.hi() = 0x0F; }, 4, [] { expectaf(0x0F0C); }},
    {"XOR_A_keeps_H", {0xAF}, [] { af.w = 0x5510; }, 4, [] { expectaf(0x0054); }},
    {"OR_clears_N_and_C", {0xB0}, [] { af.w = 0x0103; bc.hi() = 0x02; }, 4, [] { expectaf(0x0304); }},
    {"CPL", {0x2F}, [] { af.w = 0x5A00; }, 4, [] { expectaf(0xA512); }},
    {"SCF_keeps_H_N", {0x37}, [] { af.w = 0x0012; }, 4, [] { expectf(0x13); }},
    {"CCF_old_carry_into_H_keeps_N", {0x3F}, [] { af.w = 0x0003; }, 4, [] { expectf(0x12); }},
    {"RLCA_keeps_H_N", {0x07}, [] { af.w = 0x8012; }, 4, [] { expectaf(0x0113); }},
    {"RRA_leaves_Z", {0x1F}, [] { af.w = 0x0100; }, 4, [] { expectaf(0x0001); }},
    {"DAA_9A", {0x27}, [] { af.w = 0x9A00; }, 4, [] { expectaf(0x0055); }},
    {"DAA_0A", {0x27}, [] { af.w = 0x0A00; }, 4, [] { expectaf(0x1010); }},
    {"INC_A_from_FF_keeps_C", {0x3C}, [] { af.w = 0xFF01; }, 4, [] { expectaf(0x0051); }},
    {"INC_B_keeps_bits53", {0x04}, [] { af.w = 0x0028; }, 4,
     [] { expectf(0x28); EXPECT_EQ(bc.hi(), 0x01); }},
    {"DEC_B_half", {0x05}, [] { af.w = 0x0001; bc.hi() = 0x10; }, 4,
     [] { expectf(0x1B); EXPECT_EQ(bc.hi(), 0x0F); }},
    {"DEC_B_no_half", {0x05}, [] { bc.hi() = 0x21; }, 4, [] { expectf(0x22); }},
    {"INC_HL_memory", {0x34}, [] { hl.w = 0x9000; poke(0x9000, {0x7F}); }, 11,
     [] { expectf(0x94); EXPECT_TRUE(hexeq(readmem(0x9000), 0x80)); }},
    {"ADD_HL_half_keeps_SZP", {0x09}, [] { af.w = 0x00C4; hl.w = 0x0800; bc.w = 0x0800; }, 11,
     [] { expectf(0xD4); EXPECT_TRUE(hexeq(hl.w, 0x1000)); }},
    {"ADD_HL_no_half", {0x09}, [] { hl.w = 0x1800; bc.w = 0x0800; }, 11, [] { expectf(0x00); }},
    {"SUB_half_borrow", {0x90}, [] { af.w = 0x1000; bc.hi() = 0x01; }, 4, [] { expectaf(0x0F1A); }},
    {"CP_bits53_from_difference", {0xB8}, [] { af.w = 0x0500; bc.hi() = 0x06; }, 4,
     [] { expectaf(0x05BB); }},
    {"ADC_carry_not_in_H", {0x88}, [] { af.w = 0x0F01; }, 4, [] { expectaf(0x1000); }},
    {"ADC_carry_not_in_PV", {0x88}, [] { af.w = 0x7F01; }, 4, [] { expectaf(0x8080); }},
    {"SBC_carry_not_in_H", {0x98}, [] { af.w = 0x0001; }, 4, [] { expectaf(0xFFAB); }},
};
// ValuesIn turns each row into a test of its own; a table with no such line would never run.
// Several rows pin where a flag comes from. ADC of 0F + 00 + carry gives 10 with H clear, because
// the carry in is left out of the half-carry. CP of 05 with 06 gives F = BB, with bits 5 and 3
// taken from the difference FF and not from the operand 06. DEC B also takes those bits from its
// result, while INC B keeps the old ones.
INSTANTIATE_TEST_SUITE_P(Unprefixed, Instruction, testing::ValuesIn(unprefixed),
                         byname());

// ---- CB ----
const InstructionCase cb[] = {
    {"RLC_B_keeps_H_N", {0xCB, 0x00}, [] { af.w = 0x0012; bc.hi() = 0x80; }, 8,
     [] { expectf(0x13); EXPECT_EQ(bc.hi(), 0x01); }},
    {"RLC_B_odd_parity", {0xCB, 0x00}, [] { bc.hi() = 0x80; }, 8, [] { expectf(0x01); }},
    {"RL_A_old_carry_in", {0xCB, 0x17}, [] { af.w = 0x8001; }, 8, [] { expectaf(0x0101); }},
    {"RR_A_to_zero", {0xCB, 0x1F}, [] { af.w = 0x0100; }, 8, [] { expectaf(0x0045); }},
    {"SRA_B_keeps_bit7", {0xCB, 0x28}, [] { bc.hi() = 0x80; }, 8,
     [] { expectf(0x84); EXPECT_EQ(bc.hi(), 0xC0); }},
    {"SLL_B_sets_bit0", {0xCB, 0x30}, [] { bc.hi() = 0x80; }, 8,
     [] { expectf(0x01); EXPECT_EQ(bc.hi(), 0x01); }},
    {"SLL_B_from_zero", {0xCB, 0x30}, [] {}, 8, [] { expectf(0x00); EXPECT_EQ(bc.hi(), 0x01); }},
    {"SLL_HL", {0xCB, 0x36}, [] { hl.w = 0x9000; poke(0x9000, {0x81}); }, 15,
     [] { expectf(0x05); EXPECT_TRUE(hexeq(readmem(0x9000), 0x03)); }},
    {"SRL_B_to_zero", {0xCB, 0x38}, [] { bc.hi() = 0x01; }, 8, [] { expectf(0x45); }},
    {"BIT0_keeps_H_N_C", {0xCB, 0x40}, [] { af.w = 0x00FF; bc.hi() = 0x01; }, 8, [] { expectf(0x13); }},
    {"BIT7_sign", {0xCB, 0x7F}, [] { af.w = 0x8000; }, 8, [] { expectf(0x80); }},
    {"BIT3_bit3", {0xCB, 0x58}, [] { bc.hi() = 0x08; }, 8, [] { expectf(0x08); }},
    {"BIT5_bit5", {0xCB, 0x68}, [] { bc.hi() = 0x20; }, 8, [] { expectf(0x20); }},
    {"BIT5_other_bits_not_shown", {0xCB, 0x68}, [] { bc.hi() = 0xDF; }, 8, [] { expectf(0x44); }},
    {"BIT0_HL", {0xCB, 0x46}, [] { af.w = 0x0001; hl.w = 0x9000; poke(0x9000, {0xFE}); }, 12,
     [] { expectf(0x45); EXPECT_TRUE(hexeq(readmem(0x9000), 0xFE)); }},
    {"SET0_HL", {0xCB, 0xC6}, [] { af.w = 0x00AA; hl.w = 0x9000; poke(0x9000, {0x10}); }, 15,
     [] { expectf(0xAA); EXPECT_TRUE(hexeq(readmem(0x9000), 0x11)); }},
    {"RES7_HL", {0xCB, 0xBE}, [] { hl.w = 0x9000; poke(0x9000, {0xFF}); }, 15,
     [] { EXPECT_TRUE(hexeq(readmem(0x9000), 0x7F)); }},
};
// Rotates and shifts keep H and N: RLC B with F = 12 and B = 80 ends with F = 13, only the carry
// being added. BIT keeps H, N and C and rebuilds the rest, so F = FF becomes 13 when bit 0 is set.
// Bits 5 and 3 show only the bit under test: BIT 5 of DF gives 44 (Z and P/V), although bit 3 of
// DF is set. SLL shifts a 1 into bit 0, so even zero becomes 01 and Z stays clear.
INSTANTIATE_TEST_SUITE_P(Cb, Instruction, testing::ValuesIn(cb),
                         byname());

// ---- ED ----
const InstructionCase ed[] = {
    {"NEG_80", {0xED, 0x44}, [] { af.w = 0x8000; }, 8, [] { expectaf(0x8087); }},
    {"NEG_00", {0xED, 0x44}, [] { af.w = 0x0001; }, 8, [] { expectaf(0x0042); }},
    {"NEG_0F_no_half", {0xED, 0x44}, [] { af.w = 0x0F00; }, 8, [] { expectaf(0xF1A3); }},
    {"NEG_alias_7C", {0xED, 0x7C}, [] { af.w = 0x0100; }, 8, [] { expectaf(0xFFBB); }},
    {"SBC_HL_DE_FFFF_with_carry", {0xED, 0x52}, [] { af.w = 0x0001; hl.w = 0x1234; de.w = 0xFFFF; },
     16, [] { expectf(0x02); EXPECT_TRUE(hexeq(hl.w, 0x1234)); }},
    {"SBC_HL_HL_FFFF_with_carry", {0xED, 0x62}, [] { af.w = 0x0001; hl.w = 0xFFFF; }, 16,
     [] { expectf(0x82); EXPECT_TRUE(hexeq(hl.w, 0xFFFF)); }},
    {"SBC_HL_HL_with_carry", {0xED, 0x62}, [] { af.w = 0x0029; hl.w = 0x1234; }, 16,
     [] { expectf(0xBB); EXPECT_TRUE(hexeq(hl.w, 0xFFFF)); }},
    {"ADC_HL_SP_FFFF_with_carry", {0xED, 0x7A}, [] { af.w = 0x0001; hl.w = 0x1234; sp.w = 0xFFFF; },
     16, [] { expectf(0x11); EXPECT_TRUE(hexeq(hl.w, 0x1234)); }},
    {"ADC_HL_clears_bits53", {0xED, 0x4A}, [] { af.w = 0x0028; hl.w = 0x0001; bc.w = 0x0001; }, 16,
     [] { expectf(0x00); EXPECT_TRUE(hexeq(hl.w, 0x0002)); }},
    {"RRD", {0xED, 0x67}, [] { af.w = 0x1200; hl.w = 0x9000; poke(0x9000, {0x34}); }, 20,
     [] { expectaf(0x1404); EXPECT_TRUE(hexeq(readmem(0x9000), 0x23)); }},
    {"RLD_keeps_H_N_C", {0xED, 0x6F}, [] { af.w = 0x1213; hl.w = 0x9000; poke(0x9000, {0x34}); }, 20,
     [] { expectaf(0x1313); EXPECT_TRUE(hexeq(readmem(0x9000), 0x42)); }},
    {"LD_nn_BC", {0xED, 0x43, 0xFF, 0xFF}, [] { bc.w = 0x1234; }, 24,
     [] { EXPECT_TRUE(hexeq(readmem(0xFFFF), 0x34)); EXPECT_TRUE(hexeq(ram[0x0000], 0x12)); }},
    {"LD_SP_nn", {0xED, 0x7B, 0x00, 0x90}, [] { poke(0x9000, {0x78, 0x56}); }, 24,
     [] { EXPECT_TRUE(hexeq(sp.w, 0x5678)); }},
    {"LDI_wraps_HL_and_DE", {0xED, 0xA0}, [] { hl.w = de.w = 0xFFFF; bc.w = 2; ram[0xFFFF] = 0x5A; }, 16,
     [] {
         // Both pointers step from FFFF to 0000. BC goes from 2 to 1, which is not zero, so P/V
         // (04) is set. Bits 5 and 3 stay clear although the byte copied, 5A, has bit 3 set.
         EXPECT_TRUE(hexeq(hl.w, 0)); EXPECT_TRUE(hexeq(de.w, 0)); expectf(0x04);
         // Source and destination are the same cell, so the copy must leave 5A in place. Had HL
         // stepped before the read, the byte from 0000 would have been written here.
         EXPECT_TRUE(hexeq(ram[0xFFFF], 0x5A));
     }},
    {"LDD_keeps_H_N", {0xED, 0xA8}, [] { af.w = 0x0012; hl.w = 0x9000; de.w = 0xA000; bc.w = 1; }, 16,
     [] { expectf(0x12); EXPECT_TRUE(hexeq(hl.w, 0x8FFF)); EXPECT_TRUE(hexeq(de.w, 0x9FFF)); }},
};
// The 16-bit rows pin what happens when the operand plus the old carry reaches 10000. SBC of 1234
// - FFFF - 1 leaves HL at 1234 with F = 02, so no carry, while ADC of 1234 + FFFF + 1 also gives
// 1234 but with F = 11, H and C set. NEG has its own half-carry as well: 01 gives FF with H set,
// and 0F gives F1 with H clear.
INSTANTIATE_TEST_SUITE_P(Ed, Instruction, testing::ValuesIn(ed),
                         byname());

// ---- DD and FD ----
const InstructionCase index[] = {
    {"LD_IX_nn_19", {0xDD, 0x21, 0x34, 0x12}, [] {}, 19, [] { EXPECT_TRUE(hexeq(ix.w, 0x1234)); }},
    {"LD_IY_nn_16", {0xFD, 0x21, 0x34, 0x12}, [] {}, 16, [] { EXPECT_TRUE(hexeq(iy.w, 0x1234)); }},
    {"LD_IX_mem_19", {0xDD, 0x2A, 0x00, 0x90}, [] { poke(0x9000, {0x78, 0x56}); }, 19,
     [] { EXPECT_TRUE(hexeq(ix.w, 0x5678)); }},
    {"LD_IY_mem_24", {0xFD, 0x2A, 0x00, 0x90}, [] { poke(0x9000, {0x78, 0x56}); }, 24,
     [] { EXPECT_TRUE(hexeq(iy.w, 0x5678)); }},
    {"LD_IXH_n_19", {0xDD, 0x26, 0x56}, [] { ix.w = 0x1234; }, 19, [] { EXPECT_TRUE(hexeq(ix.w, 0x5634)); }},
    {"LD_IYH_n_12", {0xFD, 0x26, 0x56}, [] { iy.w = 0x1234; }, 12, [] { EXPECT_TRUE(hexeq(iy.w, 0x5634)); }},
    {"LD_IXL_n_14", {0xDD, 0x2E, 0x56}, [] { ix.w = 0x1234; }, 14, [] { EXPECT_TRUE(hexeq(ix.w, 0x1256)); }},
    {"LD_IYL_n_14", {0xFD, 0x2E, 0x56}, [] { iy.w = 0x1234; }, 14, [] { EXPECT_TRUE(hexeq(iy.w, 0x1256)); }},
    {"LD_A_IX_negative_d", {0xDD, 0x7E, 0x80}, [] { ix.w = 0x9080; poke(0x9000, {0x5A}); }, 19,
     [] { EXPECT_TRUE(hexeq(af.hi(), 0x5A)); }},
    {"LD_A_IX_d_wraps", {0xDD, 0x7E, 0x7F}, [] { ix.w = 0xFFF0; poke(0x006F, {0x77}); }, 19,
     [] { EXPECT_TRUE(hexeq(af.hi(), 0x77)); }},
    {"LD_H_IX_d_real_H", {0xDD, 0x66, 0x00}, [] { ix.w = 0x9000; poke(0x9000, {0x99}); }, 19,
     [] { EXPECT_TRUE(hexeq(hl.hi(), 0x99)); EXPECT_TRUE(hexeq(ix.w, 0x9000)); }},
    {"LD_IX_d_L_real_L", {0xDD, 0x75, 0x01}, [] { ix.w = 0x9000; hl.lo() = 0x44; }, 19,
     [] { EXPECT_TRUE(hexeq(readmem(0x9001), 0x44)); }},
    {"DD64_IXH_from_H", {0xDD, 0x64}, [] { hl.hi() = 0x33; ix.w = 0x1122; }, 8,
     [] { EXPECT_TRUE(hexeq(ix.w, 0x3322)); }},
    {"DD6D_IXL_from_L", {0xDD, 0x6D}, [] { hl.lo() = 0x44; ix.w = 0x1122; }, 8,
     [] { EXPECT_TRUE(hexeq(ix.w, 0x1144)); }},
    {"FD65_IYH_from_L", {0xFD, 0x65}, [] { hl.lo() = 0x44; iy.w = 0x1122; }, 8,
     [] { EXPECT_TRUE(hexeq(iy.w, 0x4422)); }},
    {"SBC_A_IX_d", {0xDD, 0x9E, 0x00}, [] { af.w = 0x1001; ix.w = 0x9000; poke(0x9000, {0x03}); }, 19,
     [] { EXPECT_TRUE(hexeq(af.hi(), 0x0C)); }},
    {"SBC_A_IY_d", {0xFD, 0x9E, 0x00}, [] { af.w = 0x1001; iy.w = 0x9000; poke(0x9000, {0x03}); }, 19,
     [] { EXPECT_TRUE(hexeq(af.hi(), 0x0C)); }},
    {"EX_SP_IY", {0xFD, 0xE3},
     [] { iy.w = 0x5678; ix.w = 0xABCD; sp.w = 0xC000; poke(0xC000, {0x34, 0x12}); }, 23,
     [] {
         // IY takes the word 1234 from the stack. IX is loaded with a different value beforehand
         // so that an exchange with the wrong index register would show.
         EXPECT_TRUE(hexeq(iy.w, 0x1234)); EXPECT_TRUE(hexeq(ix.w, 0xABCD));
         // The old IY must be on the stack low byte first: 78 at C000 and 56 at C001.
         EXPECT_TRUE(hexeq(readmem(0xC000) | readmem(0xC001) << 8, 0x5678));
     }},
    {"AND_IX_d_keeps_N", {0xDD, 0xA6, 0x00}, [] { af.w = 0xFF02; ix.w = 0x9000; poke(0x9000, {0x0F}); },
     19, [] { expectaf(0x0F0E); }},
    {"OR_IY_d_keeps_N", {0xFD, 0xB6, 0x00}, [] { af.w = 0x0113; iy.w = 0x9000; poke(0x9000, {0x02}); },
     19, [] { expectaf(0x0316); }},
    {"XOR_IXH_clears_N", {0xDD, 0xAC}, [] { af.w = 0x0002; ix.w = 0x0F00; }, 8, [] { expectaf(0x0F0C); }},
    {"LD_SP_IY", {0xFD, 0xF9}, [] { iy.w = 0x1234; }, 10, [] { EXPECT_TRUE(hexeq(sp.w, 0x1234)); }},
    {"ADC_A_IY_d", {0xFD, 0x8E, 0x00}, [] { af.w = 0x0F01; iy.w = 0x9000; }, 19, [] { expectaf(0x1000); }},
    {"INC_IXH", {0xDD, 0x24}, [] { ix.w = 0x7F00; }, 8,
     [] { expectf(0x94); EXPECT_TRUE(hexeq(ix.w, 0x8000)); }},
    {"ADD_IX_IX", {0xDD, 0x29}, [] { af.w = 0x00C4; ix.w = 0x0800; }, 15,
     [] { expectf(0xD4); EXPECT_TRUE(hexeq(ix.w, 0x1000)); }},
    {"INC_IX_d_charge", {0xDD, 0x34, 0xFF}, [] { ix.w = 0x9001; }, 23,
     [] { EXPECT_TRUE(hexeq(readmem(0x9000), 0x01)); }},
    // Both tables hold the union of the two prefixes' opcodes.
    {"DD_ADC_A_IXH", {0xDD, 0x8C}, [] { af.w = 0x0F01; ix.w = 0x00FF; }, 8, [] { expectaf(0x1000); }},
    {"FD_ADC_A_IYL", {0xFD, 0x8D}, [] { af.w = 0x7F01; iy.w = 0xFF00; }, 8, [] { expectaf(0x8080); }},
    {"DD_SUB_IXH", {0xDD, 0x94}, [] { af.w = 0x1000; ix.w = 0x0100; }, 8, [] { expectaf(0x0F1A); }},
    {"FD_AND_IYH_keeps_N", {0xFD, 0xA4}, [] { af.w = 0xFF02; iy.w = 0x0F00; }, 8, [] { expectaf(0x0F0E); }},
    {"DD_OR_IXL_keeps_N", {0xDD, 0xB5}, [] { af.w = 0x0102; ix.w = 0x0002; }, 8, [] { expectaf(0x0306); }},
    {"FD_LD_C_IYH", {0xFD, 0x4C}, [] { iy.w = 0x5600; }, 8, [] { EXPECT_TRUE(hexeq(bc.lo(), 0x56)); }},
    {"DD_CALL_nn", {0xDD, 0xCD, 0x00, 0xA0}, [] { sp.w = 0xC000; }, 17,
     [] {
         // The prefix does not change CALL: it jumps to the address in its operand for the usual
         // 17 T-states.
         EXPECT_TRUE(hexeq(pc.w, 0xA000));
         // The return address is 8004, since the prefix counts as one of the four bytes from 8000.
         // It is pushed below C000, low byte at BFFE and high byte at BFFF.
         EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8004));
     }},
    {"FD_CALL_nn", {0xFD, 0xCD, 0x00, 0xA0}, [] { sp.w = 0xC000; }, 17,
     [] { EXPECT_TRUE(hexeq(pc.w, 0xA000)); }},
    {"DD_LD_A_nn_20", {0xDD, 0x3A, 0x00, 0x90}, [] { poke(0x9000, {0x5A}); }, 20,
     [] { EXPECT_TRUE(hexeq(af.hi(), 0x5A)); }},
    {"DD_runs_LD_B_C_unprefixed", {0xDD, 0x41}, [] { bc.lo() = 0x12; }, 4,
     [] { EXPECT_TRUE(hexeq(bc.hi(), 0x12)); }},
    {"FD_runs_ADD_A_B_unprefixed", {0xFD, 0x80}, [] { af.hi() = 0x7F; bc.hi() = 0x01; }, 4,
     [] { expectaf(0x8094); }},
};
// The displacement is signed and the sum wraps at 16 bits: 9080 with d = 80 (-128) reads 9000, and
// FFF0 with d = 7F reads 006F. Loads that use (IX+d) leave H and L as the real registers, and DD
// 64 copies H into IXH, turning 1122 into 3322 when H is 33. AND and OR with an indexed operand
// keep N, unlike XOR. An opcode that has no use for the prefix runs as if unprefixed, at a charge
// of 4.
INSTANTIATE_TEST_SUITE_P(Index, Instruction, testing::ValuesIn(index),
                         byname());

// ---- DD CB and FD CB ----
const InstructionCase indexcb[] = {
    {"RLC_IX_d", {0xDD, 0xCB, 0x05, 0x06}, [] { ix.w = 0x9000; poke(0x9005, {0x81}); }, 23,
     [] {
         // 81 rotates to 03 with a carry, and 03 has even parity, so F is 04 + 01. PC at 8004
         // shows that all four bytes were consumed, the displacement coming before the final
         // opcode.
         expectf(0x05); EXPECT_TRUE(hexeq(readmem(0x9005), 0x03)); EXPECT_TRUE(hexeq(pc.w, 0x8004));
     }},
    {"BIT5_IX_d", {0xDD, 0xCB, 0x00, 0x6E}, [] { af.w = 0x0013; ix.w = 0x9000; poke(0x9000, {0x28}); },
     20, [] { expectf(0x33); }},
    {"BIT3_IX_d", {0xDD, 0xCB, 0x00, 0x5E}, [] { ix.w = 0x9000; poke(0x9000, {0x08}); }, 20,
     [] { expectf(0x08); }},
    {"BIT7_IX_d_set", {0xDD, 0xCB, 0x00, 0x7E}, [] { ix.w = 0x9000; poke(0x9000, {0x80}); }, 20,
     [] { expectf(0x80); }},
    {"BIT7_IY_d_clear", {0xFD, 0xCB, 0x00, 0x7E}, [] { af.w = 0x0013; iy.w = 0x9000; }, 20,
     [] { expectf(0x57); }},
    {"SET0_IX_d_wraps_into_ROM_slot", {0xDD, 0xCB, 0xF0, 0xC6}, [] { ix.w = 0x0010; lorom[0] = 0xAA; }, 23,
     [] { EXPECT_TRUE(hexeq(ram[0x0000], 0xAB)); EXPECT_TRUE(hexeq(readmem(0x0000), 0xAA)); }},
    {"SRL_IY_d", {0xFD, 0xCB, 0x00, 0x3E}, [] { iy.w = 0x9000; poke(0x9000, {0x01}); }, 23,
     [] { expectf(0x45); EXPECT_TRUE(hexeq(readmem(0x9000), 0x00)); }},
    {"RL_IX_d_old_carry", {0xDD, 0xCB, 0x00, 0x16}, [] { af.w = 0x0013; ix.w = 0x9000; }, 23,
     [] { expectf(0x12); EXPECT_TRUE(hexeq(readmem(0x9000), 0x01)); }},
    {"RES7_IY_d_keeps_F", {0xFD, 0xCB, 0x00, 0xBE}, [] { af.w = 0x00FF; iy.w = 0x9000; poke(0x9000, {0xFF}); },
     23, [] { expectf(0xFF); EXPECT_TRUE(hexeq(readmem(0x9000), 0x7F)); }},
};
// BIT 5 of 28 turns F = 13 into 33: bit 5 is shown, but bit 3 of the byte is not. The SET row
// shows that reads and writes at 0000 go to different memory: 0010 with d = F0 (-16) is 0000, AA
// is read from lorom, and AB lands in ram[0], so readmem still gives AA. A check through readmem
// alone would miss the write.
INSTANTIATE_TEST_SUITE_P(IndexCb, Instruction, testing::ValuesIn(indexcb),
                         byname());

} // namespace
