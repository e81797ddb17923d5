// The recorder: MIC signals the test builds, decoded into the blocks expected (the ROM's timings
// with jitter and on a slightly fast and slow machine, a turbo saver, other signals, saves broken
// off); a saver of the test's own in the running machine whose TZX its own loader reads back;
// the ROM's SAVE in both models, its file compared block by block and loaded back with LOAD ""
// and VERIFY "" into a fresh machine.
#include <allegro.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "rom_fixture.h"
#include "tempdir.h"
#include "turboloader.h"

using namespace testmachine;

namespace {

using Bytes = std::vector<uint8_t>;

struct Timing {
    uint32_t pilot, pilots, firstsync, secondsync, zero, one;
};
constexpr Timing romheader = {2168, 8063, 667, 735, 855, 1710};
constexpr Timing romdata = {2168, 3223, 667, 735, 855, 1710};
constexpr Timing turbotiming = {1000, 600, 300, 300, 400, 800};

// A block's bytes as the ROM saves them: the flag, the data and the checksum that makes their
// exclusive or 0.
Bytes romblock(uint8_t flag, Bytes data) {
    data.insert(data.begin(), flag);
    uint8_t sum = 0;
    for (const uint8_t b : data) sum ^= b;
    data.push_back(sum);
    return data;
}

// The pulses of a saved block: pilot, syncs, `bits` bits of the bytes, and the edge with which
// the saver sets the level back. Each pulse is scaled by a machine's speed and moved by up to
// `jitter` T-states either way.
struct Signal {
    double scale = 1.0;
    int jitter = 0;
    uint32_t seed = 1;
    MicBurst burst;

    void pulse(uint32_t length) {
        seed = seed * 1103515245u + 12345u;
        const int moved = jitter ? int(seed >> 16) % (2 * jitter + 1) - jitter : 0;
        burst.pulses.push_back(uint32_t(int(length * scale + 0.5) + moved));
    }
    Signal& block(const Timing& t, const Bytes& bytes, size_t bits = SIZE_MAX) {
        for (uint32_t i = 0; i < t.pilots; ++i) pulse(t.pilot);
        pulse(t.firstsync);
        pulse(t.secondsync);
        for (size_t bit = 0; bit < std::min(bits, bytes.size() * 8); ++bit) {
            const bool one = bytes[bit / 8] & (0x80 >> (bit % 8));
            pulse(one ? t.one : t.zero);
            pulse(one ? t.one : t.zero);
        }
        pulse(950);
        return *this;
    }
};

Signal machine(double scale, int jitter) { return Signal{scale, jitter, 7, {}}; }

SavedBlock standard(Bytes bytes) {
    SavedBlock block;
    block.bytes = std::move(bytes);
    return block;
}

SavedBlock turbo(const Timing& t, Bytes bytes) {
    SavedBlock block;
    block.kind = SavedBlock::turbo;
    block.bytes = std::move(bytes);
    block.pilot = t.pilot;
    block.pilots = t.pilots;
    block.firstsync = t.firstsync;
    block.secondsync = t.secondsync;
    block.zero = t.zero;
    block.one = t.one;
    return block;
}

std::string describe(const DecodedBurst& burst) {
    static const char* const kinds[] = {"noise", "whole", "broken"};
    static const char* const blocks[] = {"standard", "turbo", "direct"};
    std::string text = kinds[burst.kind];
    if (burst.kind == DecodedBurst::whole)
        text += std::string(" ") + blocks[burst.block.kind] + " of " + std::to_string(burst.block.bytes.size()) +
                " bytes, timings " + std::to_string(burst.block.pilot) + "/" + std::to_string(burst.block.zero) +
                "/" + std::to_string(burst.block.one);
    return text;
}

// The edges a direct recording holds, in T-states from its first sample.
std::vector<uint64_t> edgesof(const SavedBlock& block) {
    std::vector<uint64_t> edges;
    const size_t samples = (block.bytes.size() - 1) * 8 + block.lastbits;
    int level = block.bytes[0] >> 7;
    for (size_t i = 1; i < samples; ++i) {
        const int now = block.bytes[i / 8] >> (7 - i % 8) & 1;
        if (now != level) edges.push_back(i * directsample);
        level = now;
    }
    return edges;
}

SavedBlock directblock() {
    SavedBlock block;
    block.kind = SavedBlock::direct;
    block.bytes = {0x0F, 0xF0};
    return block;
}

const Bytes program = romblock(0xFF, {0x00, 0x0A, 0x05, 0x00, 0xEA, 0x68, 0x69, 0x0D, 0x80, 0x3C, 0xC3});
const Bytes header = romblock(0x00, {0x00, 'h', 'e', 'l', 'l', 'o', ' ', ' ', ' ', ' ', ' ', 9, 0, 10, 0, 9, 0});

TEST(Decoder, SignalsBecomeTheBlocksExpected) {
    struct Case {
        const char* name;
        MicBurst burst;
        uint32_t announced;
        DecodedBurst expected;
    };
    const Bytes turbobytes = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80};
    const Case cases[] = {
        {"ROM header", machine(1.0, 0).block(romheader, header).burst, 0, {DecodedBurst::whole, standard(header)}},
        {"ROM data, jitter", machine(1.0, 60).block(romdata, program).burst, 0, {DecodedBurst::whole, standard(program)}},
        {"ROM data, 6% fast", machine(0.94, 20).block(romdata, program).burst, 0, {DecodedBurst::whole, standard(program)}},
        {"ROM data, 6% slow", machine(1.06, 20).block(romdata, program).burst, 0, {DecodedBurst::whole, standard(program)}},
        {"turbo", machine(1.0, 0).block(turbotiming, turbobytes).burst, 0, {DecodedBurst::whole, turbo(turbotiming, turbobytes)}},
        {"ROM pilot, bits twice as fast", machine(1.0, 0).block({2168, 3223, 667, 735, 427, 855}, program).burst, 0,
         {DecodedBurst::whole, turbo({2168, 3223, 667, 735, 427, 855}, program)}},
        {"broken off between bytes", machine(1.0, 0).block(romdata, program, 5 * 8).burst, 0, {DecodedBurst::broken, {}}},
        {"broken off in the pilot", machine(1.0, 0).block({2168, 1000, 2168, 2168, 2168, 2168}, {}).burst, 0,
         {DecodedBurst::broken, {}}},
        {"data shorter than its header said", machine(1.0, 0).block(romdata, {0xFF, 0x12, 0xED}).burst, 11,
         {DecodedBurst::broken, {}}},
        {"a click", machine(1.0, 0).block({500, 10, 300, 300, 300, 300}, {}).burst, 0, {DecodedBurst::noise, {}}},
    };
    for (const Case& c : cases) {
        const DecodedBurst got = decodeburst(c.burst, c.announced);
        EXPECT_TRUE(got.kind == c.expected.kind && got.block == c.expected.block)
            << c.name << ": " << describe(got) << " where " << describe(c.expected) << " was expected";
    }
}

