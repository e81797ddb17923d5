// The frame loop and the common step: line budgets, pollline, the instruction count, R,
// interrupt acceptance, the EI delay, HALT, RETN / RETI, the I and R transfers, prefix chains,
// the no-effect opcodes, block instructions between passes, and the bound on a run of
// instructions that charge nothing.
#include <unistd.h>

#include "machine_fixture.h"

using namespace testmachine;

namespace {

// One pass of this loop charges exactly one line: OUT (FE),A 11; ADD A,8 7; 49 NOPs; JP 10.
// A moves in steps of 8, so the border stays black and only the sound bits change.
void placelineloop() {
    std::vector<uint8_t> code = {0xD3, 0xFE, 0xC6, 0x08};
    code.insert(code.end(), 49, 0x00);
    code.insert(code.end(), {0xC3, 0x00, 0x80});
    poke(codeaddress, code);
    pc.w = codeaddress;
    af.hi() = 0x08;
}

using FrameLoop = Machine;

TEST_F(FrameLoop, PolllineRecordsEachLineBeforeItsInstructions) {
    placelineloop();
    execz80();
    // Line L sees the OUT of line L - 1 and not its own.
    for (int line = 0; line < linesperframe; ++line)
        ASSERT_EQ(speakerstat[line], (line * 8) & 0x18) << "line " << line;
    EXPECT_EQ(cycles, 0);
    EXPECT_EQ(ins, 312u * 52);
}

TEST_F(FrameLoop, LineWithoutPositiveBudgetRunsNothing) {
    placelineloop();
    cycles = -224; // line 0 is left with 0
    execz80();
    EXPECT_EQ(speakerstat[0], 0);
    EXPECT_EQ(speakerstat[1], 0);
    for (int line = 2; line < linesperframe; ++line)
        ASSERT_EQ(speakerstat[line], ((line - 1) * 8) & 0x18) << "line " << line;
    EXPECT_EQ(ins, 311u * 52);
}

// Memory is all NOPs: a line runs as many 4 T-state steps as its budget allows.
TEST_F(FrameLoop, DebtCarriesIntoTheNextLine) {
    pc.w = codeaddress;
    execz80();
    EXPECT_EQ(ins, 17472u);
    EXPECT_EQ(cycles, 0);

    ins = 0;
    cycles = -5; // line 0 has 219: 55 NOPs, then every line 223: 56 NOPs
    execz80();
    EXPECT_EQ(ins, 55u + 311 * 56);
    EXPECT_EQ(cycles, -1);
}

TEST_F(FrameLoop, InstructionStartedWithBudgetLeftRunsToItsEnd) {
    std::vector<uint8_t> code;
    for (int i = 0; i < 4000; ++i) code.insert(code.end(), {0xDD, 0x34, 0x00}); // INC (IX+0), 23
    poke(codeaddress, code);
    pc.w = codeaddress;
    ix.w = 0xC000;
    execz80();
    EXPECT_EQ(ins, 3039u); // 3039 x 23 = 69897
    EXPECT_EQ(cycles, -9);
    EXPECT_EQ(readmem(0xC000), 3039 & 0xFF);
}

// The line loop runs instructions back to back and looks at the interrupt state only when it
// asks for it: a RETN in the middle of a line that enables a pending request has it taken at
// once, and the EI of the interrupt routine comes into effect.
TEST_F(FrameLoop, TakesARequestAsSoonAsAnInstructionInTheLineEnablesIt) {
    poke(codeaddress, {0x00, 0xED, 0x45}); // NOP; RETN to 8010, then NOPs
    poke(0x0038, {0xFB});                  // the interrupt routine: EI, then NOPs
    poke(0xBFFE, {0x10, 0x80});
    pc.w = codeaddress;
    sp.w = 0xBFFE;
    iff2 = im = intreq = 1; // interrupts off (iff1 0) with a request pending, mode 1
    execz80();
    EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8010)) << "taken right after RETN";
    EXPECT_TRUE(hexeq(sp.w, 0xBFFE));
    EXPECT_EQ(intreq, 0);
    EXPECT_EQ(iff1, 1) << "the EI took effect";
    // NOP 4, RETN 14, the acceptance 13, then EI and NOPs of 4 until 69888 T-states are spent.
    EXPECT_EQ(ins, 2u + 17465);
    EXPECT_TRUE(hexeq(pc.w, 0x0038 + 17465));
}

