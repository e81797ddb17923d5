// The tape: the reader's values and their signs, the pace at which a running tape plays in
// emulated time (port reads and line starts), F8 freezing it, a recording that cannot be read,
// the TAP to WAV converter, and a real recording loaded by the ROM.
#include <allegro.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include "rom_fixture.h"
#include "testdata.h"

using namespace testmachine;
using Path = std::filesystem::path;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readbytes(const Path& name) { return testmachine::readbytes(name.string()); }

void writebytes(const Path& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

void put16(Bytes& out, unsigned value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A PCM WAV header as recorders write it, for data of `databytes` bytes.
Bytes wavheader(uint32_t rate, int bits, uint32_t databytes) {
    Bytes out = {'R', 'I', 'F', 'F'};
    put32(out, 36 + databytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * uint32_t(bits / 8));
    put16(out, unsigned(bits / 8));
    put16(out, unsigned(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, databytes);
    return out;
}

// The level the reader gives for value n of a recording: the sign of the 16-bit value at byte
// 2n, a missing byte counting as 0xFF.
uint8_t levelof(const Bytes& recording, int64_t n) {
    const auto high = size_t(2 * n + 1);
    const unsigned byte = high < recording.size() ? recording[high] : 0xFF;
    return byte & 0x80 ? 0x40 : 0x00;
}

// A fresh folder per test for the recordings and files it makes.
class TapeFiles : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("vost-tape-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                  std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        tapeon = 0;
        std::filesystem::remove_all(folder);
    }

    Path file(const Bytes& bytes, const std::string& name = "spyhunt2.wav") {
        writebytes(folder / name, bytes);
        return folder / name;
    }

    Path folder;
};

// ---- The reader ----

struct ReaderCase {
    const char* name;
    Bytes recording;
    std::vector<uint8_t> levels; // tapestat after each step
};

const ReaderCase readercases[] = {
    {"most negative value", {0x00, 0x80}, {0x40}},
    {"largest positive value", {0xFF, 0x7F}, {0x00}},
    {"zero", {0x00, 0x00}, {0x00}},
    {"low byte does not set the sign", {0xFF, 0x00}, {0x00}},
    {"every step past the end", {0x00, 0x00}, {0x00, 0x40, 0x40}},
    {"empty recording", {}, {0x40, 0x40}},
    {"odd length: the last byte with a failed read", {0x00, 0x00, 0x12}, {0x00, 0x40, 0x40}},
};

using TapeReader = TapeFiles;

TEST_F(TapeReader, StepGivesTheSignOfTheNextValue) {
    for (const ReaderCase& c : readercases) {
        opentape(file(c.recording).c_str());
        EXPECT_EQ(tapestat, 0x00) << c.name << ": level before the first step";
        for (size_t i = 0; i < c.levels.size(); ++i) {
            updatetape();
            EXPECT_TRUE(hexeq(tapestat, c.levels[i])) << c.name << ", step " << i + 1;
        }
    }
}

// A WAV file's 44-byte header is read as its first 22 values, like any other data.
TEST_F(TapeReader, HeaderIsReadAsData) {
    Bytes recording = wavheader(44100, 16, 2);
    recording.insert(recording.end(), {0x00, 0x80});
    opentape(file(recording).c_str());
    for (int i = 0; i < 22; ++i) {
        updatetape();
        EXPECT_TRUE(hexeq(tapestat, levelof(recording, i))) << "header value " << i;
    }
    updatetape();
    EXPECT_EQ(tapestat, 0x40);
}

// The recording cannot be read: nothing is said (most runs have none; F8 says it), and the level
// stays low whatever runs.
TEST_F(TapeReader, UnreadableRecordingLeavesTheLevelLow) {
    std::filesystem::create_directory(folder / "folder.wav");
    for (const Path& name : {folder / "missing.wav", folder / "folder.wav"}) {
        testing::internal::CaptureStdout();
        opentape(name.c_str());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, "") << name;

        tapeon = 1; // F8
        updatetape();
        poke(codeaddress, {0xDB, 0xFE, 0x18, 0xFC}); // IN A,(FE); JR back
        pc.w = codeaddress;
        for (int frame = 0; frame < 3; ++frame) execz80();
        EXPECT_EQ(tapestat, 0x00) << name;
        EXPECT_EQ(readula(0xFEFE, frametstate()) & 0x40, 0) << name;
        for (int line = 0; line < linesperframe; ++line) ASSERT_EQ(tstat[line], 0) << name;
    }
}

// ---- Playing in emulated time ----

// A program that reads port 0xFE every 36 T-states with interrupts off and keeps every value:
// DI; LD HL,9000; loop: IN A,(FE); LD (HL),A; INC HL; JR loop. The first read starts 14
// T-states into the first frame.
constexpr uint16_t readsaddress = 0x9000;
constexpr int64_t firstread = 14;
constexpr int64_t readspacing = 36;
constexpr int64_t tstatesperframe = linesperframe * tstatesperline;

void placereadloop() {
    poke(codeaddress, {0xF3, 0x21, 0x00, 0x90, 0xDB, 0xFE, 0x77, 0x23, 0x18, 0xFA});
    pc.w = codeaddress;
}

uint8_t readnumber(int64_t k) { return readmem(uint16_t(readsaddress + k)) & 0x40; }

// A square wave: five negative values, three positive, over and over.
Bytes squarewave(int values, int bytespervalue) {
    Bytes out;
    for (int i = 0; i < values; ++i) {
        const bool negative = i % 8 < 5;
        if (bytespervalue == 2) {
            put16(out, negative ? 0x9000 : 0x3000);
        } else {
            out.push_back(negative ? 0xC0 : 0x40);
        }
    }
    return out;
}

struct PaceCase {
    const char* name;
    Bytes recording;
    int64_t readspersecond;
};

std::vector<PaceCase> pacecases() {
    std::vector<PaceCase> cases;
    const Bytes raw = squarewave(20000, 2);
    cases.push_back({"no header: 44100 a second", raw, 44100});
    Bytes wav16 = wavheader(8000, 16, 8000);
    const Bytes wave16 = squarewave(4000, 2);
    wav16.insert(wav16.end(), wave16.begin(), wave16.end());
    cases.push_back({"16-bit WAV at 8000 Hz", wav16, 8000});
    // Each read takes two 8-bit samples, so reads come at half the sample rate and the
    // recording keeps its own pace.
    Bytes wav8 = wavheader(16000, 8, 8000);
    const Bytes wave8 = squarewave(8000, 1);
    wav8.insert(wav8.end(), wave8.begin(), wave8.end());
    cases.push_back({"8-bit WAV at 16000 Hz", wav8, 8000});
    return cases;
}

// Whether `level` is what the recording gives at some moment within one value of tape time t.
bool withinonevalue(const PaceCase& c, int64_t t, uint8_t level) {
    const int64_t value = cpuclock / c.readspersecond + 1;
    for (const int64_t moment : {t - value, t, t + value}) {
        const int64_t n = std::max<int64_t>(moment, 0) * c.readspersecond / cpuclock;
        if (levelof(c.recording, n) == level) return true;
    }
    return false;
}

// The first read that starts at or after a moment.
int64_t firstreadfrom(int64_t moment) { return (moment - firstread + readspacing - 1) / readspacing; }

// The levels captured at the line starts of the frame just run, whose line 0 started at tape
// time `framestart`.
void checklinestarts(const PaceCase& c, int64_t framestart) {
    for (int line = 0; line < linesperframe; ++line)
        ASSERT_TRUE(withinonevalue(c, framestart + line * tstatesperline, uint8_t(tstat[line])))
            << c.name << ": line " << line << " of the frame from tape time " << framestart;
}

using TapePace = TapeFiles;

// With no port reads at all, each line start still captures the value of its own T-state.
TEST_F(TapePace, LineStartsCaptureTheValueOfTheirTState) {
    for (const PaceCase& c : pacecases()) {
        startmachine(0);
        opentape(file(c.recording).c_str());
        poke(codeaddress, {0xF3, 0x18, 0xFE}); // DI; JR to itself
        pc.w = codeaddress;
        tapeon = 1;
        for (int frame = 0; frame < 3; ++frame) {
            execz80();
            checklinestarts(c, frame * tstatesperframe);
        }
    }
}

// Three frames with the tape running, two stopped with F8, three running again: every read
// sees the value of its own T-state (within one value), line starts capture theirs, and the
// stopped frames hold the level and move nothing.
TEST_F(TapePace, ReadsSeeTheValueOfTheirTStateAndF8FreezesTheTape) {
    constexpr int runframes = 3;
    constexpr int stoppedframes = 2;
    constexpr int frames = 2 * runframes + stoppedframes;
    constexpr int64_t stoppedtime = stoppedframes * tstatesperframe;
    const int64_t firststopped = firstreadfrom(runframes * tstatesperframe);
    const int64_t firstresumed = firstreadfrom(runframes * tstatesperframe + stoppedtime);
    for (const PaceCase& c : pacecases()) {
        startmachine(0);
        opentape(file(c.recording).c_str());
        placereadloop();
        int64_t readsatstop = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const bool resumed = frame >= runframes + stoppedframes;
            tapeon = frame < runframes || resumed;
            if (frame == runframes + stoppedframes) {
                EXPECT_EQ(tapereads, readsatstop) << c.name << ": the stopped tape moved";
            }
            execz80();
            if (frame == runframes - 1) readsatstop = tapereads;
            if (tapeon) checklinestarts(c, frame * tstatesperframe - (resumed ? stoppedtime : 0));
        }
        int changes = 0;
        for (int64_t k = 1; k < hl.w - readsaddress; ++k) { // HL: where the next read goes
            const int64_t moment = firstread + k * readspacing;
            const uint8_t level = readnumber(k);
            if (k >= firststopped && k < firstresumed) {
                ASSERT_EQ(level, readnumber(firststopped - 1)) << c.name << ": stopped, read " << k;
                continue;
            }
            if (level != readnumber(k - 1)) ++changes;
            const int64_t t = k >= firstresumed ? moment - stoppedtime : moment;
            ASSERT_TRUE(withinonevalue(c, t, level)) << c.name << ": read " << k << " at T " << moment;
        }
        // Every change of level in the part of the recording played was seen.
        const int64_t played = 2 * runframes * tstatesperframe * c.readspersecond / cpuclock;
        int recorded = 0;
        for (int64_t n = 1; n < played; ++n) recorded += levelof(c.recording, n) != levelof(c.recording, n - 1);
        EXPECT_NEAR(changes, recorded, 2) << c.name;
    }
}