// A signal that is no block is kept as it was: every edge within a sample of its time. Steady
// bits after a tone faster than any tape's pilot tone make no block either.
TEST(Decoder, OtherSignalsAreKeptAsDirectRecordings) {
    Signal noise = machine(1.0, 0);
    for (uint32_t i = 0; i < 400; ++i) noise.pulse(100 + (i * 7919) % 3000);
    Signal broken = machine(1.0, 0);
    for (uint32_t i = 0; i < 300; ++i) broken.pulse(2168);
    for (uint32_t i = 0; i < 300; ++i) broken.pulse(300 + (i * 7919) % 2000); // no steady bits
    Signal everyline = machine(1.0, 0); // a program that flips MIC at every line: no pilot tone
    everyline.block({224, 3000, 224, 224, 224, 448}, program);
    for (const MicBurst& burst : {noise.burst, broken.burst, everyline.burst}) {
        const DecodedBurst got = decodeburst(burst, 0);
        ASSERT_EQ(got.kind, DecodedBurst::whole) << describe(got);
        ASSERT_EQ(got.block.kind, SavedBlock::direct) << describe(got);
        const std::vector<uint64_t> edges = edgesof(got.block);
        ASSERT_EQ(edges.size(), burst.pulses.size());
        uint64_t time = 0;
        for (size_t i = 0; i < edges.size(); ++i) {
            time += burst.pulses[i];
            EXPECT_LT(edges[i] - time, directsample) << "edge " << i + 1;
        }
        EXPECT_EQ(got.block.bytes[0] >> 7, burst.firstlevel);
    }
}

// ---- In the running machine ----

class Recorder : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        recording = Recording{};
    }
    void TearDown() override {
        stoprecording();
        mic = MicRecorder{};
        autorecord = 0;
        ejecttape();
    }
    std::string file(const char* name) const { return (folder.path / name).string(); }

    TempDir folder;
};