// ---- The common step ----

using CommonStep = Machine;

struct Counted {
    std::vector<uint8_t> code;
    int rsteps; // R advance of the whole instruction
};

TEST_F(CommonStep, CountsOneInstructionAndAdvancesAllEightBitsOfR) {
    const Counted cases[] = {
        {{0x00}, 1},                   // NOP
        {{0xCB, 0x00}, 2},             // RLC B
        {{0xED, 0x44}, 2},             // NEG
        {{0xED, 0x00}, 2},             // no effect, charged
        {{0xDD, 0x21, 0x00, 0x00}, 2}, // LD IX,nn
        {{0xFD, 0x00}, 2},             // no effect, uncharged
        {{0xDD, 0xCB, 0x00, 0x06}, 3}, // RLC (IX+0)
        {{0xFD, 0xCB, 0x00, 0x46}, 3}, // BIT 0,(IY+0)
        {{0xDD, 0xCB, 0x00, 0x00}, 3}, // no effect
    };
    for (const Counted& c : cases) {
        for (const uint8_t r : {0x00, 0x7E, 0x7F, 0xFE, 0xFF}) {
            SCOPED_TRACE(testing::Message() << bytestext(c.code) << "R " << std::hex << int(r));
            ir.w = uint16_t(0x3B00 | r);
            ins = 41;
            run(c.code);
            EXPECT_TRUE(hexeq(ir.lo(), uint8_t(r + c.rsteps)));
            EXPECT_EQ(ir.hi(), 0x3B) << "R carried into I";
            EXPECT_EQ(ins, 42u);
        }
    }
}

struct Acceptance {
    int mode;
    int charge;     // of the NOP and the acceptance together
    uint16_t target;
};

TEST_F(CommonStep, AcceptsTheRequestInEveryMode) {
    for (const Acceptance a : {Acceptance{0, 4 + 12, 0x0038}, Acceptance{1, 4 + 13, 0x0038},
                               Acceptance{2, 4 + 19, 0x1234}, Acceptance{3, 4, 0x8001},
                               Acceptance{255, 4, 0x8001}}) {
        SCOPED_TRACE(testing::Message() << "im " << a.mode);
        testmachine::startmachine(0);
        im = a.mode;
        ir.hi() = 0x3B;
        poke(0x3BFF, {0x34, 0x12});
        sp.w = 0xC000;
        intreq = 1;
        iff1 = 1;
        EXPECT_EQ(run({0x00}), a.charge);
        EXPECT_TRUE(hexeq(pc.w, a.target));
        EXPECT_TRUE(hexeq(sp.w, 0xBFFE));
        EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8001));
        EXPECT_EQ(intreq, 0);
        EXPECT_EQ(iff1, 0);
        EXPECT_EQ(iff2, 1);
    }
}

TEST_F(CommonStep, ModeTwoVectorWrapsWhenIIsFF) {
    im = 2;
    ir.hi() = 0xFF;
    poke(0xFFFF, {0x78});
    poke(0x0000, {0x56});
    sp.w = 0xC000;
    intreq = 1;
    iff1 = 1;
    EXPECT_EQ(run({0x00}), 4 + 19);
    EXPECT_TRUE(hexeq(pc.w, 0x5678));
}

TEST_F(CommonStep, RequestWaitsWhileInterruptsAreNotEnabled) {
    for (const int state : {0, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "iff1 " << state);
        iff1 = state;
        intreq = 1;
        sp.w = 0xC000;
        EXPECT_EQ(run({0x00}), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8001));
        EXPECT_TRUE(hexeq(sp.w, 0xC000));
        EXPECT_EQ(intreq, 1);
    }
}

TEST_F(CommonStep, EnableTakesEffectInTheStepOfTheSecondInstructionAfterEi) {
    poke(codeaddress, {0xFB, 0x00, 0x00, 0x00});
    pc.w = codeaddress;
    sp.w = 0xC000;
    im = 1;
    step(); // EI
    EXPECT_EQ(iff1, 3);
    intreq = 1;
    step(); // not yet
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_EQ(iff1, 1);
    EXPECT_EQ(iff2, 1);
    EXPECT_EQ(step(), 4 + 13);
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8003));
}

