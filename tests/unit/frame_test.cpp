// The exact machine's frame of each model, as programs meet it: the time from one frame interrupt
// to the next, the window in which the interrupt can be taken, the floating bus, the border
// drawn where the beam was at a write, the picture fetched cell by cell, and the speaker averaged
// over each sample's stretch of the frame.
//
// The programs run in uncontended memory and read and write ports whose high byte is uncontended,
// so that what they measure is the frame and not the contention.
#include <algorithm>

#include "headless.h"
#include "machine_fixture.h"

using namespace testmachine;

namespace {

constexpr uint16_t stacktop = 0xC000;
constexpr uint16_t result = 0x9000; // where the programs leave what they found
constexpr uint8_t nop = 0x00, ei = 0xFB, halt = 0x76, ret = 0xC9;
const std::vector<uint8_t> spin = {0x18, 0xFE}; // JR to itself

// Code that takes exactly `tstates` T-states (24 or more): a loop on BC of 26 T-states a pass,
// then NOPs and LD E,n (7 T-states), of which three at most make up any remainder.
std::vector<uint8_t> delay(int tstates) {
    std::vector<uint8_t> code;
    int rest = tstates;
    if (tstates >= 55) {
        const int passes = (tstates - 29) / 26;
        // LD BC,passes; DEC BC; LD A,B; OR C; JR NZ,-5: 26 a pass, 5 fewer for the last, 10 to start
        code = {0x01, uint8_t(passes), uint8_t(passes >> 8), 0x0B, 0x78, 0xB1, 0x20, 0xFB};
        rest -= 26 * passes + 5;
    }
    const int sevens = 3 * rest % 4;
    EXPECT_GE(rest, 7 * sevens) << "no code takes " << tstates << " T-states";
    for (int i = 0; i < sevens; ++i) code.insert(code.end(), {0x1E, 0x00});
    code.insert(code.end(), size_t((rest - 7 * sevens) / 4), nop);
    return code;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const FrameTiming& timingof(int model) { return model ? timing128 : timing48; }

// The 48K's screen at 0x4000, the 128K's bank 5 (and bank 7, the shadow screen, with other bytes):
// no byte of either is 0xFF, which the bus holds while the ULA fetches nothing, and the first is
// not 0.
uint8_t screenbyte(int offset, int bank) { return uint8_t((offset * 7 + bank + 1) % 255); }
void fillscreens() {
    for (int offset = 0; offset < 6912; ++offset) {
        ram[0x4000 + offset] = screenbyte(offset, 0);
        ram[5 * slotsize + offset] = screenbyte(offset, 5);
        ram[7 * slotsize + offset] = screenbyte(offset, 7);
    }
}

// The offset of a bitmap byte in the screen, by row and column.
int bitmapat(int row, int column) { return (row & 0xC0) << 5 | (row & 7) << 8 | (row & 0x38) << 2 | column; }
constexpr int attributes = 6144;
constexpr int none = -1; // the bus is idle: 0xFF

class ExactFrame : public Machine {
protected:
    static void SetUpTestSuite() { startrenderer(); }
    void TearDown() override {
        exactmachine = 0;
        frametiming = timing48;
    }

    // The model with the exact machine, interrupt mode 1 and a stack in uncontended memory.
    static void start(int model) {
        startmachine(model);
        exactmachine = 1;
        sp.w = stacktop;
        im = 1;
    }

    static void runframe(bool interrupt) {
        intreq = interrupt;
        execz80();
    }

    static unsigned word(uint16_t at) { return readmem(at) | readmem(uint16_t(at + 1)) << 8; }

    // T-states from the start of OUT (n),A to the moment the processor reports for its port
    // write: the I/O cycle's last T-state, 10 on the real chip (the opcode fetch and the read of
    // n, then the cycle's first three T-states).
    static int iocycle(int model) {
        start(model);
        frametiming = timingof(model);
        borderrecord.count = 0;
        af.hi() = 1;
        run({0xD3, 0xFE});
        const int moment = borderrecord.changes[0].moment - (frametiming.linetstates - 1);
        start(model);
        return moment;
    }
};

// ---- The frame ----

struct FrameLength {
    const char* name;
    int model;
    int tstates;
};

class InterruptPeriod : public ExactFrame, public testing::WithParamInterface<FrameLength> {};

// A loop of 18 T-states counts in HL from one interrupt to the next; the routine stores the count
// and clears it. The interrupt finds the loop anywhere in its 18 T-states, so the count is within
// one of the frame's length, less the routine's 53 T-states, over 18.
TEST_P(InterruptPeriod, InterruptsComeAFrameApart) {
    start(GetParam().model);
    // LD (result),HL; LD HL,0; EI; RET: 16 + 10 + 4 + 10, after the 13 of the acknowledge
    poke(0x0038, {0x22, uint8_t(result), uint8_t(result >> 8), 0x21, 0x00, 0x00, ei, ret});
    // EI; loop: INC HL; JR loop
    poke(codeaddress, {ei, 0x23, 0x18, 0xFD});
    pc.w = codeaddress;
    for (int frame = 0; frame < 3; ++frame) runframe(true);
    EXPECT_NEAR(double(word(result)), (GetParam().tstates - 53) / 18.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(ExactMachine, InterruptPeriod,
                         testing::Values(FrameLength{"Spectrum48K", 0, 69888}, FrameLength{"Spectrum128K", 1, 70908}),
                         byname());

struct Window {
    const char* name;
    int model;
    int nops;      // NOPs before EI, which ends 4 * nops + 4 T-states into the frame
    uint8_t next;  // the instruction after EI: NOP (4 T-states) or INC HL (6)
    bool taken;
};

constexpr uint8_t inchl = 0x23;

class InterruptWindow : public ExactFrame, public testing::WithParamInterface<Window> {};

// The chip samples the request at the last T-state of the instruction after EI: it is taken if
// that instruction ends within the pulse, 32 T-states on the 48K and 36 on the 128K, and missed
// if it ends past it, even when it began within.
TEST_P(InterruptWindow, EIJustAfterThePulseTakesNoInterrupt) {
    start(GetParam().model);
    poke(0x0038, spin);
    std::vector<uint8_t> code(size_t(GetParam().nops), nop);
    poke(codeaddress, code + std::vector<uint8_t>{ei, GetParam().next} + spin);
    pc.w = codeaddress;
    runframe(true);
    EXPECT_EQ(sp.w != stacktop, GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(ExactMachine, InterruptWindow,
                         testing::Values(Window{"Spectrum48KEndingAt32", 0, 6, nop, true},
                                         Window{"Spectrum48KEndingAt36", 0, 7, nop, false},
                                         Window{"Spectrum48KBeginningWithinEndingAt34", 0, 6, inchl, false},
                                         Window{"Spectrum128KEndingAt36", 1, 7, nop, true},
                                         Window{"Spectrum128KEndingAt40", 1, 8, nop, false},
                                         Window{"Spectrum128KEndingAt34", 1, 6, inchl, true},
                                         Window{"Spectrum128KBeginningWithinEndingAt38", 1, 7, inchl, false}),
                         byname());

// ---- The floating bus ----

struct BusRead {
    const char* name;
    int model;
    int paging;    // the 128K's paging port: bit 3 shows bank 7
    int moment;    // T-state of the frame at which the read's I/O cycle starts
    int offset;    // the screen byte on the bus, or none
};

// An I/O cycle that starts 2 T-states before the ULA's first fetch (at firstcontended + 1) reads
// the picture's first bitmap byte: the cycle samples the bus at its third T-state.
constexpr int first48 = 14334, first128 = 14360;
constexpr int bussampled = 2;

class FloatingBus : public ExactFrame, public testing::WithParamInterface<BusRead> {};

TEST_P(FloatingBus, ReadsTheByteTheULAFetches) {
    const BusRead& read = GetParam();
    start(read.model);
    frametiming = timingof(read.model);
    mmv = uint8_t(read.paging);
    fillscreens();
    const int bank = read.model ? (read.paging & 8 ? 7 : 5) : 0;
    const int expected = read.offset == none ? 0xFF : screenbyte(read.offset, bank);
    EXPECT_TRUE(hexeq(idlebus(read.moment + bussampled), unsigned(expected)));
}

INSTANTIATE_TEST_SUITE_P(
    ExactMachine, FloatingBus,
    testing::Values(
        BusRead{"Spectrum48KBeforeThePicture", 0, 0, first48 - 1, none},
        BusRead{"Spectrum48KFirstBitmapByte", 0, 0, first48, 0},
        BusRead{"Spectrum48KFirstAttribute", 0, 0, first48 + 1, attributes},
        BusRead{"Spectrum48KSecondCellsBitmapByte", 0, 0, first48 + 2, 1},
        BusRead{"Spectrum48KSecondCellsAttribute", 0, 0, first48 + 3, attributes + 1},
        BusRead{"Spectrum48KIdleAfterAPair", 0, 0, first48 + 4, none},
        BusRead{"Spectrum48KIdleToThePairsEnd", 0, 0, first48 + 7, none},
        BusRead{"Spectrum48KSecondPair", 0, 0, first48 + 8, 2},
        BusRead{"Spectrum48KRow9LastAttribute", 0, 0, first48 + 9 * 224 + 15 * 8 + 3, attributes + 32 + 31},
        BusRead{"Spectrum48KRow9RightBorder", 0, 0, first48 + 9 * 224 + 128, none},
        BusRead{"Spectrum48KRow100Column6", 0, 0, first48 + 100 * 224 + 3 * 8, bitmapat(100, 6)},
        BusRead{"Spectrum48KLastAttribute", 0, 0, first48 + 191 * 224 + 15 * 8 + 3, attributes + 767},
        BusRead{"Spectrum48KBelowThePicture", 0, 0, first48 + 192 * 224, none},
        BusRead{"Spectrum128KBeforeThePicture", 1, 0, first128 - 1, none},
        BusRead{"Spectrum128KFirstBitmapByte", 1, 0, first128, 0},
        BusRead{"Spectrum128KRow5Column2Attribute", 1, 0, first128 + 5 * 228 + 9, attributes + 2},
        BusRead{"Spectrum128KLastBitmapByte", 1, 0, first128 + 191 * 228 + 15 * 8 + 2, bitmapat(191, 31)},
        BusRead{"Spectrum128KRow191RightBorder", 1, 0, first128 + 191 * 228 + 128, none},
        BusRead{"Spectrum128KBelowThePicture", 1, 0, first128 + 192 * 228, none},
        BusRead{"Spectrum128KShadowScreen", 1, 8, first128 + 1, attributes}),
    byname());

class SyncedBusRead : public ExactFrame, public testing::WithParamInterface<BusRead> {
protected:
    // A program halts, and the interrupt that ends the HALT comes at the frame's start; the
    // routine returns at once, 23 T-states in (13 for the acknowledge, 10 for RET). It then waits,
    // and reads port `low` (high byte 0) with its I/O cycle at the moment given: what it read.
    static uint8_t syncedread(int model, int moment, uint8_t low, int joystick) {
        const int io = iocycle(model);
        start(model);
        kempston = joystick;
        fillscreens();
        poke(0x0038, {ret});
        constexpr int returned = 23, clear = 4; // XOR A before the read: the port's high byte is 0
        // IN A,(n) times its port cycle as OUT (n),A does; the reported moment is the cycle's
        // last T-state, one after the bus is sampled.
        const int reported = moment + bussampled + 1;
        // EI; HALT; wait; XOR A; IN A,(low); LD (result),A
        poke(codeaddress, std::vector<uint8_t>{ei, halt} + delay(reported - io - clear - returned) +
                              std::vector<uint8_t>{0xAF, 0xDB, low, 0x32, uint8_t(result), uint8_t(result >> 8)} +
                              spin);
        pc.w = codeaddress;
        poke(result, {0x5A});
        runframe(false); // HALT to the frame's end
        runframe(true);
        kempston = 0;
        return readmem(result);
    }
};

TEST_P(SyncedBusRead, FloatingBusSyncedToTheInterrupt) {
    const BusRead& read = GetParam();
    const int expected = read.offset == none ? 0xFF : screenbyte(read.offset, read.model ? 5 : 0);
    EXPECT_TRUE(hexeq(syncedread(read.model, read.moment, 0xFF, 0), unsigned(expected)));
}

// Port 0x1F is the joystick's (nothing held: 0) while one is plugged in, even while the ULA
// fetches the picture: the same read without it finds the screen's first bitmap byte.
TEST_F(SyncedBusRead, KempstonPortStaysTheJoysticksDuringThePicture) {
    ASSERT_EQ(readkempston(), 0);
    EXPECT_TRUE(hexeq(syncedread(0, first48, 0x1F, 1), 0x00));
    EXPECT_TRUE(hexeq(syncedread(0, first48, 0x1F, 0), screenbyte(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    ExactMachine, SyncedBusRead,
    testing::Values(BusRead{"Spectrum48KFirstBitmapByte", 0, 0, first48, 0},
                    BusRead{"Spectrum48KRow40SecondAttribute", 0, 0, first48 + 40 * 224 + 3, attributes + 5 * 32 + 1},
                    BusRead{"Spectrum48KIdleInTheLeftBorder", 0, 0, first48 + 40 * 224 - 4, none},
                    BusRead{"Spectrum128KFirstAttribute", 1, 0, first128 + 1, attributes},
                    BusRead{"Spectrum128KRow40FourthBitmapByte", 1, 0, first128 + 40 * 228 + 10, bitmapat(40, 3)},
                    BusRead{"Spectrum128KIdleAfterAPair", 1, 0, first128 + 40 * 228 + 5, none}),
    byname());

// ---- The border ----

struct BorderWrite {
    const char* name;
    int model;
    int row, x;    // a pixel of the framed picture whose group of 8 starts at x
    int late;      // T-states after the moment the beam reaches that group
};

class BorderAtItsMoment : public ExactFrame, public testing::WithParamInterface<BorderWrite> {};

// The program starts at the frame's first T-state, waits, and writes a new border colour with
// its I/O cycle at the moment the case names. The colour shows from the group of 8 pixels the
// beam reaches at or after that moment: two pixels a T-state, the picture's first pixel at the
// ULA's first fetch.
TEST_P(BorderAtItsMoment, ChangeShowsWhereTheBeamWas) {
    const BorderWrite& write = GetParam();
    const int io = iocycle(write.model);
    start(write.model);
    const FrameTiming& timing = timingof(write.model);
    const int beam = timing.firstcontended + 1 + (write.row - borderheight) * timing.linetstates +
                     (write.x - borderwidth) / 2;
    constexpr int loadcolour = 7;
    constexpr uint8_t red = 2;
    // wait; LD A,red; OUT (0xFE),A
    poke(codeaddress, delay(beam + write.late - io - loadcolour) + std::vector<uint8_t>{0x3E, red, 0xD3, 0xFE} + spin);
    pc.w = codeaddress;
    runframe(false);
    composeframe();
    const int shownfrom = write.x + (write.late ? 8 : 0);
    EXPECT_EQ(frame->line[write.row][shownfrom], 2 * red + 1);
    EXPECT_EQ(frame->line[write.row][shownfrom - 1], 2 * 0 + 1);
}

INSTANTIATE_TEST_SUITE_P(ExactMachine, BorderAtItsMoment,
                         testing::Values(BorderWrite{"Spectrum48KTopBorder", 0, 10, 160, 0},
                                         BorderWrite{"Spectrum48KOneTStateLate", 0, 10, 160, 1},
                                         BorderWrite{"Spectrum48KBesideThePicture", 0, 100, 296, 0},
                                         BorderWrite{"Spectrum128KTopBorder", 1, 10, 160, 0},
                                         BorderWrite{"Spectrum128KOneTStateLate", 1, 10, 160, 1},
                                         BorderWrite{"Spectrum128KBottomBorder", 1, 230, 64, 0}),
                         byname());

// ---- The picture fetched against the beam ----

// A multicolour engine writes the attribute of the first cell before each of its eight rows is
// fetched, each time a new paper: each row shows its own. A write that lands a T-state after
// the fetch shows only in the next frame. The write's data lands 2 T-states into its cycle.
TEST_F(ExactFrame, AttributesRewrittenAgainstTheBeamShowRowByRow) {
    start(0);
    frametiming = timing48;
    pollline(0, 0);
    const int fetched = timing48.firstcontended + 1;
    constexpr int lands = 2;
    for (int row = 0; row < 8; ++row) {
        const int attributefetch = fetched + row * 224 + 1;
        screenwrite(attributefetch - lands);
        ram[0x4000 + attributes] = uint8_t(row << 3); // paper row, ink black, no pixels set
    }
    // The bitmap of the second cell of row 8, a T-state too late; of the third, in time.
    screenwrite(fetched + 8 * 224 + 2 - lands + 1);
    ram[0x4000 + bitmapat(8, 1)] = 0xFF;
    screenwrite(fetched + 8 * 224 + 8 - lands);
    ram[0x4000 + bitmapat(8, 2)] = 0xFF;
    composeframe();
    for (int row = 0; row < 8; ++row) EXPECT_EQ(frame->line[borderheight + row][borderwidth], 2 * (row << 3)) << row;
    EXPECT_EQ(frame->line[borderheight + 8][borderwidth + 8], 2 * 0 + 0) << "bitmap written after its fetch";
    EXPECT_EQ(frame->line[borderheight + 8][borderwidth + 16], 2 * 0 + 1) << "bitmap written before its fetch";
    // The next frame fetches the screen as the last one left it.
    pollline(0, 0);
    composeframe();
    for (int row = 0; row < 8; ++row) EXPECT_EQ(frame->line[borderheight + row][borderwidth], 2 * (7 << 3)) << row;
    EXPECT_EQ(frame->line[borderheight + 8][borderwidth + 8], 2 * 0 + 1);
}

// The 128K's paging port switches the shown screen to bank 7 in the middle of the picture: the
// rows fetched before come from bank 5, the rest from bank 7. The switch lands, as a memory
// write's data does, 2 T-states into its cycle: here on row 96's first fetch.
TEST_F(ExactFrame, ShadowScreenShownFromTheMomentOfTheSwitch) {
    start(1);
    frametiming = timing128;
    fillscreens();
    pollline(0, 0);
    const int switched = timing128.firstcontended + 1 + 96 * 228 - 2;
    curline = switched / 228;
    cycles = (curline + 1) * 228 - switched;
    memmapwrite(0x08);
    completefetch();
    for (const int row : {0, 95}) EXPECT_TRUE(hexeq(screenfetch.bitmap[size_t(row)][0], screenbyte(bitmapat(row, 0), 5)));
    for (const int row : {96, 191}) EXPECT_TRUE(hexeq(screenfetch.bitmap[size_t(row)][0], screenbyte(bitmapat(row, 0), 7)));
}

// ---- The speaker ----

struct SpeakerCase {
    const char* name;
    int model;
    std::vector<BorderChange> changes; // the speaker bits (0x10 EAR, 0x08 MIC) from a T-state on
    std::vector<int> samples;          // the first samples of the frame; the rest are silent
};

class SpeakerAverage : public ExactFrame, public testing::WithParamInterface<SpeakerCase> {};

// Each of the 312 samples is the speaker's level averaged over its 312th of the frame: EAR high
// for the whole of it is 0xE0, MIC 0x1F.
TEST_P(SpeakerAverage, SampleIsTheAverageOverItsStretch) {
    start(GetParam().model);
    frametiming = timingof(GetParam().model);
    speakerrecord.first = 0;
    speakerrecord.count = 0;
    for (const BorderChange& change : GetParam().changes) speakerrecord.changes[size_t(speakerrecord.count++)] = change;
    uint8_t samples[soundframe];
    makesamples(samples);
    std::vector<int> expected = GetParam().samples;
    expected.resize(soundframe, 0);
    EXPECT_EQ(std::vector<int>(samples, samples + soundframe), expected);
}

// EAR toggled every 28 T-states from the start of a line to its end: half of it high.
std::vector<BorderChange> toggledthrough(int line) {
    std::vector<BorderChange> changes;
    for (int edge = 0; edge < 8; ++edge) changes.push_back({line * 224 + 28 * edge, uint8_t(edge % 2 ? 0 : 0x10)});
    return changes;
}

INSTANTIATE_TEST_SUITE_P(
    ExactMachine, SpeakerAverage,
    testing::Values(SpeakerCase{"Spectrum48KHalfALine", 0, {{0, 0x10}, {112, 0}}, {112}},
                    SpeakerCase{"Spectrum48KToggledEightTimesInALine", 0, toggledthrough(3), {0, 0, 0, 112}},
                    // half of each of two lines: 15.5, rounded up
                    SpeakerCase{"Spectrum48KMicAcrossALine", 0, {{112, 0x08}, {336, 0}}, {16, 16}},
                    // The real 128K always has its sound chip, so the beeper takes half the range.
                    // 70908 / 312 T-states a sample: 100 of them high are 98.6 of 224, halved
                    SpeakerCase{"Spectrum128KPartOfASample", 1, {{0, 0x10}, {100, 0}}, {49}},
                    // the second sample starts 227.3 T-states in: a change at 227 is 0.3 early, too
                    // little to show; one at 700 leaves 18.2 of the fourth sample's high: 17.9
                    SpeakerCase{"Spectrum128KAcrossASamplesStart", 1, {{227, 0x10}, {700, 0}}, {0, 112, 112, 9}}),
    byname());

} // namespace
