// SNA and Z80 snapshots: fixtures built here in every form the loaders take, checked field by
// field; the run-length code; refusals that must leave the machine alone; save and load round
// trips; and the real snapshots of the shared test data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "filesizelimit.h"
#include "machine_fixture.h"
#include "tempdir.h"
#include "testdata.h"
#include "snapshot/snapshotformat.h"
#include "snapshot/snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& file, size_t at, uint16_t value) {
    file[at] = uint8_t(value);
    file[at + 1] = uint8_t(value >> 8);
}

void append(Bytes& file, const Bytes& more) { file.insert(file.end(), more.begin(), more.end()); }

// A 16 KB page that tells where it came from by its tag and holds what the run-length code
// must get right: a long run, lone EDs, a pair of EDs, a lone ED before a run, ED last.
Bytes page(uint8_t tag) {
    Bytes bytes(slotsize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 13 + tag);
    std::fill_n(bytes.begin() + 100, 300, tag);
    bytes[500] = 0xED;
    bytes[501] = 0x41;
    bytes[600] = bytes[601] = 0xED;
    bytes[700] = 0xED;
    std::fill_n(bytes.begin() + 701, 6, 0x22);
    bytes[slotsize - 1] = 0xED;
    return bytes;
}

Bytes pages(std::initializer_list<uint8_t> tags) {
    Bytes bytes;
    for (const uint8_t tag : tags) append(bytes, page(tag));
    return bytes;
}

// A plain encoder of the run-length code, independent of the one under test: every run of
// five or more, and every ED, as ED ED n b; everything else as itself.
Bytes testpack(const Bytes& area) {
    Bytes data;
    for (size_t i = 0; i < area.size();) {
        size_t run = 1;
        while (run < 255 && i + run < area.size() && area[i + run] == area[i]) ++run;
        if (run >= 5 || area[i] == 0xED)
            data.insert(data.end(), {0xED, 0xED, uint8_t(run), area[i]});
        else
            data.insert(data.end(), run, area[i]);
        i += run;
    }
    return data;
}

Bytes slice(const uint8_t* from, size_t size) { return Bytes(from, from + size); }
Bytes bank(int n) { return slice(ram + n * slotsize, slotsize); }

struct Expect {
    const char* name;
    RegPair* reg;
    uint16_t value;
};

void expectregisters(std::initializer_list<Expect> expected) {
    for (const Expect& e : expected) EXPECT_EQ(e.reg->w, e.value) << e.name;
}

// ---- SNA fixtures ----

// The 27-byte header: every pair a different value, interrupts on, IM 1, border 7.
Bytes snaheader(uint16_t stack) {
    Bytes file(27);
    file[0] = 0x3F;                                     // I
    put16(file, 1, 0x1111);                             // HL'
    put16(file, 3, 0x2222);                             // DE'
    put16(file, 5, 0x3333);                             // BC'
    put16(file, 7, 0x4444);                             // AF'
    put16(file, 9, 0x5555);                             // HL
    put16(file, 11, 0x6666);                            // DE
    put16(file, 13, 0x7777);                            // BC
    put16(file, 15, 0x8888);                            // IY
    put16(file, 17, 0x9999);                            // IX
    file[19] = 0x04;                                    // interrupts enabled
    file[20] = 0xAB;                                    // R
    put16(file, 21, 0xAABB);                            // AF
    put16(file, 23, stack);                             // SP
    file[25] = 1;                                       // IM
    file[26] = 7;                                       // border
    return file;
}

void expectsnaregisters() {
    expectregisters({{"IR", &ir, 0x3FAB}, {"HL'", &shl, 0x1111}, {"DE'", &sde, 0x2222},
                     {"BC'", &sbc, 0x3333}, {"AF'", &saf, 0x4444}, {"HL", &hl, 0x5555},
                     {"DE", &de, 0x6666}, {"BC", &bc, 0x7777}, {"IY", &iy, 0x8888},
                     {"IX", &ix, 0x9999}, {"AF", &af, 0xAABB}});
    EXPECT_EQ(iff1, 1);
    EXPECT_EQ(iff2, 1);
    EXPECT_EQ(im, 1);
}

// A 48K SNA whose image holds pages 0x50, 0x60, 0x70 and whose stack at 0x8000 holds 0x1234.
constexpr uint16_t snastack = 0x8000;
Bytes sna48() {
    Bytes file = snaheader(snastack);
    Bytes image = pages({0x50, 0x60, 0x70});
    put16(image, snastack - 0x4000, 0x1234);
    append(file, image);
    return file;
}

