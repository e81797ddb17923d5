// Port decoding by address lines, the keyboard read, the border message, the line capture, and
// the instructions that reach the ports: IN / OUT and the ED block input and output.
#include <allegro.h>

#include "machine_fixture.h"

using namespace testmachine;

namespace {

class Ports : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
    }
    void TearDown() override {
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
        realula(0);
    }
    static void hold(const std::vector<int>& codes) {
        for (const int code : codes) key[code] = 1;
    }
    // Runs f with standard output captured and returns what it printed.
    template <class F>
    static std::string printed(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

struct KeyRead {
    uint16_t port;
    std::vector<int> held;
    uint8_t value;
};

TEST_F(Ports, ReadulaCombinesTheSelectedHalfRows) {
    const KeyRead cases[] = {
        {0xFEFE, {}, 0x1F},
        {0xFEFE, {KEY_LSHIFT}, 0x1E},
        {0xFEFE, {KEY_V}, 0x0F},
        {0x7FFE, {KEY_SPACE}, 0x1E},
        {0x7FFE, {KEY_LCONTROL}, 0x1D},
        {0x7FFE, {KEY_M, KEY_N}, 0x13},
        {0xFBFE, {KEY_Q, KEY_P}, 0x1E},     // P is in another half-row
        {0x00FE, {KEY_Q, KEY_P}, 0x1E},     // all half-rows: both in column 0
        {0xDBFE, {KEY_Q, KEY_O}, 0x1C},     // two half-rows, two columns
        {0xFFFE, {KEY_Q, KEY_SPACE, KEY_LSHIFT}, 0x1F}, // no half-row selected
        {0x00FE, {KEY_F1, KEY_ALT, KEY_PGUP, KEY_INSERT, KEY_8_PAD}, 0x1F}, // not in the matrix
        {0xEFFE, {KEY_6}, 0x0F},
        {0xBFFE, {KEY_ENTER, KEY_H}, 0x0E},
    };
    for (const KeyRead& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << std::hex << c.port);
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
        hold(c.held);
        EXPECT_TRUE(hexeq(readula(c.port, 0), c.value));
        EXPECT_TRUE(hexeq(z80in(c.port), c.value));
    }
}

TEST_F(Ports, TapeLevelIsBitSixOfEveryEvenRead) {
    tapestat = 0x40;
    EXPECT_TRUE(hexeq(z80in(0xFEFE), 0x5F));
    hold({KEY_LSHIFT});
    EXPECT_TRUE(hexeq(z80in(0xFEFE), 0x5E));
}

// The real machine's ULA leaves lines 5 and 7 of its even ports high; the keys and EAR read as on
// the documented machine's, which keeps those lines low.
TEST_F(Ports, RealUlaReadsItsFreeLinesHigh) {
    struct Case {
        int real;
        std::vector<int> held;
        uint8_t ear;
        uint8_t value;
    };
    const Case cases[] = {
        {0, {}, 0x00, 0x1F},
        {1, {}, 0x00, 0xBF},
        {1, {KEY_LSHIFT}, 0x00, 0xBE},
        {1, {KEY_LSHIFT}, 0x40, 0xFE},
        {0, {KEY_LSHIFT}, 0x40, 0x5E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "real " << c.real << ", EAR " << int(c.ear));
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
        hold(c.held);
        realula(c.real);
        tapestat = c.ear;
        EXPECT_TRUE(hexeq(z80in(0xFEFE), c.value));
    }
}

TEST_F(Ports, OddPortsReadZero) {
    for (int k = 0; k < KEY_MAX; ++k) key[k] = 1;
    tapestat = 0x40;
    for (const uint16_t port : {0x001F, 0xFFFD, 0x7FFD, 0xFEFF, 0x0001})
        EXPECT_TRUE(hexeq(z80in(port), 0x00)) << "port " << std::hex << port;
}

// The exact machine: an odd port that no device answers reads the idle bus, 0xFF at the start
// of the frame, where the ULA fetches nothing; the joystick and the sound chip answer as on the
// documented machine.
TEST_F(Ports, OddPortsReadTheIdleBusOnTheExactMachine) {
    exactmachine = 1;
    for (const uint16_t port : {0x001F, 0xFFFD, 0x7FFD, 0xFEFF, 0x0001})
        EXPECT_TRUE(hexeq(z80in(port), 0xFF)) << "port " << std::hex << port;
    kempston = 1;
    EXPECT_TRUE(hexeq(z80in(0x001F), readkempston()));
    kempston = 0;
    startmachine(1);
    exactmachine = 1;
    aychip = 1;
    aylatch = 7;
    ayregs[7] = 0x3E;
    EXPECT_TRUE(hexeq(z80in(0xFFFD), 0x3E));
    exactmachine = 0;
}

struct Write {
    uint16_t port;
    bool ula;    // reaches writeula
    bool paging; // reaches memmapwrite
};