TEST_F(CommonStep, EiDiscardsAPendingRequest) {
    poke(codeaddress, {0xFB, 0x00, 0x00, 0x00});
    pc.w = codeaddress;
    sp.w = 0xC000;
    intreq = 1;
    for (int i = 0; i < 4; ++i) step();
    EXPECT_EQ(intreq, 0);
    EXPECT_EQ(iff1, 1);
    EXPECT_TRUE(hexeq(pc.w, 0x8004));
    EXPECT_TRUE(hexeq(sp.w, 0xC000));
}

TEST_F(CommonStep, HaltRepeatsUntilARequestThenTheInterruptReturnsPastIt) {
    poke(codeaddress, {0xFB, 0x76});
    pc.w = codeaddress;
    sp.w = 0xC000;
    im = 1;
    step(); // EI
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(step(), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8001));
    }
    intreq = 1;
    EXPECT_EQ(step(), 4 + 13);
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8002));
}

// DI; HALT in the middle of a frame: HALT spins to the frame's end, falls through in the next
// frame because a request is pending, and nothing is accepted; the request stays.
TEST_F(CommonStep, DiThenHaltFallsThroughWithoutAcceptingTheRequest) {
    poke(codeaddress, {0xF3, 0x76});
    pc.w = codeaddress;
    sp.w = 0xC000;
    iff1 = 1;
    iff2 = 1;
    im = 1;
    execz80();
    EXPECT_TRUE(hexeq(pc.w, 0x8001));
    EXPECT_EQ(ins, 17472u);
    EXPECT_EQ(iff1, 0);
    EXPECT_EQ(iff2, 1) << "DI cleared iff2";

    intreq = 1;
    execz80(); // HALT once more, then 17471 NOPs
    EXPECT_TRUE(hexeq(pc.w, 0x8002 + 17471));
    EXPECT_TRUE(hexeq(sp.w, 0xC000));
    EXPECT_EQ(intreq, 1);
}

TEST_F(CommonStep, RetnAndRetiCopyIff2IntoIff1) {
    for (const uint8_t op : {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D}) {
        for (const int flipflop : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "ED " << std::hex << int(op) << " iff2 " << flipflop);
            sp.w = 0xC000;
            poke(0xC000, {0x34, 0x12});
            iff1 = 1 - flipflop;
            iff2 = flipflop;
            EXPECT_EQ(run({0xED, op}), 14);
            EXPECT_EQ(iff1, flipflop);
            EXPECT_TRUE(hexeq(pc.w, 0x1234));
            EXPECT_TRUE(hexeq(sp.w, 0xC002));
        }
    }
}

TEST_F(CommonStep, RetiAfterAnAcceptedInterruptReenablesWithoutEi) {
    poke(codeaddress, {0x00});
    poke(0x0038, {0xED, 0x4D});
    pc.w = codeaddress;
    sp.w = 0xC000;
    im = 1;
    iff1 = 1;
    intreq = 1;
    step();
    step();
    EXPECT_TRUE(hexeq(pc.w, 0x8001));
    EXPECT_EQ(iff1, 1);
}

TEST_F(CommonStep, DiThenRetnRestoresWhatDiLeftInIff2) {
    poke(codeaddress, {0xF3, 0xED, 0x45});
    poke(0xC000, {0x00, 0x90});
    pc.w = codeaddress;
    sp.w = 0xC000;
    iff1 = iff2 = 1;
    step();
    EXPECT_EQ(iff1, 0);
    step();
    EXPECT_EQ(iff1, 1);
}

TEST_F(CommonStep, LdARReadsRAfterThePrefixStepAndKeepsF) {
    for (const uint8_t r : {0x7E, 0x7F, 0xFE, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "R " << std::hex << int(r));
        ir.lo() = r;
        af.lo() = 0x00;
        iff2 = 1;
        EXPECT_EQ(run({0xED, 0x5F}), 9);
        EXPECT_TRUE(hexeq(af.hi(), uint8_t(r + 1)));
        EXPECT_TRUE(hexeq(ir.lo(), uint8_t(r + 2)));
        EXPECT_TRUE(hexeq(af.lo(), 0x00));
    }
}

