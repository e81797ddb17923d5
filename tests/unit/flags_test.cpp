// The flag tables and the twelve flag functions: the rules for H, P/V and bits 5 and 3 where
// this processor departs from the manual, and the DAA table against its rule.
#include <gtest/gtest.h>

#include <bit>

#include "machine_fixture.h"
#include "z80/flags.h"

using namespace testmachine;

namespace {

// Calls the table builder and the flag functions directly, with no instruction run, and compares F
// with fixed values. Both fixtures fill the tables before each test, so a test gives the same
// result alone or in any order. The function cases share one parameterised test, which passes its
// inputs through the globals af and tempc and reads F back from af. The DAA table is checked
// twice: at a few fixed entries, then at every index against a rule computed on the spot.
class FlagTables : public testing::Test {
protected:
    void SetUp() override { makeznptable(); }
};

TEST_F(FlagTables, ByteTableHoldsSignZeroBits53AndParity) {
    EXPECT_EQ(znptable[0x00], 0x44);
    EXPECT_EQ(znptable[0x80], 0x80);
    // 0xFF gives sign 0x80, bits 5 and 3 0x28 and even parity 0x04, together 0xAC.
    EXPECT_EQ(znptable[0xFF], 0xAC);
    EXPECT_EQ(znptable[0x28], 0x2C);
    EXPECT_EQ(znptable[0x01], 0x00);
}

TEST_F(FlagTables, WordTableTakesParityFromAllSixteenBits) {
    EXPECT_EQ(znptable16[0x0000], 0x44);
    EXPECT_EQ(znptable16[0x8000], 0x80);
    EXPECT_EQ(znptable16[0x0003], 0x04);
    // The one set bit is in the high byte: a table built from the low byte alone would give 0x44
    // here.
    EXPECT_EQ(znptable16[0x0100], 0x00);
    EXPECT_EQ(znptable16[0x2828], 0x04); // bits 5 and 3 are never set
}

struct FlagCase {
    const char* name;
    uint8_t before; // F before the call
    int carry;      // tempc
    // A plain function pointer, so the lambdas can't capture; it lets functions of one or two
    // operands, 8 or 16 bits wide, share one table.
    void (*call)();
    uint8_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class FlagFunction : public testing::TestWithParam<FlagCase> {
protected:
    void SetUp() override { makeznptable(); }
};

TEST_P(FlagFunction, WritesF) {
    const FlagCase& c = GetParam();
    // A gets a value of its own, so that a function writing all of AF is noticed.
    af.w = 0xA500 | c.before;
    tempc = c.carry;
    c.call();
    EXPECT_TRUE(hexeq(af.lo(), c.expected)) << "F";
    EXPECT_TRUE(hexeq(af.hi(), 0xA5)) << "a flag function changed A";
}

// setinc and setdec take the result, not the old value: setinc(0x80) is 0x7F + 1, so sign 0x80, H
// 0x10 and overflow 0x04 make 0x94. setsbc16 adds C from F to its second operand in 16 bits:
// 0xFFFF + 1 folds to 0, so 0x1234 less that borrows nothing and leaves just N, 0x02.
const FlagCase flagcases[] = {
    {"setzn_keeps_H_N_clears_C", 0xFF, 0, [] { setzn(0x00); }, 0x56},
    {"setznc_keeps_H_N_C", 0xFF, 0, [] { setznc(0x00); }, 0x57},
    {"setznc_sign", 0x01, 0, [] { setznc(0x80); }, 0x81},
    {"setadd_overflow", 0x00, 0, [] { setadd(0x7F, 0x01); }, 0x94},
    {"setadd_zero_carry", 0x00, 0, [] { setadd(0xFF, 0x01); }, 0x51},
    {"setadc_carry_not_in_H", 0x00, 1, [] { setadc(0x0F, 0x00); }, 0x00},
    {"setadc_carry_not_in_PV", 0x00, 1, [] { setadc(0x7F, 0x00); }, 0x80},
    {"setadc_carry_into_C", 0x00, 1, [] { setadc(0xFF, 0x00); }, 0x41},
    {"setsub_half_borrow", 0x00, 0, [] { setsub(0x10, 0x01); }, 0x1A},
    {"setsub_borrow_not_seen", 0x00, 0, [] { setsub(0x18, 0x09); }, 0x0A},
    {"setsbc_carry_not_in_H", 0x00, 1, [] { setsbc(0x00, 0x00); }, 0xAB},
    {"setsbc_carry_in_C_rule", 0x00, 1, [] { setsbc(0x10, 0x0F); }, 0x42},
    {"setcp_equal", 0x00, 0, [] { setcp(0x05, 0x05); }, 0x42},
    {"setcp_below", 0x00, 0, [] { setcp(0x05, 0x06); }, 0xBB},
    {"setcp_bits53_from_difference", 0x00, 0, [] { setcp(0x05, 0x28); }, 0x9B},
    {"setinc_overflow", 0x00, 0, [] { setinc(0x80); }, 0x94},
    {"setinc_zero", 0x00, 0, [] { setinc(0x00); }, 0x50},
    {"setinc_keeps_C", 0x01, 0, [] { setinc(0x00); }, 0x51},
    {"setinc_keeps_old_bits53", 0x28, 0, [] { setinc(0x01); }, 0x28},
    {"setinc_ors_bits53", 0x08, 0, [] { setinc(0x20); }, 0x38},
    {"setdec_overflow", 0x00, 0, [] { setdec(0x7F); }, 0x3E},
    {"setdec_half", 0x00, 0, [] { setdec(0x0F); }, 0x1A},
    {"setdec_keeps_C", 0x01, 0, [] { setdec(0x0F); }, 0x1B},
    {"setdec_no_half_20", 0x00, 0, [] { setdec(0x20); }, 0x22},
    {"setdec_no_half_00", 0x00, 0, [] { setdec(0x00); }, 0x42},
    {"setadd16_half_0800", 0x00, 0, [] { setadd16(0x0800, 0x0800); }, 0x10},
    {"setadd16_half_0FFF", 0x00, 0, [] { setadd16(0x0FFF, 0x0001); }, 0x10},
    {"setadd16_no_half_keeps_rest", 0xFF, 0, [] { setadd16(0x1800, 0x0800); }, 0xEC},
    {"setadd16_carry_out_of_15", 0x00, 0, [] { setadd16(0x8000, 0x8000); }, 0x01},
    {"setadd16_carry_without_half", 0x00, 0, [] { setadd16(0x0800, 0xF800); }, 0x01},
    {"setadc16_carry_not_in_PV", 0x00, 1, [] { setadc16(0x7FFF, 0x0000); }, 0x80},
    {"setadc16_zero_carry", 0x00, 1, [] { setadc16(0xFFFF, 0x0000); }, 0x41},
    {"setadc16_clears_bits53", 0x28, 0, [] { setadc16(0x0000, 0x0000); }, 0x40},
    {"setsbc16_carry_folded", 0x01, 0, [] { setsbc16(0x1234, 0xFFFF); }, 0x02},
    {"setsbc16_keeps_bits53", 0x28, 0, [] { setsbc16(0x0000, 0x0001); }, 0xBB},
    {"setsbc16_carry_from_F_not_tempc", 0x01, 0, [] { setsbc16(0x0000, 0x0000); }, 0x93},
    {"setsbc16_overflow", 0x00, 0, [] { setsbc16(0x8000, 0x0001); }, 0x16},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlagFunction, testing::ValuesIn(flagcases),
                         byname());

TEST_F(FlagTables, DaaTellingEntries) {
    EXPECT_EQ(DAATable[0x000], 0x0044);
    EXPECT_EQ(DAATable[0x00A], 0x1010);
    EXPECT_EQ(DAATable[0x099], 0x998C);
    // 0x9A + 0x66 wraps to 0: Z 0x40, H 0x10, parity 0x04 and C 0x01 make 0x55.
    EXPECT_EQ(DAATable[0x09A], 0x0055);
    EXPECT_EQ(DAATable[0x100], 0x6025);
    EXPECT_EQ(DAATable[0x400], 0x0046);
    EXPECT_EQ(DAATable[0x60F], 0x090E);
}

// Every entry against the rule, written out step by step as the rule reads.
TEST_F(FlagTables, DaaEveryEntryFollowsTheRule) {
    // The index is A in the low 8 bits, then C, H and N: 256 * 8 entries.
    for (int index = 0; index < 2048; ++index) {
        const int a = index & 0xFF;
        const bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
        const int low = a & 0x0F;
        int correction = 0;
        if (h || low > 9) correction = 0x06;
        // This looks at A as it was, before the 0x06 is applied.
        if (c || a > 0x99) correction += 0x60;
        const bool newc = c || a > 0x99;
        const int newa = (n ? a - correction : a + correction) & 0xFF;
        // After a subtraction H stays only if taking 6 borrows from the high digit: for index
        // 0x60F, 0x0F - 6 = 0x09 clears it.
        const bool newh = n ? (h && low < 6) : (low > 9);
        int f = newa & 0xA8;
        if (newa == 0) f |= 0x40;
        if (std::popcount(unsigned(newa)) % 2 == 0) f |= 0x04;
        if (newh) f |= 0x10;
        if (n) f |= 0x02;
        if (newc) f |= 0x01;
        ASSERT_EQ(DAATable[index], newa << 8 | f) << "index " << std::hex << index;
    }
}

} // namespace