// A 128K SNA with bank `paged` at 0xC000: the 48K part is banks 5, 2 and the paged one, then
// the others in ascending order; bank n holds page(0x10 * n).
Bytes sna128(uint8_t paging) {
    const int paged = paging & 7;
    Bytes file = snaheader(0x6000);
    for (const int n : {5, 2, paged}) append(file, page(uint8_t(0x10 * n)));
    file.insert(file.end(), {0x21, 0x43, paging, 0});
    for (int n = 0; n < 8; ++n)
        if (n != 5 && n != 2 && n != paged) append(file, page(uint8_t(0x10 * n)));
    return file;
}

// ---- Z80 fixtures ----

// The 30-byte main header with every register a different value, R = 0x85 (bit 7 in byte 12),
// IFF1 on, IFF2 off, IM 2.
Bytes z80header(uint16_t pcfield, uint8_t flags) {
    Bytes file(30);
    file[0] = 0x12;                                     // A
    file[1] = 0x34;                                     // F
    put16(file, 2, 0x5678);                             // BC
    put16(file, 4, 0x9ABC);                             // HL
    put16(file, 6, pcfield);
    put16(file, 8, 0xDEF0);                             // SP
    file[10] = 0x3F;                                    // I
    file[11] = 0x05;                                    // R, bits 0-6
    file[12] = flags;
    put16(file, 13, 0x1357);                            // DE
    put16(file, 15, 0x2468);                            // BC'
    put16(file, 17, 0x369C);                            // DE'
    put16(file, 19, 0x48AD);                            // HL'
    file[21] = 0x5B;                                    // A'
    file[22] = 0x6C;                                    // F'
    put16(file, 23, 0x7E8F);                            // IY
    put16(file, 25, 0x8091);                            // IX
    file[27] = 1;
    file[28] = 0;
    file[29] = 2;
    return file;
}

void expectz80registers(uint16_t expectedpc) {
    expectregisters({{"AF", &af, 0x1234}, {"BC", &bc, 0x5678}, {"HL", &hl, 0x9ABC},
                     {"PC", &pc, expectedpc}, {"SP", &sp, 0xDEF0}, {"IR", &ir, 0x3F85},
                     {"DE", &de, 0x1357}, {"BC'", &sbc, 0x2468}, {"DE'", &sde, 0x369C},
                     {"HL'", &shl, 0x48AD}, {"AF'", &saf, 0x5B6C}, {"IY", &iy, 0x7E8F},
                     {"IX", &ix, 0x8091}});
    EXPECT_EQ(iff1, 1);
    EXPECT_EQ(iff2, 0);
    EXPECT_EQ(im, 2);
}

Bytes z80version1(const Bytes& image, bool packed) {
    Bytes file = z80header(0x6543, packed ? 0x21 : 0x01);
    if (!packed) {
        append(file, image);
        return file;
    }
    append(file, testpack(image));
    file.insert(file.end(), {0x00, 0xED, 0xED, 0x00});
    return file;
}

// A later-version file: additional header of `length` bytes with pc 0x6543, hardware and
// paging, then blocks; a block is written raw (length 0xFFFF) when `raw` says so.
struct Block {
    int page;
    uint8_t tag;
    bool raw;
};
Bytes z80later(uint16_t length, uint8_t hardware, uint8_t paging, std::initializer_list<Block> blocks) {
    Bytes file = z80header(0, 0x01);
    Bytes extra(2 + length);
    put16(extra, 0, length);
    put16(extra, 2, 0x6543);
    extra[4] = hardware;
    extra[5] = paging;
    append(file, extra);
    for (const Block& block : blocks) {
        const Bytes data = block.raw ? page(block.tag) : testpack(page(block.tag));
        Bytes header(3);
        put16(header, 0, block.raw ? 0xFFFF : uint16_t(data.size()));
        header[2] = uint8_t(block.page);
        append(file, header);
        append(file, data);
    }
    return file;
}

// The 128K banks 0 to 7 as pages 3 to 10, bank n tagged 0x10 * n, raw and packed in turn.
Bytes z80later128(uint16_t length, uint8_t hardware, uint8_t paging) {
    Bytes file = z80later(length, hardware, paging, {});
    for (int n = 0; n < 8; ++n) {
        const Bytes one = z80later(length, hardware, paging, {{n + 3, uint8_t(0x10 * n), n % 2 == 0}});
        file.insert(file.end(), one.begin() + ptrdiff_t(32 + length), one.end());
    }
    return file;
}

// ---- Running the loaders ----

struct Tables {
    std::array<uint8_t*, 4> read, write;
    static Tables now() {
        return {{readarray[0], readarray[1], readarray[2], readarray[3]},
                {writearray[0], writearray[1], writearray[2], writearray[3]}};
    }
    bool operator==(const Tables&) const = default;
};