TEST_F(CommonStep, LdRAStoresAllEightBitsAndTheStepAddsOne) {
    for (const uint8_t a : {0x7F, 0xFF}) {
        af.hi() = a;
        ir.hi() = 0x12;
        EXPECT_EQ(run({0xED, 0x4F}), 8);
        EXPECT_TRUE(hexeq(ir.w, uint16_t(0x1200 | uint8_t(a + 1))));
    }
}

TEST_F(CommonStep, LdAIKeepsF) {
    ir.hi() = 0x80;
    iff2 = 1;
    EXPECT_EQ(run({0xED, 0x57}), 9);
    EXPECT_TRUE(hexeq(af.w, 0x8000));
}

TEST_F(CommonStep, ImSetsTheModeOfEachAlias) {
    const std::pair<uint8_t, int> modes[] = {{0x46, 0}, {0x4E, 0}, {0x66, 0}, {0x6E, 0},
                                             {0x56, 1}, {0x76, 1}, {0x5E, 2}, {0x7E, 2}};
    for (const auto& [op, mode] : modes) {
        im = 7;
        EXPECT_EQ(run({0xED, op}), 8);
        EXPECT_EQ(im, mode) << "ED " << std::hex << int(op);
    }
}

// ---- Prefixes ----

using Prefixes = Machine;

TEST_F(Prefixes, APrefixAfterAPrefixIsAnInstructionOfItsOwn) {
    struct Chain {
        uint8_t first, second;
        RegPair* loaded;
        int charge;
    };
    for (const Chain c : {Chain{0xDD, 0xDD, &ix, 19}, Chain{0xFD, 0xDD, &ix, 19},
                          Chain{0xDD, 0xFD, &iy, 16}, Chain{0xFD, 0xFD, &iy, 16}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << ' ' << int(c.second));
        testmachine::startmachine(0);
        EXPECT_EQ(run({c.first, c.second, 0x21, 0x34, 0x12}), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8001));
        EXPECT_EQ(step(), c.charge);
        EXPECT_TRUE(hexeq(pc.w, 0x8005));
        EXPECT_EQ(ins, 2u);
        EXPECT_EQ(ir.lo(), 4);
        EXPECT_TRUE(hexeq(c.loaded->w, 0x1234));
        EXPECT_TRUE(hexeq((c.loaded == &ix ? iy : ix).w, 0x0000));
    }
}

TEST_F(Prefixes, InterruptBetweenTwoPrefixesReturnsToTheSecond) {
    sp.w = 0xC000;
    im = 1;
    iff1 = 1;
    intreq = 1;
    EXPECT_EQ(run({0xDD, 0xDD, 0x21, 0x34, 0x12}), 4 + 13);
    EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8001));
}

// Registers with distinct values, so that an instruction's effect cannot hide.
void filleveryregister() {
    uint16_t v = 0x1111;
    for (RegPair* r : {&af, &bc, &de, &hl, &ix, &iy, &sp, &saf, &sbc, &sde, &shl}) {
        r->w = v;
        v = uint16_t(v + 0x1111);
    }
    ix.w = iy.w = 0x9000;
    for (int i = 0; i < 16; ++i) poke(uint16_t(0x9000 + i), {uint8_t(0xA5 + i)});
}

struct NoEffect {
    std::vector<uint8_t> code;
    int length; // bytes consumed
    int charge;
    int rsteps;
};