// A saver of the test's own: `pulse` flips MIC, then waits 13 T-states a count in B; a pilot of
// 1024 pulses of count 71, syncs of 17, and each bit two pulses of count 24 (0) or 55 (1), then
// the level set back: about 1000, 300, 400 and 800 T-states, turbotiming's.
Bytes saver(uint8_t count) {
    return {
        0xF3,             // 8000 DI
        0x0E, 0x00,       // 8001 LD C,0          the level
        0x16, 0x04,       // 8003 LD D,4          pilot: 4 x 256 pulses
        0x1E, 0x00,       // 8005 LD E,0
        0x06, 0x47,       // 8007 LD B,71
        0xCD, 0x50, 0x80, // 8009 CALL pulse
        0x1D,             // 800C DEC E
        0x20, 0xF8,       // 800D JR NZ,8007
        0x15,             // 800F DEC D
        0x20, 0xF3,       // 8010 JR NZ,8005
        0x06, 0x11,       // 8012 LD B,17         syncs
        0xCD, 0x50, 0x80, // 8014 CALL pulse
        0x06, 0x11,       // 8017 LD B,17
        0xCD, 0x50, 0x80, // 8019 CALL pulse
        0x21, 0x00, 0x90, // 801C LD HL,9000
        0x1E, count,      // 801F LD E,count
        0x16, 0x08,       // 8021 LD D,8          a byte
        0xCB, 0x06,       // 8023 RLC (HL)        carry: the bit
        0x06, 0x18,       // 8025 LD B,24
        0x30, 0x02,       // 8027 JR NC,802B
        0x06, 0x37,       // 8029 LD B,55
        0x78,             // 802B LD A,B
        0xCD, 0x50, 0x80, // 802C CALL pulse
        0x47,             // 802F LD B,A
        0xCD, 0x50, 0x80, // 8030 CALL pulse
        0x15,             // 8033 DEC D
        0x20, 0xED,       // 8034 JR NZ,8023
        0x23,             // 8036 INC HL
        0x1D,             // 8037 DEC E
        0x20, 0xE7,       // 8038 JR NZ,8021
        0x06, 0x11,       // 803A LD B,17         the level set back
        0xCD, 0x50, 0x80, // 803C CALL pulse
        0x18, 0xFE,       // 803F JR 803F         done
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 8041
        0x08,             // 8050 pulse: EX AF,AF'    A kept
        0x79,             // 8051 LD A,C
        0xEE, 0x08,       // 8052 XOR 08
        0x4F,             // 8054 LD C,A
        0xD3, 0xFE,       // 8055 OUT (FE),A
        0x08,             // 8057 EX AF,AF'
        0x10, 0xFE,       // 8058 DJNZ 8058
        0xC9,             // 805A RET
    };
}
constexpr uint16_t saverend = 0x803F;

TEST_F(Recorder, OwnSaverWritesATzxThatItsOwnLoaderReads) {
    const Bytes data = {0x00, 0xFF, 0x5A, 0xA5, 0x01, 0x80, 0x3C, 0xC3};
    ASSERT_EQ(startrecording(file("own.tap")), "");
    poke(0x9000, data);
    poke(codeaddress, saver(uint8_t(data.size())));
    pc.w = codeaddress;
    bool sawsaving = false;
    for (int frame = 0; frame < 50 && pc.w != saverend; ++frame) {
        runframes(1);
        sawsaving = sawsaving || mic.saving;
    }
    ASSERT_EQ(pc.w, saverend) << "the saver did not finish";
    EXPECT_TRUE(sawsaving) << "the pilot tone is a save under way";
    runframes(1);
    EXPECT_FALSE(mic.saving) << "the pause after the block";
    ASSERT_EQ(recording.name, file("own.tzx")) << "the first block not a standard one makes a TZX";
    ASSERT_EQ(recording.blocks.size(), 1u);
    const SavedBlock& block = recording.blocks[0];
    EXPECT_EQ(block.kind, SavedBlock::turbo);
    EXPECT_EQ(block.bytes, data);
    EXPECT_EQ(block.pilots, 1024u);

    TapeRead read = readtzx(folder.read("own.tzx"));
    ASSERT_TRUE(read.tape) << read.refusal;
    startmachine(0);
    inserttape(std::move(*read.tape));
    autoplay = 1;
    poke(codeaddress, loader(uint8_t(data.size())));
    pc.w = codeaddress;
    for (int frame = 0; frame < 50 && pc.w != loaderend; ++frame) runframes(1);
    ASSERT_EQ(pc.w, loaderend) << "the loader did not finish";
    for (size_t i = 0; i < data.size(); ++i) EXPECT_TRUE(hexeq(readmem(uint16_t(loaded + i)), data[i])) << "byte " << i;
}

// ---- The recording file ----