// Writes bytes to a file of the test program's own temporary folder, removed when it ends, and
// gives its path.
std::string writefile(const std::string& name, const Bytes& bytes) {
    static const TempDir dir;
    const auto path = dir.path / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// Loads bytes through the whole file path, as the menu does, and returns what it printed.
std::string load(const std::string& name, const Bytes& bytes, SnapshotStatus expected = SnapshotStatus::done) {
    const std::string path = writefile(name, bytes);
    testing::internal::CaptureStdout();
    const SnapshotResult result = loadsnapshot(path.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.status, expected) << name << ": " << result.reason;
    return printed;
}

// Fills the machine with a state no fixture has, so every loaded field shows.
void scramble() {
    for (int n = 0; n < 8; ++n) std::fill_n(ram + n * slotsize, slotsize, uint8_t(0xC0 + n));
    for (RegPair* r : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl}) r->w = 0xEEEE;
    iff1 = iff2 = 0;
    im = 0;
}

class Snapshot : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        scramble();
    }
    void use128(uint8_t paging = 0) {
        testmachine::startmachine(1);
        scramble();
        memmapwrite(paging);
    }
};

// ---- The run-length code ----

struct UnpackCase {
    const char* what;
    Bytes data;
    size_t areasize;
    bool endmark;
    bool ok;
    Bytes area; // the area afterwards; it starts as 0xAA bytes
};

TEST(RunLength, DecodesRunsLiteralsAndEnds) {
    const UnpackCase cases[] = {
        {"a run", {0xED, 0xED, 0x05, 0x41}, 5, false, true, {0x41, 0x41, 0x41, 0x41, 0x41}},
        {"a lone ED", {0xED, 0x41}, 2, false, true, {0xED, 0x41}},
        {"a run of EDs", {0xED, 0xED, 0x03, 0xED}, 3, false, true, {0xED, 0xED, 0xED}},
        {"an empty run in a block", {0xED, 0xED, 0x00, 0x07, 0x01, 0x02}, 2, false, true, {0x01, 0x02}},
        {"the end mark of an image", {0x00, 0xED, 0xED, 0x00, 0x55}, 4, true, true, {0x00, 0xAA, 0xAA, 0xAA}},
        {"a run past the end is cut", {0x01, 0xED, 0xED, 0x09, 0x41}, 4, false, true, {0x01, 0x41, 0x41, 0x41}},
        {"ED in the last byte is literal", {0x01, 0xED, 0xED, 0x05, 0x41}, 2, false, true, {0x01, 0xED}},
        {"data ends early", {0x01, 0x02}, 3, false, false, {0x01, 0x02, 0xAA}},
        {"a run cut off", {0xED, 0xED, 0x05}, 5, false, false, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {"an image without its end", {0x01, 0x02}, 3, true, false, {0x01, 0x02, 0xAA}},
    };
    for (const UnpackCase& c : cases) {
        // Guard bytes on both sides show any write outside the area.
        Bytes buffer(c.areasize + 2, 0xAA);
        const bool ok = unpack(c.data, std::span<uint8_t>(buffer).subspan(1, c.areasize), c.endmark);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end() - 1), c.area) << c.what;
        EXPECT_EQ(buffer.front(), 0xAA) << c.what;
        EXPECT_EQ(buffer.back(), 0xAA) << c.what;
    }
}

TEST(RunLength, PackedAreasUnpackToThemselves) {
    Bytes zeros(slotsize, 0);
    Bytes edrun(slotsize, 0xED);
    Bytes edpairs(slotsize);
    for (size_t i = 0; i < edpairs.size(); ++i) edpairs[i] = (i % 3 == 2) ? 0x00 : 0xED;
    Bytes loneedbeforerun(slotsize, 0x33);
    loneedbeforerun[10] = 0xED;
    for (const Bytes& area : {page(0x12), page(0xED), zeros, edrun, edpairs, loneedbeforerun}) {
        const Bytes data = pack(area);
        Bytes back(area.size(), 0xAA);
        EXPECT_TRUE(unpack(data, back, false));
        EXPECT_EQ(back, area);
    }
    EXPECT_LT(pack(zeros).size(), 300u);
}

// ---- SNA ----

TEST_F(Snapshot, Sna48InThe48kModel) {
    const Tables tables = Tables::now();
    load("game.sna", sna48());
    expectsnaregisters();
    EXPECT_EQ(pc.w, 0x1234);
    EXPECT_EQ(sp.w, snastack + 2);
    Bytes image = pages({0x50, 0x60, 0x70});
    image[snastack - 0x4000] = image[snastack - 0x4000 + 1] = 0; // the popped pc is cleared
    EXPECT_EQ(slice(ram + 0x4000, 0xC000), image);
    EXPECT_EQ(spec128, 0);
    EXPECT_EQ(Tables::now(), tables);
}