TEST_F(Prefixes, NoEffectEntriesConsumeTheirBytesAndChangeNothingElse) {
    const NoEffect cases[] = {
        {{0xDD, 0x00}, 2, 0, 2}, {{0xFD, 0x08}, 2, 0, 2}, {{0xDD, 0xED}, 2, 0, 2},
        {{0xFD, 0xFE}, 2, 0, 2}, {{0xDD, 0xFF}, 2, 0, 2}, {{0xFD, 0x01}, 2, 0, 2},
        {{0xDD, 0x47}, 2, 0, 2}, {{0xFD, 0xC9}, 2, 0, 2},
        {{0xDD, 0xCB, 0x01, 0x00}, 4, 0, 3}, {{0xDD, 0xCB, 0x01, 0x07}, 4, 0, 3},
        {{0xFD, 0xCB, 0x01, 0xC7}, 4, 0, 3}, {{0xDD, 0xCB, 0x01, 0x36}, 4, 0, 3},
        {{0xED, 0x00}, 2, 4, 2}, {{0xED, 0xED}, 2, 4, 2}, {{0xED, 0xDD}, 2, 4, 2},
        {{0xED, 0xCB}, 2, 4, 2}, {{0xED, 0x77}, 2, 4, 2}, {{0xED, 0x7F}, 2, 4, 2},
        {{0xED, 0xA4}, 2, 4, 2}, {{0xED, 0x70}, 2, 12, 2}, {{0xED, 0x71}, 2, 12, 2},
    };
    for (const NoEffect& c : cases) {
        SCOPED_TRACE(bytestext(c.code));
        testmachine::startmachine(0);
        filleveryregister();
        poke(codeaddress, c.code);
        pc.w = codeaddress;
        Registers expected = Registers::now();
        expected.pairs[7] = uint16_t(codeaddress + c.length);
        expected.pairs[8] = uint16_t(ir.w + c.rsteps);
        std::vector<uint8_t> withcode(ram, ram + 0x20000);
        EXPECT_EQ(step(), c.charge);
        EXPECT_EQ(Registers::now(), expected);
        EXPECT_TRUE(std::equal(withcode.begin(), withcode.end(), ram)) << "memory changed";
    }
}

TEST_F(Prefixes, ByteAfterAnUnhandledOpcodeRunsUnprefixed) {
    hl.hi() = 0x5A;
    EXPECT_EQ(run({0xDD, 0xED, 0x44}), 0);
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_EQ(step(), 4); // LD B,H
    EXPECT_TRUE(hexeq(bc.hi(), 0x5A));
    EXPECT_TRUE(hexeq(af.hi(), 0x00)) << "ran as NEG";
}

TEST_F(Prefixes, HaltBehindAPrefixHandsOverToTheUnprefixedHalt) {
    for (const uint8_t prefix : {0xDD, 0xFD}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(prefix));
        intreq = 0;
        EXPECT_EQ(run({prefix, 0x76}), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8001));
        EXPECT_EQ(step(), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8001));

        intreq = 1;
        EXPECT_EQ(run({prefix, 0x76}), 4);
        EXPECT_TRUE(hexeq(pc.w, 0x8002));
    }
}

TEST_F(Prefixes, EveryIndexedBitSubOpcodeTestsTheMemoryByte) {
    for (const uint8_t prefix : {0xDD, 0xFD}) {
        for (int op = 0x40; op < 0x80; ++op) {
            const int bit = (op >> 3) & 7;
            for (const bool set : {false, true}) {
                SCOPED_TRACE(testing::Message() << std::hex << int(prefix) << " CB 05 " << op
                                                << (set ? " bit set" : " bit clear"));
                testmachine::startmachine(0);
                ix.w = iy.w = 0x9000;
                const uint8_t m = set ? uint8_t(1 << bit) : uint8_t(~(1 << bit));
                poke(0x9005, {m});
                EXPECT_EQ(run({prefix, 0xCB, 0x05, uint8_t(op)}), 20);
                EXPECT_EQ((af.lo() & 0x40) != 0, !set);
                EXPECT_TRUE(hexeq(readmem(0x9005), m));
                EXPECT_TRUE(hexeq(pc.w, 0x8004));
                EXPECT_TRUE(hexeq(bc.w | de.w | hl.w, 0));
            }
        }
    }
}

// The register-copy forms and the shift at 36: four bytes consumed, nothing else.
TEST_F(Prefixes, IndexedRegisterCopyFormsDoNothing) {
    for (const uint8_t prefix : {0xDD, 0xFD}) {
        for (int op = 0; op < 0x100; ++op) {
            const bool memoryform = (op & 7) == 6 && op != 0x36;
            if ((op >> 6) == 1 || memoryform) continue;
            SCOPED_TRACE(testing::Message() << std::hex << int(prefix) << " CB 01 " << op);
            testmachine::startmachine(0);
            filleveryregister();
            poke(codeaddress, {prefix, 0xCB, 0x01, uint8_t(op)});
            pc.w = codeaddress;
            Registers expected = Registers::now();
            expected.pairs[7] = codeaddress + 4;
            expected.pairs[8] = uint16_t(ir.w + 3);
            EXPECT_EQ(step(), 0);
            EXPECT_EQ(Registers::now(), expected);
            EXPECT_TRUE(hexeq(readmem(0x9001), 0xA6));
        }
    }
}