DecodedBurst whole(SavedBlock block) { return {DecodedBurst::whole, std::move(block)}; }

TEST(RecordingNames, TheProgramNameMadeAFileName) {
    struct Case {
        const char* name;
        std::string stem;
    };
    const Case cases[] = {
        {"hello     ", "hello"}, {"a/b:c*?<> ", "a_b_c____"}, {"..        ", "_."},
        {"          ", "tape"},  {"caf\xE9\x7F     ", "caf__"},  {"  x       ", "  x"},
    };
    for (const Case& c : cases) {
        Bytes data = {0x00};
        data.insert(data.end(), c.name, c.name + 10);
        data.insert(data.end(), {1, 0, 0, 0, 0, 0});
        EXPECT_EQ(programfilename(standard(romblock(0x00, data))), c.stem) << c.name;
    }
    EXPECT_EQ(programfilename(standard(program)), "tape") << "no header";
    EXPECT_EQ(programfilename(turbo(turbotiming, header)), "tape") << "not at the ROM's timings";
}

TEST(RecordingNames, NeverAnExistingFile) {
    TempDir folder;
    const std::string stem = (folder.path / "hello").string();
    EXPECT_EQ(unusedfilename(stem, ".tap"), stem + ".tap");
    folder.write("hello.tap", 1, 0);
    folder.write("hello-2.tzx", 1, 0);
    EXPECT_EQ(unusedfilename(stem, ".tap"), stem + "-3.tap") << "neither a TAP nor a TZX file of the name";
    EXPECT_EQ(unusedfilename(stem, ".tzx"), stem + "-3.tzx");
}

TEST_F(Recorder, ATapGoesOnAsATzxAtTheFirstBlockThatIsNotStandard) {
    const Bytes before = {3, 0, 0xFF, 0x42, 0xBD};
    {
        std::ofstream out(file("mixed.tap"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(before.data()), long(before.size()));
    }
    ASSERT_EQ(startrecording(file("mixed.tap")), "");
    keepburst(whole(standard(header)), 0);
    keepburst({DecodedBurst::broken, {}}, cpuclock);
    keepburst(whole(standard(program)), 2 * int64_t(cpuclock));
    EXPECT_EQ(recording.name, file("mixed.tap"));
    keepburst(whole(turbo(turbotiming, program)), 60 * int64_t(cpuclock));
    EXPECT_EQ(recording.name, file("mixed.tzx"));

    const std::vector<SavedBlock> tap = tapblocks(folder.read("mixed.tap"));
    ASSERT_EQ(tap.size(), 3u) << "the TAP file as it was before the turbo block";
    EXPECT_EQ(tap[2].bytes, program);
    TapeRead read = readtzx(folder.read("mixed.tzx"));
    ASSERT_TRUE(read.tape) << read.refusal;
    std::vector<uint8_t> ids;
    for (const TapeBlock& block : read.tape->blocks) ids.push_back(block.id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0x10, 0x10, 0x10, 0x11}));
    Bytes expected = tzxsignature();
    for (SavedBlock block : {standard({0xFF, 0x42, 0xBD}), standard(header), standard(program),
                             turbo(turbotiming, program)}) {
        if (block.bytes == header) block.pause = 2000; // the wait before the next block
        if (block.bytes == program && block.kind == SavedBlock::standard) block.pause = 5000; // at most
        writetzx(expected, block);
    }
    EXPECT_EQ(folder.read("mixed.tzx"), expected);
}

TEST_F(Recorder, RefusesWhatIsNoTapeFile) {
    folder.write("damaged.tap", 10, 7);
    ASSERT_EQ(startrecording(file("kept.tzx")), "");
    EXPECT_NE(startrecording(file("sound.wav")), "");
    EXPECT_NE(startrecording(file("damaged.tap")), "");
    EXPECT_EQ(recording.name, file("kept.tzx")) << "the recording under way goes on";
}

// With auto-record, a save with no recording chosen starts one in the working folder, named
// after the program; a signal without a pilot tone (a program's sound) starts none.
TEST_F(Recorder, AutoRecordStartsAFileNamedAfterTheProgram) {
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    autorecord = 1;
    keepburst(whole(directblock()), 0);
    EXPECT_EQ(recording.name, "");
    keepburst(whole(standard(header)), 0);
    keepburst(whole(standard(program)), 0);
    EXPECT_EQ(recording.name, "hello.tap");
    stoprecording();
    keepburst(whole(standard(header)), 0);
    EXPECT_EQ(recording.name, "hello-2.tap");
    stoprecording();
    std::filesystem::current_path(working);
    EXPECT_EQ(tapblocks(folder.read("hello.tap")).size(), 2u);
    EXPECT_EQ(tapblocks(folder.read("hello-2.tap")).size(), 1u);
}