TEST_F(Snapshot, Sna48InThe128kModelUsesBanks520BehindRom1) {
    use128(0x07);
    load("game.sna", sna48());
    expectsnaregisters();
    EXPECT_EQ(pc.w, 0x1234);
    EXPECT_EQ(spec128, 1);
    EXPECT_EQ(mmv, 0);
    EXPECT_EQ(readarray[0], rom128 + slotsize);
    EXPECT_EQ(readarray[1], ram + 5 * slotsize);
    EXPECT_EQ(readarray[2], ram + 2 * slotsize);
    EXPECT_EQ(readarray[3], ram + 0 * slotsize);
    EXPECT_EQ(bank(5), page(0x50));
    Bytes second = page(0x60);
    second[0] = second[1] = 0; // the popped pc, at 0x8000
    EXPECT_EQ(bank(2), second);
    EXPECT_EQ(bank(0), page(0x70));
    for (const int n : {1, 3, 4, 6, 7}) EXPECT_EQ(bank(n), Bytes(slotsize, uint8_t(0xC0 + n))) << n;
}

TEST_F(Snapshot, SnaInterruptByteCountsBit2Only) {
    for (const auto& [byte, enabled] : {std::pair{0x04, 1}, {0xFB, 0}, {0xFF, 1}, {0x00, 0}}) {
        Bytes file = sna48();
        file[19] = uint8_t(byte);
        load("game.sna", file);
        EXPECT_EQ(iff1, enabled) << byte;
        EXPECT_EQ(iff2, enabled) << byte;
    }
}

TEST_F(Snapshot, SnaModeByteIsTheMode) {
    for (const uint8_t mode : {0, 1, 2}) {
        Bytes file = sna48();
        file[25] = mode;
        load("game.sna", file);
        EXPECT_EQ(im, mode);
    }
}

TEST_F(Snapshot, SnaStackAtFFFFTakesTheHighByteFromRom) {
    lorom[0] = 0xF3;
    Bytes file = snaheader(0xFFFF);
    append(file, pages({0x50, 0x60, 0x70}));
    file.back() = 0x21; // 0xFFFF
    load("game.sna", file);
    EXPECT_EQ(pc.w, 0xF321);
    EXPECT_EQ(sp.w, 0x0001);
    EXPECT_EQ(ram[0xFFFF], 0);
    EXPECT_EQ(ram[0x0000], 0); // the write entry of slot 0
    EXPECT_EQ(lorom[0], 0xF3);
}

// In the 128K model the image's 0xC000 is bank 0, which must not take the zero written to 0x0000.
TEST_F(Snapshot, SnaStackAtFFFFInThe128kModelWritesNothingThroughTheRomSlot) {
    use128();
    rom128[slotsize] = 0xF3; // ROM 1, which the 48K image runs behind
    Bytes file = snaheader(0xFFFF);
    append(file, pages({0x50, 0x60, 0x70}));
    file.back() = 0x21;
    load("game.sna", file);
    EXPECT_EQ(pc.w, 0xF321);
    EXPECT_EQ(sp.w, 0x0001);
    Bytes top = page(0x70);
    top.back() = 0; // 0xFFFF, the low byte of pc
    EXPECT_EQ(bank(0), top);
    EXPECT_EQ(rom128[slotsize], 0xF3);
}

TEST_F(Snapshot, Sna128LoadsAsA128kMachineWithEveryBank) {
    // Bank 3 paged in: five more banks; bank 5 paged in: it comes twice, six more banks.
    for (const uint8_t paging : {0x13, 0x0D}) {
        testmachine::startmachine(0);
        scramble();
        const Bytes file = sna128(paging);
        ASSERT_EQ(file.size(), (paging & 7) == 5 ? 147487u : 131103u);
        load("game.sna", file);
        expectsnaregisters();
        EXPECT_EQ(pc.w, 0x4321);
        EXPECT_EQ(sp.w, 0x6000); // nothing popped
        EXPECT_EQ(spec128, 1);
        EXPECT_EQ(mmv, paging);
        EXPECT_EQ(readarray[0], rom128 + ((paging & 0x10) ? slotsize : 0));
        EXPECT_EQ(readarray[1], ram + ((paging & 0x08) ? 7 : 5) * slotsize);
        EXPECT_EQ(readarray[2], ram + 2 * slotsize);
        EXPECT_EQ(readarray[3], ram + (paging & 7) * slotsize);
        for (int n = 0; n < 8; ++n) EXPECT_EQ(bank(n), page(uint8_t(0x10 * n))) << int(paging) << " bank " << n;
    }
}

// ---- Z80 version 1 ----