// ---- Block instructions: every pass is an instruction of its own ----

using BlockInstructions = Machine;

TEST_F(BlockInstructions, LdirRepeatsByGoingBackToTheEdByte) {
    poke(0x9000, {0x11, 0x22});
    hl.w = 0x9000;
    de.w = 0xA000;
    bc.w = 2;
    EXPECT_EQ(run({0xED, 0xB0}), 21);
    EXPECT_TRUE(hexeq(pc.w, 0x8000));
    EXPECT_TRUE(af.lo() & 0x04);
    EXPECT_EQ(step(), 16);
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_FALSE(af.lo() & 0x04);
    EXPECT_TRUE(hexeq(readmem(0xA000) | readmem(0xA001) << 8, 0x2211));
    EXPECT_EQ(ins, 2u);
}

TEST_F(BlockInstructions, LdirAndLddrFromBcZeroRun65536Passes) {
    for (const uint8_t op : {0xB0, 0xB8}) {
        SCOPED_TRACE(testing::Message() << "ED " << std::hex << int(op));
        testmachine::startmachine(0);
        hl.w = de.w = 0x4000; // every byte copied onto itself
        poke(codeaddress, {0xED, op});
        pc.w = codeaddress;
        int passes = 0;
        do {
            step();
            ++passes;
        } while (pc.w == codeaddress && passes < 70000);
        EXPECT_EQ(passes, 65536);
        EXPECT_EQ(bc.w, 0);
    }
}

TEST_F(BlockInstructions, InterruptBetweenPassesReturnsToTheEdByte) {
    hl.w = 0x9000;
    de.w = 0xA000;
    bc.w = 3;
    sp.w = 0xC000;
    im = 1;
    iff1 = 1;
    intreq = 1;
    EXPECT_EQ(run({0xED, 0xB0}), 21 + 13);
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_TRUE(hexeq(readmem(0xBFFE) | readmem(0xBFFF) << 8, 0x8000));
    EXPECT_EQ(bc.w, 2);
}

// 3328 passes of 21 fill the frame exactly; the lines end between passes.
TEST_F(BlockInstructions, FrameEndsBetweenPasses) {
    poke(codeaddress, {0xED, 0xB0});
    pc.w = codeaddress;
    hl.w = 0x4000;
    de.w = 0xC000;
    bc.w = 0x4000;
    execz80();
    EXPECT_EQ(ins, 3328u);
    EXPECT_EQ(cycles, 0);
    EXPECT_TRUE(hexeq(bc.w, 0x4000 - 3328));
    EXPECT_TRUE(hexeq(hl.w, 0x4000 + 3328));
    EXPECT_TRUE(hexeq(pc.w, codeaddress));
}

struct Search {
    uint8_t op;
    uint16_t length;
    std::vector<int> charges;
    uint16_t hlafter;
    uint16_t bcafter;
    bool found, bcleft;
};

TEST_F(BlockInstructions, CpirAndCpdrStopOnAMatchOrWhenBcRunsOut) {
    const Search cases[] = {
        {0xB1, 10, {28, 28, 20}, 0x9003, 7, true, true},   // CPIR, match at the third byte
        {0xB1, 3, {28, 28, 20}, 0x9003, 0, true, false},   // CPIR, match on the last pass
        {0xB1, 2, {28, 20}, 0x9002, 0, false, false},      // CPIR, no match
        {0xB9, 10, {28, 28, 20}, 0x8FFD, 7, true, true},   // CPDR
    };
    for (const Search& c : cases) {
        SCOPED_TRACE(testing::Message() << "ED " << std::hex << int(c.op) << " BC " << c.length);
        testmachine::startmachine(0);
        poke(0x9000, {0x00, 0x00, 0x42, 0x00});
        poke(0x8FFE, {0x42, 0x00});
        af.hi() = 0x42;
        hl.w = 0x9000;
        bc.w = c.length;
        poke(codeaddress, {0xED, c.op});
        pc.w = codeaddress;
        for (const int charge : c.charges) EXPECT_EQ(step(), charge);
        EXPECT_TRUE(hexeq(pc.w, 0x8002));
        EXPECT_TRUE(hexeq(hl.w, c.hlafter));
        EXPECT_EQ(bc.w, c.bcafter);
        EXPECT_EQ((af.lo() & 0x40) != 0, c.found);
        EXPECT_EQ((af.lo() & 0x04) != 0, c.bcleft);
        EXPECT_EQ(af.hi(), 0x42);
    }
}