// ---- The ROM's SAVE, LOAD and VERIFY ----

uint16_t word(uint16_t address) { return uint16_t(readmem(address) | readmem(uint16_t(address + 1)) << 8); }
Bytes memory(uint16_t from, size_t count) {
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(readmem(uint16_t(from + i)));
    return bytes;
}

constexpr uint16_t prog = 0x5C53, vars = 0x5C4B, eline = 0x5C59, errnr = 0x5C3A;
constexpr uint8_t reportok = 0xFF; // ERR_NR holds the report's code less one

// Runs the machine until the blocks recorded number `count`, or a minute of emulated time.
void saveuntil(size_t count) {
    for (int frame = 0; frame < 50 * 600 && recording.blocks.size() < count; ++frame) runframes(1);
    runframes(100);
}

// A ROM header: type, ten characters of name, length and two parameters.
Bytes romheaderbytes(uint8_t type, const char* name, uint16_t length, uint16_t first, uint16_t second) {
    Bytes data = {type};
    for (int i = 0; i < 10; ++i) data.push_back(uint8_t(i < int(std::strlen(name)) ? name[i] : ' '));
    for (const uint16_t value : {length, first, second}) {
        data.push_back(uint8_t(value));
        data.push_back(uint8_t(value >> 8));
    }
    return romblock(0x00, data);
}

// Loads or verifies from the start of the tape and returns the report.
uint8_t fromtape(const std::string& line) {
    rewindtape();
    typeline(line);
    for (int frame = 0; frame < 50 * 600 && !deck.ended; ++frame) {
        runframes(1);
        if (!tapeon && readmem(errnr) != reportok && frame > 50 * 20) break; // a report before the end
    }
    runframes(100);
    return readmem(errnr);
}

TEST_F(Recorder, RomSaveLoadsAndVerifiesBackInBothModels) {
    for (const int model : {0, 1}) {
        SCOPED_TRACE(model ? "128K" : "48K");
        bootopense(model);
        const std::string name = file(model ? "rt128.tap" : "rt48.tap");
        ASSERT_EQ(startrecording(name), "");
        typeline("10 rem hello");
        typeline("20 print 6");
        const uint16_t start = word(prog);
        const auto length = uint16_t(word(eline) - start - 1);
        const auto programlength = uint16_t(word(vars) - start);
        const Bytes saved = memory(start, length);
        typeline("save \"hello\" line 10");
        press({KEY_ENTER}); // "press any key"
        saveuntil(2);
        typeline("save \"scr\" code 16384,6912");
        press({KEY_ENTER});
        saveuntil(4);
        const Bytes screen = memory(0x4000, 4096); // the top two thirds, which the save does not touch
        stoprecording();

        const std::vector<SavedBlock> blocks = tapblocks(folder.read(name.substr(name.rfind('/') + 1).c_str()));
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(blocks[0].bytes, romheaderbytes(0, "hello", length, 10, programlength));
        EXPECT_EQ(blocks[1].bytes, romblock(0xFF, saved));
        EXPECT_EQ(blocks[2].bytes, romheaderbytes(3, "scr", 6912, 16384, 32768));
        ASSERT_EQ(blocks[3].bytes.size(), 6914u);
        EXPECT_TRUE(Bytes(blocks[3].bytes.begin() + 1, blocks[3].bytes.begin() + 4097) == screen);

        bootopense(model);
        TapeRead read = readtap(folder.read(name.substr(name.rfind('/') + 1).c_str()));
        ASSERT_TRUE(read.tape) << read.refusal;
        inserttape(std::move(*read.tape));
        EXPECT_TRUE(hexeq(fromtape("load \"\""), reportok));
        EXPECT_EQ(memory(word(prog), length), saved) << "the program loaded";
        EXPECT_TRUE(hexeq(fromtape("verify \"\""), reportok));
        EXPECT_TRUE(hexeq(fromtape("load \"\" code 32768"), reportok));
        EXPECT_EQ(memory(0x8000, 6912), Bytes(blocks[3].bytes.begin() + 1, blocks[3].bytes.end() - 1));
        EXPECT_TRUE(hexeq(fromtape("verify \"\" code 32768"), reportok));
        poke(0x8000, {0x55}); // memory that differs from the tape fails to verify
        EXPECT_FALSE(hexeq(fromtape("verify \"\" code 32768"), reportok));
    }
}

} // namespace