// Version 1 holds a 48K machine: in either model it gives the 48K model, its map and the flat
// image, and leaves the rest of ram and mmv as they were.
TEST_F(Snapshot, Z80Version1RawAndPackedGiveThe48kMachineInEitherModel) {
    const Bytes image = pages({0x50, 0x60, 0x70});
    for (const int model : {0, 1}) {
        for (const bool packed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "model " << model << (packed ? ", packed" : ", raw"));
            testmachine::startmachine(model);
            scramble();
            memmapwrite(0x03);
            const MachineState before = capturestate();
            const std::string printed = load("game.z80", z80version1(image, packed));
            expectz80registers(0x6543);
            EXPECT_EQ(spec128, 0);
            EXPECT_EQ(readarray[0], lorom);
            for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(readarray[slot], ram + slot * slotsize);
            EXPECT_EQ(slice(ram + 0x4000, 0xC000), image);
            EXPECT_EQ(slice(ram, 0x4000), Bytes(before.ram.begin(), before.ram.begin() + 0x4000));
            EXPECT_EQ(slice(ram + 0x10000, 0x10000), Bytes(before.ram.begin() + 0x10000, before.ram.end()));
            EXPECT_EQ(mmv, before.mmv);
            // Only the packed form is followed by the register lines.
            EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
                      packed ? "extended 0 compressed 1\n" : "extended 0 compressed 0\n");
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), packed ? 4 : 1);
        }
    }
}

TEST_F(Snapshot, Z80Version1EndMarkLeavesTheRestOfTheArea) {
    Bytes file = z80header(0x6543, 0x20);
    file.insert(file.end(), {0x11, 0x00, 0xED, 0xED, 0x00});
    load("game.z80", file);
    EXPECT_EQ(ram[0x4000], 0x11);
    EXPECT_EQ(ram[0x4001], 0x00);
    EXPECT_EQ(ram[0x4002], 0xC1);
}

TEST_F(Snapshot, Z80FlagsByteFFMeansRawWithRBit7) {
    Bytes file = z80version1(pages({1, 2, 3}), false);
    file[12] = 0xFF;
    load("game.z80", file);
    EXPECT_EQ(ir.w, 0x3F85);
    EXPECT_EQ(slice(ram + 0x4000, 0xC000), pages({1, 2, 3}));
}

// Byte 29 holds the mode in bits 0 and 1; mode 3 is refused with the damaged files below.
TEST_F(Snapshot, Z80ModeBitsAloneGiveTheMode) {
    for (const auto& [byte, mode] : {std::pair{0x00, 0}, {0x05, 1}, {0xFE, 2}}) {
        Bytes file = z80version1(pages({1, 2, 3}), false);
        file[29] = uint8_t(byte);
        load("game.z80", file);
        EXPECT_EQ(im, mode) << byte;
    }
    Bytes file = z80version1(pages({1, 2, 3}), false);
    file[29] = 0x07;
    EXPECT_EQ(openz80(file, capturestate()).refusal, "Interrupt mode 3: the processor has modes 0, 1 and 2");
}

// ---- Z80 later versions ----

TEST_F(Snapshot, Z80Later48kPlacesPagesByNumber) {
    use128(0x07);
    const std::string printed =
        load("game.z80", z80later(54, 0, 0x07, {{8, 0x80, true}, {4, 0x40, false}, {5, 0x50, false}}));
    expectz80registers(0x6543);
    EXPECT_EQ(spec128, 0);
    EXPECT_EQ(readarray[0], lorom);
    for (int slot = 1; slot < 4; ++slot) EXPECT_EQ(readarray[slot], ram + slot * slotsize);
    EXPECT_EQ(slice(ram + 0x4000, 0xC000), pages({0x80, 0x40, 0x50}));
    EXPECT_EQ(mmv, 0x07); // not read in the 48K model
    const size_t packed4 = testpack(page(0x40)).size(), packed5 = testpack(page(0x50)).size();
    const std::string lines = "Mode 0 0\nextended 1 compressed 0\nlength 65535 page 8\nlength " +
                              std::to_string(packed4) + " page 4\nlength " + std::to_string(packed5) +
                              " page 5\n";
    EXPECT_EQ(printed.substr(0, lines.size()), lines);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 8);
}

TEST_F(Snapshot, Z80LaterPageOutsideTheMapLandsAt4000) {
    load("game.z80", z80later(23, 0, 0, {{0, 0x11, true}, {4, 0x40, true}, {5, 0x50, true}}));
    EXPECT_EQ(slice(ram + 0x4000, 0xC000), pages({0x11, 0x40, 0x50}));
}

TEST_F(Snapshot, Z80Later128kFillsEveryBankAndPagesFromByte35) {
    const std::string printed = load("game.z80", z80later128(54, 4, 0x1B));
    expectz80registers(0x6543);
    EXPECT_EQ(spec128, 1);
    EXPECT_EQ(mmv, 0x1B);
    EXPECT_EQ(readarray[3], ram + 3 * slotsize);
    EXPECT_EQ(readarray[1], ram + 7 * slotsize);
    EXPECT_EQ(readarray[0], rom128 + slotsize);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(bank(n), page(uint8_t(0x10 * n))) << n;
    const std::string first = "Mode 4 1\nmmv 1B\nextended 1 compressed 0\nlength 65535 page 3\npage 3 mem 00000\n";
    EXPECT_EQ(printed.substr(0, first.size()), first);
    EXPECT_NE(printed.find("length 65535 page 9\npage 9 mem 18000\n"), std::string::npos);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2 + 1 + 16 + 3);
}