TEST_F(BlockInstructions, CpiAndCpdSetCarryFromTheComparisonAlone) {
    struct Compare {
        uint8_t op, a, fbefore;
        bool carry;
        uint16_t hlafter;
    };
    for (const Compare c : {Compare{0xA1, 0x10, 0x00, true, 0x9001},
                            Compare{0xA1, 0x30, 0x01, false, 0x9001},
                            Compare{0xA9, 0x10, 0x00, true, 0x8FFF},
                            Compare{0xA9, 0x30, 0x01, false, 0x8FFF}}) {
        SCOPED_TRACE(testing::Message() << "ED " << std::hex << int(c.op) << " A " << int(c.a));
        poke(0x9000, {0x20});
        af.w = uint16_t(c.a << 8 | c.fbefore);
        hl.w = 0x9000;
        bc.w = 1;
        EXPECT_EQ(run({0xED, c.op}), 20);
        EXPECT_EQ((af.lo() & 0x01) != 0, c.carry);
        EXPECT_TRUE(af.lo() & 0x02);
        EXPECT_FALSE(af.lo() & 0x04);
        EXPECT_TRUE(hexeq(hl.w, c.hlafter));
        EXPECT_EQ(bc.w, 0);
    }
}

// ---- A run of instructions that charge nothing ----

struct Chain {
    const char* name;
    std::vector<uint8_t> unit; // repeated over the whole 64 KB
};

void PrintTo(const Chain& c, std::ostream* out) { *out << c.name; }

class UnchargedRun : public Machine, public testing::WithParamInterface<Chain> {};

// The frame would never end if the budget only fell by charges: the line ends once the run
// exceeds 65536 instructions, and every later line of the still running chain after one.
TEST_P(UnchargedRun, FrameOverAChainOfUnhandledOpcodesReturns) {
    const std::vector<uint8_t>& unit = GetParam().unit;
    for (size_t a = 0; a < 0x10000; a += unit.size()) poke(uint16_t(a), unit);
    EXPECT_EXIT(
        {
            alarm(60);
            execz80();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "")
        << "execz80 did not return";
    if (HasFailure()) return;
    execz80();
    EXPECT_EQ(ins, 65537u + 311);
    EXPECT_EQ(cycles, 0);
}

INSTANTIATE_TEST_SUITE_P(Chains, UnchargedRun,
                         testing::Values(Chain{"DD00", {0xDD, 0x00}}, Chain{"FD00", {0xFD, 0x00}},
                                         Chain{"FDCBd00", {0xFD, 0xCB, 0x00, 0x00}},
                                         Chain{"DDCBd36", {0xDD, 0xCB, 0x7F, 0x36}}),
                         byname());

// Places runs of uncharged instructions, each ended by a JP of 10 back to the start.
void unchargedruns(int length) {
    std::vector<uint8_t> code;
    for (int i = 0; i < length; ++i) code.insert(code.end(), {0xDD, 0x00});
    code.insert(code.end(), {0xC3, 0x00, 0x80});
    poke(codeaddress, code);
    pc.w = codeaddress;
}

// Runs of 9 uncharged instructions between jumps: 62901 in the frame, below the bound, so every
// line spends its whole budget on the jumps.
TEST_F(Machine, UnchargedInstructionsBelowTheBoundKeepTheBudget) {
    unchargedruns(9);
    execz80();
    EXPECT_EQ(ins, 6989u * 10); // 6989 jumps: 69890 T-states
    EXPECT_EQ(cycles, -2);
    EXPECT_TRUE(hexeq(pc.w, codeaddress));
}

// Runs of 1000 between jumps: no run reaches the bound, but the frame's count does, and from then
// on each line ends at its first uncharged instruction; the frame ends after some 66000 of them
// instead of 7 million.
TEST_F(Machine, ChargedInstructionsBetweenUnchargedRunsDoNotKeepTheFrameGoing) {
    unchargedruns(1000);
    execz80();
    EXPECT_LT(ins, 65537u + 312 * 1002);
    EXPECT_LE(uncharged, 65536 + 312); // at most one more in each line
}

} // namespace