TEST_F(Ports, WritesAreDecodedByAddressLines) {
    const Write cases[] = {
        {0x7FFD, false, true}, {0x3FFD, false, true}, {0x7FFC, true, true},
        {0x00FC, true, true},  {0x00FE, true, false}, {0xFFFE, true, false},
        {0xFFFD, false, false}, {0xBFFD, false, false}, {0x7FFF, false, false},
    };
    for (const Write& c : cases) {
        for (const int model : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "port " << std::hex << c.port << " model " << model);
            startmachine(model);
            uladat = 0x10;
            const std::string out = printed([&] { z80out(c.port, 0x17); });
            EXPECT_TRUE(hexeq(uladat, c.ula ? 0x17 : 0x10));
            EXPECT_EQ(out, c.ula ? "Border now 7\n" : "");
            const bool paged = c.paging && model == 1;
            EXPECT_TRUE(hexeq(mmv, paged ? 0x17 : 0x00));
            EXPECT_EQ(readarray[3], paged ? ram + 7 * 0x4000 : ram + (model ? 0 : 3 * 0x4000));
        }
    }
}

TEST_F(Ports, BorderMessageOncePerColourChange) {
    const std::string out = printed([] {
        for (const uint8_t v : {0x02, 0x12, 0x02, 0x0A, 0x05, 0x05, 0xF8}) writeula(v, 0);
    });
    EXPECT_EQ(out, "Border now 2\nBorder now 5\nBorder now 0\n");
    EXPECT_TRUE(hexeq(uladat, 0xF8));
}

TEST_F(Ports, PolllineCapturesBorderSoundBitsAndTape) {
    uladat = 0xFD; // border 5, MIC and EAR set, bits 5 to 7 ignored
    tapestat = 0x40;
    pollline(7, 7 * tstatesperline);
    EXPECT_EQ(border[7], 5);
    EXPECT_EQ(speakerstat[7], 0x18);
    EXPECT_EQ(tstat[7], 0x40);
    uladat = 0x08;
    tapestat = 0;
    pollline(311, 311 * tstatesperline);
    EXPECT_EQ(border[311], 0);
    EXPECT_EQ(speakerstat[311], 0x08);
    EXPECT_EQ(tstat[311], 0);
}

// ---- The instructions that reach the ports ----

TEST_F(Ports, InAnFormsThePortFromA) {
    hold({KEY_SPACE});
    af.w = 0x7FFF;
    EXPECT_EQ(run({0xDB, 0xFE}), 11);
    EXPECT_TRUE(hexeq(af.w, 0x1EFF));

    af.w = 0x7F00;
    run({0xDB, 0x1F});
    EXPECT_TRUE(hexeq(af.w, 0x0000));
}