TEST_F(Snapshot, Z80HardwareByteChoosesTheModelByHeaderLength) {
    struct Case {
        uint16_t length;
        uint8_t hardware;
        int model;
    };
    for (const Case& c : {Case{23, 3, 1}, Case{23, 2, 0}, Case{54, 3, 0}, Case{54, 4, 1}, Case{55, 4, 1}}) {
        testmachine::startmachine(1 - c.model);
        const Bytes file = c.model ? z80later128(c.length, c.hardware, 0)
                                   : z80later(c.length, c.hardware, 0, {{8, 1, true}, {4, 2, true}, {5, 3, true}});
        load("game.z80", file);
        EXPECT_EQ(spec128, c.model) << c.length << " " << int(c.hardware);
    }
}

// ---- Choosing the loader ----

TEST_F(Snapshot, LoaderFollowsTheLastExtensionOrTheContent) {
    const Bytes sna = sna48();
    const Bytes z80 = z80later(54, 0, 0, {{8, 1, true}, {4, 2, true}, {5, 3, true}});
    struct Case {
        const char* path;
        const Bytes& file;
        const Bytes& loader;
    };
    for (const Case& c : {Case{"GAME.Z80", z80, z80}, Case{"game.z80", z80, z80}, Case{"Game.Sna", sna, sna},
                          Case{"my.zx/game.sna", sna, sna}, Case{"dir.sna/game", z80, z80},
                          Case{"game", sna, sna}, Case{"game.bin", z80, z80}}) {
        const MachineState current = capturestate();
        const SnapshotRead chosen = opensnapshot(c.path, c.file, current);
        const SnapshotRead expected = &c.loader == &sna ? opensna(c.file, current) : openz80(c.file, current);
        ASSERT_TRUE(chosen.state) << c.path << ": " << chosen.refusal;
        EXPECT_EQ(*chosen.state, *expected.state) << c.path;
    }
}

// ---- Refusals ----

TEST_F(Snapshot, DamagedFilesAreRefusedAndChangeNothing) {
    Bytes sna48short = sna48();
    sna48short.pop_back();
    Bytes sna128wrongbank = sna128(0x03);
    sna128wrongbank[49181] = 0x05; // now it should hold six more banks
    const Bytes version1 = z80version1(pages({1, 2, 3}), false);
    Bytes version1packed = z80version1(pages({1, 2, 3}), true);
    version1packed.resize(version1packed.size() - 4 - 100); // no end mark, image not full
    const Bytes later = z80later(54, 0, 0, {{8, 1, false}, {4, 2, false}, {5, 3, true}});
    Bytes lengthpastend = later;
    put16(lengthpastend, 32 + 54, 0xFFFE);
    Bytes packedtooshort = z80later(54, 0, 0, {{8, 1, false}, {4, 2, true}, {5, 3, true}});
    put16(packedtooshort, 32 + 54, uint16_t(testpack(page(1)).size() - 50));
    Bytes headerlength = later;
    put16(headerlength, 30, 2);
    const Bytes only3of8 = z80later(54, 4, 0, {{3, 1, true}, {4, 2, true}, {5, 3, true}});
    auto withbyte = [](Bytes file, size_t offset, uint8_t value) {
        file[offset] = value;
        return file;
    };
    struct Case {
        const char* what;
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"48K SNA one byte short", "game.sna", sna48short},
        {"SNA of no known size", "game.sna", Bytes(60000, 0)},
        {"128K SNA whose size does not fit its paged bank", "game.sna", sna128wrongbank},
        {"Z80 shorter than its header", "game.z80", Bytes(20, 1)},
        {"raw version 1 image cut short", "game.z80", Bytes(version1.begin(), version1.end() - 1)},
        {"packed version 1 image cut short", "game.z80", version1packed},
        {"additional header cut short", "game.z80", Bytes(later.begin(), later.begin() + 50)},
        {"additional header length damaged", "game.z80", headerlength},
        {"block header cut short", "game.z80", Bytes(later.begin(), later.end() - 16384 - 2)},
        {"raw block cut short", "game.z80", Bytes(later.begin(), later.end() - 1)},
        {"block length past the end", "game.z80", lengthpastend},
        {"packed block that does not fill its page", "game.z80", packedtooshort},
        {"128K file with 3 of its 8 blocks", "game.z80", only3of8},
        {"48K SNA in interrupt mode 3", "game.sna", withbyte(sna48(), 25, 3)},
        {"48K SNA in interrupt mode 255", "game.sna", withbyte(sna48(), 25, 0xFF)},
        {"128K SNA in interrupt mode 3", "game.sna", withbyte(sna128(0x03), 25, 3)},
        {"Z80 version 1 in interrupt mode 3", "game.z80", withbyte(version1, 29, 0x03)},
        {"Z80 later version in interrupt mode 3", "game.z80", withbyte(later, 29, 0xFF)},
        {"neither format", "game.bin", Bytes(1000, 0)},
        {"no extension, neither format", "game", Bytes(49180, 0)},
    };
    for (const int model : {0, 1}) {
        testmachine::startmachine(model);
        scramble();
        memmapwrite(0x1C);
        for (const Case& c : cases) {
            const MachineState before = capturestate();
            const Tables tables = Tables::now();
            const std::string printed = load(c.name, c.file, SnapshotStatus::refused);
            EXPECT_EQ(printed, "") << c.what;
            EXPECT_TRUE(capturestate() == before) << c.what << " in model " << model;
            EXPECT_EQ(Tables::now(), tables) << c.what;
            EXPECT_EQ(mmv, before.mmv) << c.what;
        }
    }
}

