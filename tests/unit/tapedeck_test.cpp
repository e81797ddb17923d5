// The deck in the running machine: a loader of the test's own reads a turbo block at timings no
// ROM uses, auto-play starts and stops the tape as programs read the port, stop blocks and the
// end stop it, F8 says when it has nothing to play, and the ROM's LOAD "" takes real TAP files and
// a real 8-bit WAV recording.
#include <allegro.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "rom_fixture.h"
#include "tempdir.h"
#include "turboloader.h"
#include "testdata.h"

using namespace testmachine;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes le(uint32_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}

Bytes tzx(std::initializer_list<Bytes> blocks) {
    Bytes out = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes tone(uint32_t length, uint32_t count) {
    Bytes out = {0x12};
    for (const uint32_t v : {length, count}) for (const uint8_t b : le(v, 2)) out.push_back(b);
    return out;
}

// A turbo block (0x11): pilot, sync, zero and one pulses as given, all bits used, and a pause of
// 100 ms, whose edge ends the last pulse.
Bytes turbo(uint32_t pilot, uint32_t pilots, uint32_t sync, uint32_t zero, uint32_t one, const Bytes& data) {
    Bytes out = {0x11};
    for (const uint32_t v : {pilot, sync, sync, zero, one, pilots}) for (const uint8_t b : le(v, 2)) out.push_back(b);
    out.push_back(8);
    for (const uint8_t b : le(100, 2)) out.push_back(b);
    for (const uint8_t b : le(uint32_t(data.size()), 3)) out.push_back(b);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Tape tapeof(const Bytes& file) {
    TapeRead read = readtzx(file);
    EXPECT_TRUE(read.tape.has_value()) << read.refusal;
    return read.tape ? std::move(*read.tape) : Tape{};
}

class Deck : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        autoplay = 1;
    }
    void TearDown() override {
        ejecttape();
        autoplay = 1;
    }
};

// The tape starts by itself as the loader reads the port, and the bytes land: a zero bit is
// two pulses of 400 T-states and a one two of 800, a pilot pulse 1000 and a sync pulse 300.
TEST_F(Deck, OwnLoaderReadsATurboBlockAtItsTimings) {
    const Bytes data = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80, 0x3C, 0xC3};
    inserttape(tapeof(tzx({turbo(1000, 200, 300, 400, 800, data)})));
    poke(codeaddress, loader(uint8_t(data.size())));
    pc.w = codeaddress;
    ASSERT_EQ(tapeon, 0);
    for (int frame = 0; frame < 50 && pc.w != loaderend; ++frame) runframes(1);
    ASSERT_EQ(pc.w, loaderend) << "the loader did not finish";
    for (size_t i = 0; i < data.size(); ++i) EXPECT_TRUE(hexeq(readmem(uint16_t(loaded + i)), data[i])) << "byte " << i;
}

// DI; loop: IN A,(FE); JR loop: a program that reads the port all the time.
void readforever() {
    poke(codeaddress, {0xF3, 0xDB, 0xFE, 0x18, 0xFC});
    pc.w = codeaddress;
}

// IM 1 with a routine at 0x0038 that reads the eight half-rows, as a keyboard scan does once a
// frame, and otherwise halts.
void scankeysonly() {
    Bytes routine = {0xF5}; // PUSH AF
    for (const uint8_t row : {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F})
        routine.insert(routine.end(), {0x3E, row, 0xDB, 0xFE}); // LD A,row; IN A,(FE)
    routine.insert(routine.end(), {0xF1, 0xFB, 0xC9});      // POP AF; EI; RET
    poke(0x0038, routine);
    poke(codeaddress, {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFC}); // IM 1; EI; HALT; JR back to EI
    pc.w = codeaddress;
}

TEST_F(Deck, AutoPlayStartsForALoaderAndNotForAKeyboardScan) {
    inserttape(tapeof(tzx({tone(1000, 5000)})));
    scankeysonly();
    runframes(20);
    EXPECT_EQ(tapeon, 0) << "a keyboard scan once a frame";
    readforever();
    runframes(1);
    EXPECT_EQ(tapeon, 1) << "a loop that reads the port";

    tapeon = 0; // F8
    runframes(2);
    EXPECT_EQ(tapeon, 0) << "stopped by hand while the program goes on reading";

    autoplay = 0;
    rewindtape();
    scankeysonly();
    runframes(1);
    readforever();
    runframes(5);
    EXPECT_EQ(tapeon, 0) << "auto-play off";
}

TEST_F(Deck, AutoPlayStopsAfterTwoSecondsWithoutARead) {
    inserttape(tapeof(tzx({tone(1000, 60000)})));
    readforever();
    runframes(2);
    ASSERT_EQ(tapeon, 1);
    poke(codeaddress, {0xF3, 0x18, 0xFE}); // DI; JR to itself: no more reads
    runframes(99);
    EXPECT_EQ(tapeon, 1) << "just under two seconds";
    runframes(2);
    EXPECT_EQ(tapeon, 0) << "two seconds without a read";
    const uint32_t stoodat = deck.place.item;
    runframes(10);
    EXPECT_EQ(deck.place.item, stoodat) << "a stopped tape keeps its place";
}