// ---- The converter ----

// A TAP block: its length, the flag byte, the bytes and the checksum (XOR of all before it).
Bytes tapblock(uint8_t flag, const Bytes& payload) {
    Bytes out;
    put16(out, unsigned(payload.size() + 2));
    out.push_back(flag);
    out.insert(out.end(), payload.begin(), payload.end());
    uint8_t checksum = flag;
    for (const uint8_t byte : payload) checksum ^= byte;
    out.push_back(checksum);
    return out;
}

using TapeConverter = TapeFiles;

// Runs the converter; its exit status, and what it said on standard error in `said`.
int convert(const Path& in, const Path& out, std::string& said) {
    const Path errors = in.string() + ".said";
    const std::string command =
        "'" TAP2WAV "' '" + in.string() + "' '" + out.string() + "' 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    const Bytes text = readbytes(errors);
    said.assign(text.begin(), text.end());
    std::filesystem::remove(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct RefusalCase {
    const char* name;
    Bytes tap;
};

const RefusalCase refusalcases[] = {
    {"empty file", {}},
    {"block running past the end", {0x05, 0x00, 0xFF, 0x01, 0x02}},
    {"good block, then one running past the end", {0x02, 0x00, 0xFF, 0xFF, 0x13, 0x00, 0x00}},
    {"length cut off after a good block", {0x02, 0x00, 0xFF, 0xFF, 0x07}},
    {"block of no bytes", {0x00, 0x00}},
};

TEST_F(TapeConverter, RefusesWhatIsNotATapAndWritesNothing) {
    for (const RefusalCase& c : refusalcases) {
        std::string said;
        EXPECT_NE(convert(file(c.tap, "in.tap"), folder / "out.wav", said), 0) << c.name;
        EXPECT_NE(said.find("is not a TAP file"), std::string::npos) << c.name << ": " << said;
        const auto written = std::distance(std::filesystem::directory_iterator(folder), {});
        EXPECT_EQ(written, 1) << c.name << ": only the input is in the folder";
    }
}

// What is no file to read whole is refused before a byte is read: a pipe would keep the
// converter waiting for a writer, a device without end would exhaust its memory.
TEST_F(TapeConverter, RefusesWhatIsNoFileAndWritesNothing) {
    const Path pipe = folder / "pipe.tap", device = folder / "zero.tap";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", device);
    for (const Path& in : {pipe, device}) {
        std::string said;
        EXPECT_NE(convert(in, folder / "out.wav", said), 0) << in;
        EXPECT_NE(said.find("Not a regular file"), std::string::npos) << in << ": " << said;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav")) << in;
    }
}

// The pulses a block is saved as, in T-states, and the pause after it.
std::vector<int> pulsesofblock(const Bytes& block) {
    std::vector<int> pulses(block[2] < 128 ? 8063 : 3223, 2168);
    pulses.insert(pulses.end(), {667, 735});
    for (size_t i = 2; i < block.size(); ++i)
        for (int bit = 7; bit >= 0; --bit) pulses.insert(pulses.end(), 2, (block[i] >> bit & 1) ? 1710 : 855);
    return pulses;
}

// One stretch of the rendered signal: the sign of its samples and where it ends.
struct Stretch {
    int sign;
    int64_t end; // sample after its last
};

std::vector<Stretch> stretches(const Bytes& wav) {
    std::vector<Stretch> out;
    for (size_t at = 44; at + 1 < wav.size(); at += 2) {
        const auto sample = int16_t(uint16_t(wav[at] | wav[at + 1] << 8));
        const int sign = (sample > 0) - (sample < 0);
        const auto index = int64_t(at - 44) / 2;
        if (out.empty() || out.back().sign != sign) out.push_back({sign, index + 1});
        else out.back().end = index + 1;
    }
    return out;
}

// A header and a data block come out as 16-bit mono 44100 Hz PCM, each block a run of pulses
// that starts from silence at the high level (negative samples) and alternates, then a second
// of silence; every pulse ends within one sample of its exact time, so nothing drifts.
TEST_F(TapeConverter, RendersTheRomPulses) {
    const Bytes header = tapblock(0x00, {0x03, 'p', 'u', 'l', 's', 'e', 's', ' ', ' ', ' ', ' ',
                                         0x02, 0x00, 0x00, 0x80, 0x00, 0x00});
    const Bytes data = tapblock(0xFF, {0x0F, 0xA5});
    Bytes tap = header;
    tap.insert(tap.end(), data.begin(), data.end());
    std::string said;
    ASSERT_EQ(convert(file(tap, "in.tap"), folder / "out.wav", said), 0) << said;
    const Bytes wav = readbytes(folder / "out.wav");

    ASSERT_GT(wav.size(), 44u);
    const Bytes format(wav.begin(), wav.begin() + 44);
    Bytes expectedformat = wavheader(44100, 16, uint32_t(wav.size() - 44));
    EXPECT_EQ(format, expectedformat);

    std::vector<Stretch> expected;
    int64_t clock = 0;
    for (const Bytes* block : {&header, &data}) {
        int sign = -1;
        for (const int pulse : pulsesofblock(*block)) {
            clock += pulse;
            expected.push_back({sign, clock});
            sign = -sign;
        }
        clock += cpuclock;
        expected.push_back({0, clock});
    }
    const std::vector<Stretch> rendered = stretches(wav);
    ASSERT_EQ(rendered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const double exactend = double(expected[i].end) * 44100 / cpuclock;
        ASSERT_EQ(rendered[i].sign, expected[i].sign) << "stretch " << i;
        ASSERT_NEAR(double(rendered[i].end), exactend, 1.0) << "stretch " << i;
    }
}

// ---- A real recording through the ROM's loader ----

using TapeLoading = TapeFiles;

// tmsim.wav is an 8-bit recording of a real tape that holds tmsim-59359d4.tap's program: after
// LOAD "" and F8 the BASIC program stands in memory where PROG points, byte for byte.
TEST_F(TapeLoading, RealRecordingLoadsItsProgram) {
    SKIP_WITHOUT_TESTDATA("software");
    const std::string software = (testdata::folder() / "software/tmsim/").string();
    const Bytes tap = readbytes(software + "tmsim-59359d4.tap");
    ASSERT_EQ(tap.size(), 2600u);
    const Bytes program(tap.begin() + 21 + 3, tap.end() - 1); // data block: length, flag, ..., checksum
    const auto recordingsize = int64_t(std::filesystem::file_size(software + "tmsim.wav"));
    for (const int model : {0, 1}) {
        bootopense(model);
        opentape((software + "tmsim.wav").c_str());
        typeload();
        tapeon = 1;
        while (tapereads * 2 < recordingsize) runframes(1);
        runframes(50);
        const uint16_t prog = uint16_t(readmem(0x5C53) | readmem(0x5C54) << 8);
        Bytes loaded;
        for (size_t i = 0; i < program.size(); ++i) loaded.push_back(readmem(uint16_t(prog + i)));
        EXPECT_TRUE(loaded == program) << "model " << model << ": the program in memory differs";
    }
}

} // namespace