TEST_F(Snapshot, MissingFileIsUnopenableAndChangesNothing) {
    const MachineState before = capturestate();
    const SnapshotResult result = loadsnapshot("/nonexistent/vost/game.sna");
    EXPECT_EQ(result.status, SnapshotStatus::unopenable);
    EXPECT_TRUE(capturestate() == before);
}

// ---- Saving ----

void setregisters() {
    uint16_t value = 0x1F2E;
    for (RegPair* r : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl}) {
        r->w = value;
        value = uint16_t(value * 5 + 0x3B1);
    }
    ir.lo() = 0xC7; // R with bit 7 set
    iff1 = 1;
    iff2 = 1;
    im = 2;
}

TEST_F(Snapshot, SavedSnapshotLoadsBackToTheSameMachine) {
    struct Case {
        int model;
        uint8_t paging;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0x1B}, Case{1, 0x05}}) {
        testmachine::startmachine(c.model);
        for (int n = 0; n < 8; ++n) std::copy_n(page(uint8_t(0xE0 + n)).begin(), slotsize, ram + n * slotsize);
        memmapwrite(c.paging);
        setregisters();
        const MachineState saved = capturestate();
        const Tables tables = Tables::now();
        const std::string path = writefile("saved.z80", {});
        ASSERT_EQ(savez80(path.c_str()).status, SnapshotStatus::done);
        ASSERT_TRUE(capturestate() == saved) << "saving changed the machine";

        // The file is a later version with packed blocks.
        std::ifstream in(path, std::ios::binary);
        const Bytes file{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(file[6] | file[7], 0);
        EXPECT_EQ(file[30], 54);
        EXPECT_NE(file[32 + 54] | file[32 + 54 + 1] << 8, 0xFFFF);

        testmachine::startmachine(1 - c.model);
        scramble();
        if (c.model == 0) {
            // The 48K form holds 0x4000 to 0xFFFF only: the rest of ram is not the file's.
            std::copy_n(saved.ram.begin(), 0x4000, ram);
            std::copy(saved.ram.begin() + 0x10000, saved.ram.end(), ram + 0x10000);
        } else {
            memmapwrite(0x17);
        }
        load("saved.z80", file);
        EXPECT_TRUE(capturestate() == saved) << "model " << c.model;
        EXPECT_EQ(Tables::now(), tables);
        EXPECT_EQ(mmv, c.model ? c.paging : 0);
    }
}

TEST_F(Snapshot, ASaveThatFailsKeepsTheOldFile) {
    const Bytes old = z80version1(pages({1, 2, 3}), false);
    const std::string path = writefile("old.z80", old);
    SnapshotResult result{};
    {
        const FileSizeLimit full(100); // the disk fills up before the new file is whole
        result = savez80(path.c_str());
    }
    EXPECT_EQ(result.status, SnapshotStatus::refused);
    EXPECT_EQ(result.reason, "File too large");
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(in), {}) == old);
}

TEST_F(Snapshot, SavedPagingFollowsTheTablesNotAStaleMmv) {
    use128(0x07);
    resetz80();
    rebuildmem(); // the reset map is in place while mmv still says 0x07
    const Tables tables = Tables::now();
    const Bytes file = writez80(capturestate());
    EXPECT_EQ(file[35], 0x00);
    testmachine::startmachine(1);
    memmapwrite(0x07);
    load("saved.z80", file);
    EXPECT_EQ(Tables::now(), tables);
}

// ---- Real snapshots ----

// A file of the real software in the shared test data.
std::string realfile(const std::string& name) { return (testdata::folder() / "software" / name).string(); }

