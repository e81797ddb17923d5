// The exact machine's interrupts and HALT as a running program meets them, frame by frame: the
// hold-off after EI and inside a chain of prefixes, P/V of LD A,I when an interrupt comes right
// after it, the frame interrupt as a pulse that a late EI misses, and HALT counting R.
#include "machine_fixture.h"
#include "snapshot/snapshot.h"

using namespace testmachine;

namespace {

constexpr uint16_t stacktop = 0xC000;
constexpr std::initializer_list<uint8_t> spinhere = {0x18, 0xFE}; // JR to itself

class ExactMachine : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        exactmachine = 1;
        sp.w = stacktop;
        im = 1;
        poke(0x0038, spinhere); // the interrupt routine spins, leaving the flags alone
    }
    void TearDown() override { exactmachine = 0; }

    // Runs the code at codeaddress for a frame whose interrupt is pending at its start. The debt
    // is how far into the frame the instruction before it ran.
    static void runframewithinterrupt(const std::vector<uint8_t>& code, int debt = 0) {
        poke(codeaddress, code);
        pc.w = codeaddress;
        intreq = 1;
        cycles = -debt;
        execz80();
    }

    // Where the interrupt returns to, or 0 if none was taken.
    static unsigned returnaddress() {
        if (sp.w == stacktop) return 0;
        return readmem(uint16_t(stacktop - 2)) | readmem(uint16_t(stacktop - 1)) << 8;
    }
};

// The chip samples the interrupt line at the last T-state of every instruction: one that began
// in the last frame and ended within this frame's pulse is followed by the interrupt at once. The
// debt is how far into this frame the last instruction ran. The documented machine takes it after
// the next instruction, as always.
TEST_F(ExactMachine, AnInstructionEndingInsideTheNextFramesPulseIsFollowedByTheInterrupt) {
    struct Case {
        const char* name;
        int model, exact, debt;
        unsigned returnsto; // 0: missed
    };
    const Case cases[] = {
        {"AtOnce48K", 0, 1, 5, 0x8000},
        {"AtOnce128K", 1, 1, 5, 0x8000},
        {"AtTheLastTStateOfThePulse", 0, 1, 32, 0x8000},
        {"NoDebtAfterTheFirstInstruction", 0, 1, 0, 0x8001},
        {"PastThePulseMissed48K", 0, 1, 33, 0},
        {"PastThePulseMissed128K", 1, 1, 37, 0},
        {"DocumentedAfterTheNextInstruction", 0, 0, 5, 0x8001},
    };
    for (const Case& c : cases) {
        startmachine(c.model);
        exactmachine = c.exact;
        sp.w = stacktop;
        im = 1;
        poke(0x0038, spinhere);
        iff1 = iff2 = 1;
        runframewithinterrupt({0x04, 0x18, 0xFE}, c.debt); // INC B, then JR to itself
        EXPECT_TRUE(hexeq(returnaddress(), c.returnsto)) << c.name;
    }
}

// A 128K snapshot whose paging value has bit 5 set loads with the port locked, whatever the
// machine had before, and is saved with the bit.
TEST_F(ExactMachine, ALockedSnapshotLoadsLockedAndSavesTheLock) {
    startmachine(1);
    exactmachine = 1;
    memmapwrite(0x37); // the machine before the load is locked too
    MachineState state = capturestate();
    state.mmv = 0x2B;
    state.pagemap = 0x2B;
    applystate(state);
    EXPECT_EQ(readarray[3], ram + 3 * slotsize);
    EXPECT_EQ(readarray[1], ram + 5 * slotsize);
    EXPECT_EQ(shownscreen(), ram + 7 * slotsize);
    memmapwrite(0x00);
    EXPECT_EQ(readarray[3], ram + 3 * slotsize) << "the port takes no more writes";
    EXPECT_TRUE(hexeq(writez80(capturestate())[35], 0x2B));
}

struct Holdoff {
    const char* name;
    std::vector<uint8_t> code;
    int iff;              // the flip-flops before the frame
    unsigned returnsto;   // 0: no interrupt is taken in the frame
};

class InterruptTiming : public ExactMachine, public testing::WithParamInterface<Holdoff> {};

// The request comes at the start of the frame, while the first instruction runs.
TEST_P(InterruptTiming, RequestIsTakenWhereTheChipTakesIt) {
    iff1 = iff2 = GetParam().iff;
    runframewithinterrupt(GetParam().code);
    EXPECT_TRUE(hexeq(returnaddress(), GetParam().returnsto));
}

INSTANTIATE_TEST_SUITE_P(
    ExactMachine, InterruptTiming,
    testing::Values(
        // EI holds the request off for one more instruction: it comes after LD A,1.
        Holdoff{"AfterTheInstructionFollowingEI", {0xFB, 0x3E, 0x01, 0x18, 0xFE}, 0, 0x8003},
        // EI; EI; ... each holds it off again.
        Holdoff{"NotBetweenTwoEIs", {0xFB, 0xFB, 0x00, 0x18, 0xFE}, 0, 0x8003},
        // A chain of prefixes is one instruction to the interrupt: DD DD FD 21 nn nn.
        Holdoff{"NotInsideAPrefixChain", {0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12, 0x18, 0xFE}, 1, 0x8006},
        // DI clears both flip-flops.
        Holdoff{"NotAfterDI", {0xF3, 0x18, 0xFE}, 1, 0},
        // The request is a pulse of 32 T-states: an EI after it has ended sees none.
        Holdoff{"NotAfterThePulse", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x00, 0x18, 0xFE}, 0, 0},
        Holdoff{"WithinThePulse", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFB, 0x00, 0x18, 0xFE}, 0, 0x8008}),
    byname());

