// ROM loading and its failures, reset, the register dump to the character and the RAM image.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine_fixture.h"
#include "tempdir.h"

using namespace testmachine;
namespace filesystem = std::filesystem;

namespace {

using Roms = Machine;

TEST_F(Roms, LoadromsReadsBothImagesWhole) {
    TempDir dir;
    dir.write("48.rom", 16384, 7);
    dir.write("128.rom", 32768, 13);
    {
        InTempDir inside(dir);
        loadroms();
    }
    // The factors 7 and 13 give the two files different contents, so a swap shows at once: byte 1
    // is 7 in one and 13 in the other.
    for (int i = 0; i < 16384; ++i) ASSERT_EQ(lorom[i], uint8_t(i * 7)) << "byte " << i;
    for (int i = 0; i < 32768; ++i) ASSERT_EQ(rom128[i], uint8_t(i * 13)) << "byte " << i;
}

struct BadRoms {
    const char* name;
    long size48, size128; // -1: the file is missing
    const char* message;  // what standard error must name
};

void PrintTo(const BadRoms& c, std::ostream* out) { *out << c.name; }

class RomsDeathTest : public Machine, public testing::WithParamInterface<BadRoms> {};

// Death by a signal does not count as a failure here: the program must exit by itself with a
// nonzero status.
bool failed(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

TEST_P(RomsDeathTest, MissingOrShortImageEndsTheProgramNamingFileAndSize) {
    const BadRoms& c = GetParam();
    TempDir dir;
    // Size 0 still creates an empty file; only -1 leaves it out.
    if (c.size48 >= 0) dir.write("48.rom", size_t(c.size48), 1);
    if (c.size128 >= 0) dir.write("128.rom", size_t(c.size128), 1);
    // The statement runs in a child process, so its change of directory does not reach the other
    // tests. If loadroms() returns, the child exits with 0, which failed() rejects. The message is
    // a regular expression searched for in the child's standard error.
    EXPECT_EXIT(
        {
            filesystem::current_path(dir.path);
            loadroms();
            std::_Exit(0);
        },
        failed, c.message);
}

// The 128.rom cases supply a full 48.rom, so that only the second image can be at fault. With both
// missing, the 48.rom message is required.
INSTANTIATE_TEST_SUITE_P(
    Files, RomsDeathTest,
    testing::Values(BadRoms{"missing48", -1, 32768, "\"48\\.rom\".*16384"},
                    BadRoms{"short48", 16383, 32768, "\"48\\.rom\".*16384"},
                    BadRoms{"empty48", 0, 32768, "\"48\\.rom\".*16384"},
                    BadRoms{"missing128", 16384, -1, "\"128\\.rom\".*32768"},
                    BadRoms{"short128", 16384, 16384, "\"128\\.rom\".*32768"},
                    BadRoms{"missingboth", -1, -1, "\"48\\.rom\".*16384"}),
    byname());

TEST_F(Machine, ResetClearsPcTheFlipFlopsAndRamOnly) {
    startmachine(1);
    memmapwrite(0x1B);
    // Steps of 0x2222 give all thirteen pairs different values, so a mixed-up pair shows. PC, the
    // eighth, wraps round to 0x0245, which is not already zero.
    uint16_t v = 0x1357;
    for (RegPair* r : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl}) {
        r->w = v;
        v = uint16_t(v + 0x2222);
    }
    iff1 = 3;
    iff2 = 1;
    im = 2;
    intreq = 1;
    cycles = -7;
    ins = 123456;
    std::memset(ram, 0xAB, 0x20000);
    lorom[5] = 0x11;
    rom128[5] = 0x22;
    const uint8_t* const reads[4] = {readarray[0], readarray[1], readarray[2], readarray[3]};
    const uint8_t* const writes[4] = {writearray[0], writearray[1], writearray[2], writearray[3]};
    // Taken after the setup and before the reset: whatever it records must survive, except the
    // fields zeroed below.
    Registers expected = Registers::now();
    expected.pairs[7] = 0;
    expected.iff1 = expected.iff2 = 0;

    resetz80();

    EXPECT_EQ(Registers::now(), expected);
    EXPECT_EQ(cycles, -7);
    EXPECT_EQ(ins, 123456u);
    EXPECT_TRUE(hexeq(mmv, 0x1B));
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(readarray[slot], reads[slot]) << "slot " << slot;
        EXPECT_EQ(writearray[slot], writes[slot]) << "slot " << slot;
    }
    // All 128K must be cleared, including banks that are not paged in.
    EXPECT_TRUE(std::all_of(ram, ram + 0x20000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(lorom[5], 0x11);
    EXPECT_EQ(rom128[5], 0x22);
}

struct Dump {
    uint8_t f;
    int iff1, iff2;
    const char* third; // the third line
};

TEST_F(Machine, DumpregsPrintsThreeLinesToTheCharacter) {
    // Each flag letter has a fixed column, blank when clear. 0x41 is Z (0x40) plus C (0x01); 0x96
    // is S, H, V and N. 0x28 sets only bits 5 and 3, which have no letter, so all six columns stay
    // blank. The flip-flops print as numbers, hence IFF1=3.
    const Dump cases[] = {
        {0xFF, 1, 0, "NZHVSC   PC =8000 SP =FFFE 123456 ins IFF1=1 IFF2=0\n"},
        {0x41, 3, 1, " Z   C   PC =8000 SP =FFFE 123456 ins IFF1=3 IFF2=1\n"},
        {0x28, 0, 0, "         PC =8000 SP =FFFE 123456 ins IFF1=0 IFF2=0\n"},
        {0x96, 2, 1, "N HVS    PC =8000 SP =FFFE 123456 ins IFF1=2 IFF2=1\n"},
    };
    for (const Dump& c : cases) {
        af.w = uint16_t(0x0A00 | c.f);
        bc.w = 0x3456;
        de.w = 0x789A;
        hl.w = 0xBCDE;
        ix.w = 0xF012;
        iy.w = 0x0003;
        saf.w = 0x0011;
        sbc.w = 0x2233;
        sde.w = 0x4455;
        shl.w = 0xAA77;
        ir.w = 0x3F80;
        pc.w = 0x8000;
        sp.w = 0xFFFE;
        ins = 123456;
        iff1 = c.iff1;
        iff2 = c.iff2;
        testing::internal::CaptureStdout();
        dumpregs();
        const std::string out = testing::internal::GetCapturedStdout();
        char first[64];
        std::snprintf(first, sizeof first, "AF =0A%02X BC =3456 DE =789A HL =BCDE IX=F012 IY=0003\n",
                      c.f);
        EXPECT_EQ(out, std::string(first) + "AF'=0011 BC'=2233 DE'=4455 HL'=AA77 IR=3F80\n" + c.third);
    }
}

TEST_F(Machine, DumpramWritesTheFirst64KIn48KAndAll128KIn128K) {
    // The product alone repeats every 256 bytes. Adding i >> 16 makes the upper 64K differ, so
    // that writing the lower half twice would fail: byte 0 is 0, byte 0x10000 is 1.
    for (int i = 0; i < 0x20000; ++i) ram[i] = uint8_t(i * 31 + (i >> 16));
    for (const int model : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        spec128 = model;
        TempDir dir;
        {
            InTempDir inside(dir);
            dumpram();
        }
        const std::vector<uint8_t> image = dir.read("ram.dmp");
        const size_t size = model ? 131072 : 65536;
        // Must stop the test on a wrong size, since std::equal reads as many bytes from ram as the
        // image holds.
        ASSERT_EQ(image.size(), size);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), ram));
    }
}

TEST_F(Machine, DumpramThatCannotCreateTheFileSaysSo) {
    TempDir dir;
    // A directory already holding the name makes creating the file fail. dumpram() must then
    // return, not end the program, and leave the directory in place.
    filesystem::create_directory(dir.path / "ram.dmp");
    testing::internal::CaptureStderr();
    {
        InTempDir inside(dir);
        dumpram();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ram.dmp"), std::string::npos) << err;
    EXPECT_TRUE(filesystem::is_directory(dir.path / "ram.dmp"));
}

} // namespace