Bytes readdata(const std::string& name) {
    std::ifstream in(realfile(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The files made from an SNA by another program and the SNA itself give the same machine,
// except that the 48K SNA loader clears the two stack bytes that held pc, while the converted
// files keep them below sp (in the 48K model ram offset = address).
TEST_F(Snapshot, RealFilesOfEveryFormatMatchTheirSourceSna) {
    SKIP_WITHOUT_TESTDATA("software");
    struct Case {
        const char* derived;
        const char* source;
        int model;
        bool poppedpc;
    };
    for (const Case& c : {Case{"derived/libzxsna-48k-v1.z80", "lib-zx-sna/48k.sna", 0, true},
                          Case{"derived/libzxsna-48k-v3.z80", "lib-zx-sna/48k.sna", 0, true},
                          Case{"derived/aydemos-giga-v1.z80", "aydemos-monster-1990/aydemos-giga.sna", 0, true},
                          Case{"derived/libzxsna-128k-v3.z80", "lib-zx-sna/128k.sna", 0, false},
                          Case{"derived/libzxsna-128k-v3.z80", "lib-zx-sna/128k.sna", 1, false}}) {
        testmachine::startmachine(c.model);
        scramble();
        const MachineState current = capturestate();
        const SnapshotRead derived = opensnapshot(c.derived, readdata(c.derived), current);
        SnapshotRead source = opensnapshot(c.source, readdata(c.source), current);
        ASSERT_TRUE(derived.state) << c.derived << ": " << derived.refusal;
        ASSERT_TRUE(source.state) << c.source << ": " << source.refusal;
        if (c.poppedpc) {
            const uint16_t below = uint16_t(source.state->reg(Reg::sp) - 2);
            EXPECT_EQ(source.state->ram[below] | source.state->ram[below + 1], 0) << c.source;
            EXPECT_EQ(derived.state->ram[below] | derived.state->ram[below + 1] << 8, derived.state->reg(Reg::pc));
            source.state->ram[below] = derived.state->ram[below];
            source.state->ram[below + 1] = derived.state->ram[below + 1];
        }
        EXPECT_EQ(derived.state->regs, source.state->regs) << c.derived;
        EXPECT_EQ(derived.state->iff1, source.state->iff1) << c.derived;
        EXPECT_EQ(derived.state->im, source.state->im) << c.derived;
        EXPECT_EQ(derived.state->spec128, source.state->spec128) << c.derived;
        EXPECT_EQ(derived.state->mmv, source.state->mmv) << c.derived;
        EXPECT_TRUE(derived.state->ram == source.state->ram) << c.derived;
    }
}

// The free OpenSE BASIC ROM stands in for the 48K ROM and for ROM 1, its stub for ROM 0.
void loadopenserom() {
    const std::string dir = "/usr/share/spectrum-roms/";
    std::ifstream basic(dir + "opense.rom", std::ios::binary), stub(dir + "opense-stub.rom", std::ios::binary);
    ASSERT_TRUE(basic && stub) << "the package opense-basic provides the ROMs";
    basic.read(reinterpret_cast<char*>(lorom), slotsize);
    std::copy_n(lorom, slotsize, rom128 + slotsize);
    stub.read(reinterpret_cast<char*>(rom128), slotsize);
}

Bytes screenmemory() {
    const uint8_t* screen = spec128 ? ram + ((mmv & 0x08) ? 7 : 5) * slotsize : ram + 0x4000;
    return slice(screen, 6912);
}

// A real snapshot of each format, run for 150 frames: the picture stays the program's (not
// blank, mostly the picture it was saved with) and an animated one goes on moving.
TEST_F(Snapshot, RealSnapshotsOfEveryFormatRun) {
    SKIP_WITHOUT_TESTDATA("software");
    struct Case {
        const char* file;
        int model;
        bool animated;
    };
    for (const Case& c : {Case{"aydemos-monster-1990/aydemos-images1.sna", 0, true},
                          Case{"lib-zx-sna/128k.sna", 1, false},
                          Case{"derived/aydemos-giga-v1.z80", 0, true},
                          Case{"aydemos-monster-1990/aydemos-images1.z80", 0, true},
                          Case{"speccyboot/spi-led-demo.z80", 0, false},
                          Case{"derived/libzxsna-128k-v3.z80", 1, false}}) {
        testmachine::startmachine(c.model);
        loadopenserom();
        testing::internal::CaptureStdout();
        const SnapshotResult result = loadsnapshot(realfile(c.file).c_str());
        ASSERT_EQ(result.status, SnapshotStatus::done) << c.file << ": " << result.reason;
        const Bytes saved = screenmemory();
        bool moved = false;
        for (int frame = 0; frame < 150; ++frame) {
            execz80();
            intreq = 1;
            moved = moved || screenmemory() != saved;
        }
        testing::internal::GetCapturedStdout();
        const Bytes now = screenmemory();
        const auto same = std::inner_product(now.begin(), now.end(), saved.begin(), 0, std::plus<>(), std::equal_to<>());
        EXPECT_GT(std::count_if(now.begin(), now.end(), [](uint8_t b) { return b != 0; }), 500) << c.file;
        EXPECT_GT(same, 6912 / 2) << c.file;
        EXPECT_TRUE(moved || !c.animated) << c.file;
    }
}

} // namespace