TEST_F(Ports, OutNAReachesThePortOfAAndN) {
    startmachine(1);
    af.hi() = 0x7F;
    const std::string out = printed([] { EXPECT_EQ(run({0xD3, 0xFD}), 11); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(hexeq(mmv, 0x7F));
    EXPECT_EQ(readarray[0], rom128 + 0x4000);

    af.hi() = 0x03;
    EXPECT_EQ(printed([] { run({0xD3, 0xFE}); }), "Border now 3\n");
}

TEST_F(Ports, InRFromAnOddPortGivesZeroAndKeepsHAndN) {
    bc.w = 0x001F;
    af.w = 0xFF13;
    EXPECT_EQ(run({0xED, 0x78}), 12);
    EXPECT_TRUE(hexeq(af.w, 0x0056));
}

TEST_F(Ports, InRReadsPortBc) {
    hold({KEY_LSHIFT});
    bc.w = 0xFEFE;
    run({0xED, 0x50}); // IN D,(C)
    EXPECT_TRUE(hexeq(de.hi(), 0x1E));
    EXPECT_TRUE(hexeq(af.lo(), 0x0C)); // bit 3 and even parity from 1E
}

TEST_F(Ports, OutCRSendsTheNamedRegister) {
    bc.w = 0x00FE;
    hl.w = 0x0102;
    EXPECT_EQ(printed([] { EXPECT_EQ(run({0xED, 0x61}), 12); }), "Border now 1\n"); // OUT (C),H
    EXPECT_EQ(printed([] { run({0xED, 0x69}); }), "Border now 2\n");               // OUT (C),L
    EXPECT_EQ(printed([] { run({0xED, 0x71}); }), "");                             // ED 71: nothing
}

TEST_F(Ports, OutCPagesOnlyThe128KModel) {
    for (const int model : {0, 1}) {
        startmachine(model);
        bc.w = 0x7FFD;
        af.hi() = 0x07;
        EXPECT_EQ(printed([] { run({0xED, 0x79}); }), "");
        EXPECT_EQ(readarray[3] == ram + 7 * 0x4000, model == 1);
    }
}

// ---- ED block input and output ----

struct BlockIo {
    const char* name;
    uint8_t op;
    uint8_t b;           // B before
    std::vector<int> charges;
    uint16_t hlafter;
};

void PrintTo(const BlockIo& c, std::ostream* out) { *out << c.name; }

class BlockInput : public Ports, public testing::WithParamInterface<BlockIo> {};

// Reads port BC with B as it was, stores at HL, then B counts down: Z from the new B, N set.
TEST_P(BlockInput, ReadsPortBcIntoMemory) {
    const BlockIo& c = GetParam();
    tapestat = 0x40;
    hold({KEY_SPACE});
    bc.w = uint16_t(c.b << 8 | 0xFE); // B = 7F selects the SPACE half-row
    hl.w = 0x9000;
    poke(codeaddress, {0xED, c.op});
    pc.w = codeaddress;
    for (const int charge : c.charges) EXPECT_EQ(step(), charge);
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_TRUE(hexeq(hl.w, c.hlafter));
    EXPECT_TRUE(hexeq(readmem(0x9000), 0x5E));
    EXPECT_TRUE(hexeq(bc.hi(), uint8_t(c.b - c.charges.size())));
    EXPECT_EQ((af.lo() & 0x40) != 0, bc.hi() == 0);
    EXPECT_TRUE(af.lo() & 0x02);
}

INSTANTIATE_TEST_SUITE_P(Ed, BlockInput,
                         testing::Values(BlockIo{"INI", 0xA2, 0x7F, {16}, 0x9001},
                                         BlockIo{"IND", 0xAA, 0x7F, {16}, 0x8FFF},
                                         BlockIo{"INI_last", 0xA2, 0x01, {16}, 0x9001},
                                         BlockIo{"INIR", 0xB2, 0x02, {21, 16}, 0x9002},
                                         BlockIo{"INDR", 0xBA, 0x02, {21, 16}, 0x8FFE}),
                         byname());

TEST_F(Ports, BlockInputFromAnOddPortStoresZero) {
    bc.w = 0x021F;
    hl.w = 0x9000;
    poke(0x9000, {0xAA});
    EXPECT_EQ(run({0xED, 0xA2}), 16);
    EXPECT_TRUE(hexeq(readmem(0x9000), 0x00));
}

class BlockOutput : public Ports, public testing::WithParamInterface<BlockIo> {};

// Takes the byte at HL, counts B down, then writes port BC with the new B.
TEST_P(BlockOutput, WritesMemoryToPortBc) {
    const BlockIo& c = GetParam();
    uladat = 0x00;
    poke(0x8FFF, {0x03, 0x01, 0x02});
    hl.w = 0x9000;
    bc.w = uint16_t(c.b << 8 | 0xFE);
    poke(codeaddress, {0xED, c.op});
    pc.w = codeaddress;
    const std::string out = printed([&] {
        for (const int charge : c.charges) EXPECT_EQ(step(), charge);
    });
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_TRUE(hexeq(hl.w, c.hlafter));
    const bool down = c.hlafter < 0x9000;
    const bool twice = c.charges.size() == 2;
    EXPECT_EQ(out, std::string("Border now 1\n") +
                       (twice ? (down ? "Border now 3\n" : "Border now 2\n") : ""));
    EXPECT_TRUE(hexeq(bc.hi(), uint8_t(c.b - c.charges.size())));
}

INSTANTIATE_TEST_SUITE_P(Ed, BlockOutput,
                         testing::Values(BlockIo{"OUTI", 0xA3, 0x05, {24}, 0x9001},
                                         BlockIo{"OUTD", 0xAB, 0x05, {24}, 0x8FFF},
                                         BlockIo{"OTIR", 0xB3, 0x02, {21, 16}, 0x9002},
                                         BlockIo{"OTDR", 0xBB, 0x02, {21, 16}, 0x8FFE}),
                         byname());

TEST_F(Ports, OutiFlagsFollowTheNewB) {
    bc.w = 0x02FE;
    hl.w = 0x9000;
    af.lo() = 0x00;
    printed([] { run({0xED, 0xA3}); });
    EXPECT_TRUE(hexeq(af.lo() & 0x42, 0x02)); // B = 1: Z clear, N set
    printed([] { run({0xED, 0xA3}); });
    EXPECT_TRUE(hexeq(af.lo() & 0x42, 0x42)); // B = 0: Z set
}

TEST_F(Ports, OutdChangesOnlyPv) {
    bc.w = 0x02FE;
    hl.w = 0x9000;
    af.lo() = 0xFB;
    printed([] { run({0xED, 0xAB}); });
    EXPECT_TRUE(hexeq(af.lo(), 0xFF)); // B = 1
    printed([] { run({0xED, 0xAB}); });
    EXPECT_TRUE(hexeq(af.lo(), 0xFB)); // B = 0
}

// The port is formed after B counts down: 80FD becomes 7FFD, the paging port.
TEST_F(Ports, BlockOutputUsesTheDecrementedB) {
    for (const uint8_t op : {0xA3, 0xAB, 0xB3, 0xBB}) {
        SCOPED_TRACE(testing::Message() << "ED " << std::hex << int(op));
        startmachine(1);
        poke(0x9000, {0x07});
        bc.w = 0x80FD;
        hl.w = 0x9000;
        EXPECT_EQ(printed([&] { run({0xED, op}); }), "");
        EXPECT_TRUE(hexeq(mmv, 0x07));
        EXPECT_EQ(readarray[3], ram + 7 * 0x4000);
    }
}

} // namespace