// The NMOS chip copies IFF2 into P/V late: an interrupt taken right after LD A,I or LD A,R has
// already cleared IFF2, so P/V ends clear although interrupts were on.
TEST_F(ExactMachine, InterruptRightAfterLoadFromIOrRClearsParity) {
    for (const uint8_t op : {0x57, 0x5F}) {
        iff1 = iff2 = 1;
        sp.w = stacktop;
        af.lo() = 0;
        runframewithinterrupt({0xED, op, 0x18, 0xFE});
        EXPECT_TRUE(hexeq(returnaddress(), 0x8002));
        EXPECT_FALSE(af.lo() & 0x04) << "ED " << std::hex << int(op);
    }
}

TEST_F(ExactMachine, LoadFromIWithoutAnInterruptCopiesIFF2) {
    iff1 = 0;
    iff2 = 1;
    runframewithinterrupt({0xED, 0x57, 0x18, 0xFE});
    EXPECT_EQ(returnaddress(), 0u);
    EXPECT_TRUE(af.lo() & 0x04);
}

// With interrupts off HALT never ends: each pass of 4 T-states fetches again and steps the low
// seven bits of R, and bit 7 stays.
TEST_F(ExactMachine, HaltCountsRThroughTheFrame) {
    ir.lo() = 0x80;
    runframewithinterrupt({0x76});
    EXPECT_EQ(halted, 1);
    EXPECT_TRUE(hexeq(pc.w, 0x8001)) << "PC stays past the HALT";
    EXPECT_EQ(ins, 17472u) << "69888 T-states of 4";
    EXPECT_TRUE(hexeq(ir.lo(), 0x80 | (17472 & 0x7F)));
    EXPECT_EQ(cycles, 0);
}

// The interrupt ends the HALT and returns past it; its acknowledge counts in R too.
TEST_F(ExactMachine, InterruptEndsHaltAndReturnsPastIt) {
    iff1 = iff2 = 1;
    poke(codeaddress, {0x76});
    pc.w = codeaddress;
    execz80(); // no request: halted all frame
    ASSERT_EQ(halted, 1);
    const uint8_t r = ir.lo();
    intreq = 1;
    stepz80();
    EXPECT_EQ(halted, 0);
    EXPECT_TRUE(hexeq(returnaddress(), 0x8001));
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_TRUE(hexeq(ir.lo(), (r + 2) & 0x7F)) << "one pass and the acknowledge";
}

// Instructions the per-opcode data has no cases for, one step each from R = 0xFF: bit 7 of R
// stays, the low seven bits count each opcode fetch.
struct Unrecorded {
    const char* name;
    std::vector<uint8_t> code;
    int charge;
    int length;  // how far PC moves
    int fetches; // opcode fetches, interrupt acknowledge included
    int mode;    // interrupt mode, with a request pending and interrupts on; -1: none
};

class UnrecordedStep : public ExactMachine, public testing::WithParamInterface<Unrecorded> {};

TEST_P(UnrecordedStep, ChargesAndCountsAsTheChip) {
    const Unrecorded& c = GetParam();
    ir.lo() = 0xFF;
    if (c.mode >= 0) {
        iff1 = iff2 = 1;
        im = c.mode;
        intreq = 1;
    }
    EXPECT_EQ(run(c.code), c.charge);
    EXPECT_TRUE(hexeq(pc.w, c.mode >= 0 ? 0x0038 : codeaddress + c.length));
    EXPECT_TRUE(hexeq(ir.lo(), 0x80 | ((0xFF + c.fetches) & 0x7F)));
}

INSTANTIATE_TEST_SUITE_P(
    ExactMachine, UnrecordedStep,
    testing::Values(Unrecorded{"EdNoEffectLow", {0xED, 0x00}, 8, 2, 2, -1},
                    Unrecorded{"EdNoEffectMiddle", {0xED, 0x80}, 8, 2, 2, -1},
                    Unrecorded{"EdNoEffectHigh", {0xED, 0xFF}, 8, 2, 2, -1},
                    // The first of two prefixes is an instruction of its own.
                    Unrecorded{"PrefixBeforePrefix", {0xDD, 0xFD, 0x00}, 4, 1, 1, -1},
                    Unrecorded{"PrefixBeforeEd", {0xFD, 0xED, 0x44}, 12, 3, 3, -1},
                    // Mode 0 runs the idle bus's 0xFF: RST 38h, 13 T-states after the NOP.
                    Unrecorded{"InterruptMode0", {0x00}, 17, 1, 2, 0},
                    Unrecorded{"InterruptMode1", {0x00}, 17, 1, 2, 1}),
    byname());

// A snapshot taken during a HALT keeps PC at the HALT, as the files and the documented machine
// have it, so that after a load the HALT runs again.
TEST_F(ExactMachine, SnapshotOfAHaltKeepsPcAtTheHalt) {
    runframewithinterrupt({0x76});
    ASSERT_EQ(halted, 1);
    const MachineState state = capturestate();
    EXPECT_TRUE(hexeq(state.regs[size_t(Reg::pc)], codeaddress));
    applystate(state);
    EXPECT_EQ(halted, 0);
    EXPECT_TRUE(hexeq(pc.w, codeaddress));
}

} // namespace