// F8 (or Play) starts the tape with auto-play off; the end of the tape and a stop block stop
// it. Auto-play does not start it again once it has ended (until it is rewound), nor while a
// program that was reading when it stopped goes on reading; a new start of reading does.
TEST_F(Deck, StopBlocksAndTheEndStopTheTape) {
    autoplay = 0;
    inserttape(tapeof(tzx({tone(1000, 10), {0x20, 0x00, 0x00}, tone(1000, 10)})));
    readforever();
    tapeon = 1;
    runframes(1);
    EXPECT_EQ(tapeon, 0) << "the stop block";
    EXPECT_EQ(deck.place.block, 2u);
    tapeon = 1;
    runframes(1);
    EXPECT_EQ(tapeon, 0) << "the end";
    EXPECT_TRUE(deck.ended);
    autoplay = 1;
    runframes(2);
    EXPECT_EQ(tapeon, 0) << "an ended tape stays stopped";
    rewindtape();
    runframes(1);
    EXPECT_EQ(deck.place.block, 2u) << "rewound, it played up to the stop block again";
    runframes(2);
    EXPECT_EQ(tapeon, 0) << "the stop block holds a loader that goes on reading";
    EXPECT_EQ(deck.place.block, 2u);
    poke(codeaddress, {0xF3, 0x18, 0xFE}); // reading pauses
    runframes(1);
    readforever();
    runframes(1);
    EXPECT_TRUE(deck.ended) << "reading anew, it played on to the end";
}

// The level a read sees is the one of its own T-state: a tone of 224 T-state pulses, started at
// the start of a frame, is high on even lines and low on odd ones at every line start.
TEST_F(Deck, LineStartsSeeTheLevelOfTheirTState) {
    inserttape(tapeof(tzx({tone(224, 2000)})));
    poke(codeaddress, {0xF3, 0x18, 0xFE});
    pc.w = codeaddress;
    cycles = 0;
    tapeon = 1;
    runframes(1);
    for (int line = 1; line < linesperframe; ++line) ASSERT_EQ(tstat[line], line % 2 ? 0x00 : 0x40) << line;
}

TEST_F(Deck, EjectingGivesTheRecordingBackToF8) {
    inserttape(tapeof(tzx({tone(1000, 10)})));
    tapeon = 1;
    ejecttape();
    EXPECT_FALSE(deck.loaded);
    EXPECT_EQ(tapeon, 0);
    EXPECT_EQ(tapestat, 0x00);
    EXPECT_EQ(tapeblock(), 0);
}

// F8 flips the switch whatever is there to play, as it always did; a start with neither a tape in the
// deck nor a recording says, once, how to get a tape, and a start with either says nothing.
TEST_F(Deck, F8WithNothingToPlaySaysHowToGetATape) {
    struct F8Case {
        const char* name;
        bool recording;
        bool inserted;
        bool says;
    };
    const F8Case cases[] = {
        {"nothing", false, false, true},
        {"the recording", true, false, false},
        {"a tape in the deck", false, true, false},
        {"both", true, true, false},
    };
    const TempDir folder;
    folder.write("spyhunt2.wav", 64, 1);
    for (const F8Case& c : cases) {
        opentape((folder.path / (c.recording ? "spyhunt2.wav" : "missing.wav")).c_str());
        if (c.inserted) inserttape(tapeof(tzx({tone(1000, 10)})));
        testing::internal::CaptureStdout();
        fliptape();
        const int started = tapeon;
        fliptape();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(started, 1) << c.name;
        EXPECT_EQ(tapeon, 0) << c.name;
        if (c.says) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
            EXPECT_NE(said.find("No tape to play: insert one with Tape > \"Insert tape\""), std::string::npos)
                << said;
        } else {
            EXPECT_EQ(said, "") << c.name;
        }
        ejecttape();
    }
    opentape((folder.path / "missing.wav").c_str()); // no recording left open for the next test
}

// ---- Real tapes through the ROM's LOAD "" ----

// tmsim's program as a TAP file and as an 8-bit WAV recording of a real tape: after LOAD "" the
// tape starts by itself, stops at its end, and the program stands where PROG points.
TEST_F(Deck, RomLoadsRealTapesByThemselves) {
    SKIP_WITHOUT_TESTDATA("software");
    const std::string software = (testdata::folder() / "software/tmsim/").string();
    const Bytes tap = readbytes(software + "tmsim-59359d4.tap");
    ASSERT_EQ(tap.size(), 2600u);
    const Bytes program(tap.begin() + 21 + 3, tap.end() - 1);
    for (const char* name : {"tmsim-59359d4.tap", "tmsim.wav"}) {
        for (const int model : {0, 1}) {
            bootopense(model);
            TapeRead read = readtapefile(name, readbytes(software + name));
            ASSERT_TRUE(read.tape.has_value()) << read.refusal;
            inserttape(std::move(*read.tape));
            typeload();
            for (int frame = 0; frame < 50 * 60 && !deck.ended; ++frame) runframes(1);
            EXPECT_TRUE(deck.ended) << name << ", model " << model;
            runframes(10);
            const uint16_t prog = uint16_t(readmem(0x5C53) | readmem(0x5C54) << 8);
            Bytes got;
            for (size_t i = 0; i < program.size(); ++i) got.push_back(readmem(uint16_t(prog + i)));
            EXPECT_TRUE(got == program) << name << ", model " << model << ": the program in memory differs";
        }
    }
}

} // namespace
