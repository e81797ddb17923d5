// The page tables: the 48K and 128K maps, ROM protection by a separate write entry, the paging
// write, and word accesses that cross a slot or wrap at the top of the address space.
#include "machine_fixture.h"

using namespace testmachine;

namespace {

// Start of one of the 128K's eight 16K banks, n from 0 to 7: bank(5) is ram + 0x14000. Comparing
// it with a page table entry checks which memory a slot points at, not just what it holds.
uint8_t* bank(int n) { return ram + n * 0x4000; }

// Every byte of the address space, as reads see it.
std::vector<uint8_t> readable() {
    std::vector<uint8_t> bytes(0x10000);
    for (size_t a = 0; a < bytes.size(); ++a) bytes[a] = readmem(uint16_t(a));
    return bytes;
}

using Memory = Machine;

TEST_F(Memory, The48KMapIsOneFlatImageWithTheRomOverItsFirstSlot) {
    EXPECT_EQ(readarray[0], lorom);
    EXPECT_EQ(writearray[0], ram);
    for (int slot = 1; slot < 4; ++slot) {
        EXPECT_EQ(readarray[slot], ram + slot * 0x4000) << "slot " << slot;
        EXPECT_EQ(writearray[slot], ram + slot * 0x4000) << "slot " << slot;
    }
    writemem(0xC123, 0x77);
    EXPECT_EQ(ram[0xC123], 0x77);
    ram[0x4000] = 0x66;
    EXPECT_EQ(readmem(0x4000), 0x66);
}

TEST_F(Memory, A48KWriteToRomLandsInRamNoReadReaches) {
    lorom[0x1000] = 0xAA;
    writemem(0x1000, 0x55);
    EXPECT_TRUE(hexeq(readmem(0x1000), 0xAA));
    EXPECT_TRUE(hexeq(ram[0x1000], 0x55));
}

TEST_F(Memory, The128KResetMap) {
    startmachine(1);
    EXPECT_EQ(readarray[0], rom128);
    // ROM writes cannot go to the start of ram as on the 48K: that is bank 0, which this same map
    // shows in slot 3.
    EXPECT_EQ(writearray[0], romwrites);
    EXPECT_EQ(readarray[1], bank(5));
    EXPECT_EQ(writearray[1], bank(5));
    EXPECT_EQ(readarray[2], bank(2));
    EXPECT_EQ(writearray[2], bank(2));
    EXPECT_EQ(readarray[3], bank(0));
    EXPECT_EQ(writearray[3], bank(0));
}

// Whatever is paged in, bank 0 included, a program that writes over the ROM area (a block fill
// from address 0, a sprite clipped at the top) changes no byte that any read or the screen sees.
TEST_F(Memory, A128KWriteToTheRomAreaChangesNothingAnyReadReaches) {
    startmachine(1);
    // The bank number is added because 7 * 0x4000 is a multiple of 256: without it all eight banks
    // would hold the same bytes, and a swapped bank would go unnoticed.
    for (size_t i = 0; i < 0x20000; ++i) ram[i] = uint8_t(i * 7 + (i >> 14));
    for (size_t i = 0; i < 0x8000; ++i) rom128[i] = uint8_t(i * 5 + 1);
    const std::vector<uint8_t> banks(ram, ram + 0x20000), roms(rom128, rom128 + 0x8000);
    for (int paging = 0; paging < 0x20; ++paging) {
        SCOPED_TRACE(testing::Message() << "paging " << std::hex << paging);
        memmapwrite(uint8_t(paging));
        const std::vector<uint8_t> seen = readable();
        // The complement of the address differs from bank 0's pattern at every offset: 7a = 255 -
        // a would need 8a = 255 modulo 256, which has no solution. A write leaking into bank 0
        // cannot hide behind an equal byte.
        for (int a = 0; a < slotsize; ++a) writemem(uint16_t(a), uint8_t(~a));
        ASSERT_TRUE(readable() == seen) << "a read sees a write to the ROM area";
        ASSERT_TRUE(std::equal(banks.begin(), banks.end(), ram)) << "a bank changed";
        ASSERT_TRUE(std::equal(roms.begin(), roms.end(), rom128)) << "a ROM changed";
    }
}

struct Paging {
    uint8_t value;
    int slot3, slot1, rom;
};

TEST_F(Memory, PagingWriteSetsSlotsThreeAndOneAndTheRom) {
    // Bits 0-2 choose slot 3's bank, bit 3 puts bank 7 instead of 5 in slot 1, bit 4 chooses the
    // ROM. So 17h (10111) gives 7, 5 and ROM 1. E5h sets bits 5-7 as well: they leave the map
    // alone but are kept in mmv.
    const Paging cases[] = {
        {0x17, 7, 5, 1}, {0x0F, 7, 7, 0}, {0x03, 3, 5, 0}, {0x10, 0, 5, 1},
        {0x08, 0, 7, 0}, {0xE5, 5, 5, 0}, {0x3E, 6, 7, 1},
    };
    for (const Paging& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << std::hex << int(c.value));
        startmachine(1);
        memmapwrite(c.value);
        EXPECT_TRUE(hexeq(mmv, c.value));
        EXPECT_EQ(readarray[3], bank(c.slot3));
        EXPECT_EQ(writearray[3], bank(c.slot3));
        EXPECT_EQ(readarray[1], bank(c.slot1));
        EXPECT_EQ(writearray[1], bank(c.slot1));
        EXPECT_EQ(readarray[0], rom128 + c.rom * 0x4000);
        EXPECT_EQ(writearray[0], romwrites) << "the ROM slot's writes reach something";
        EXPECT_EQ(readarray[2], bank(2));
        EXPECT_EQ(writearray[2], bank(2));
    }
}

TEST_F(Memory, Bank7InBothSlotsOneAndThree) {
    startmachine(1);
    memmapwrite(0x0F);
    writemem(0x4000, 0x5A);
    EXPECT_TRUE(hexeq(readmem(0xC000), 0x5A));
    EXPECT_TRUE(hexeq(bank(7)[0], 0x5A));
}

TEST_F(Memory, BitFiveDoesNotLockThePaging) {
    startmachine(1);
    memmapwrite(0x20);
    memmapwrite(0x03);
    EXPECT_EQ(readarray[3], bank(3));
    EXPECT_TRUE(hexeq(mmv, 0x03));
}

// The documented 128K moves bank 7 into slot 1 on bit 3 and has no lock; the real one keeps bank
// 5 there (bit 3 only chooses the screen the ULA shows) and takes no write after one with bit 5.
TEST_F(Memory, PagingOnBothMachines) {
    struct Case {
        const char* name;
        int exact;
        std::vector<uint8_t> writes;
        int slot1, slot3, shown; // banks
        uint8_t* rom;            // slot 0
    };
    // In the lock cases 31h asks for bank 1 and ROM 1 with bit 5 set, then 13h asks for bank 3 and
    // the same ROM. Slot 3 alone tells whether the second write was taken.
    const Case cases[] = {
        {"ShadowScreenDocumented", 0, {0x0F}, 7, 7, 7, rom128},
        {"ShadowScreenExact", 1, {0x0F}, 5, 7, 7, rom128},
        {"LockIgnoredByTheDocumentedMachine", 0, {0x31, 0x13}, 5, 3, 5, rom128 + 0x4000},
        {"LockHoldsOnTheExactMachine", 1, {0x31, 0x13}, 5, 1, 5, rom128 + 0x4000},
    };
    for (const Case& c : cases) {
        startmachine(1);
        // This has to follow startmachine, which sets exactmachine back to 0.
        exactmachine = c.exact;
        for (const uint8_t value : c.writes) memmapwrite(value);
        // The two writes use different offsets because the first case has bank 7 in both slots: at
        // one offset the second byte would overwrite the first.
        writemem(0x4000, 0xA1);
        writemem(0xC001, 0xA2);
        EXPECT_EQ(readarray[1], bank(c.slot1)) << c.name;
        EXPECT_EQ(readarray[3], bank(c.slot3)) << c.name;
        EXPECT_EQ(readarray[0], c.rom) << c.name;
        EXPECT_TRUE(hexeq(bank(c.slot1)[0], 0xA1)) << c.name;
        EXPECT_TRUE(hexeq(bank(c.slot3)[1], 0xA2)) << c.name;
        EXPECT_EQ(shownscreen(), bank(c.shown)) << c.name;
    }
    exactmachine = 0;
}

TEST_F(Memory, ResetUnlocksTheExactMachinesPaging) {
    startmachine(1);
    exactmachine = 1;
    memmapwrite(0x31);
    resetz80();
    EXPECT_TRUE(hexeq(mmv, 0x00));
    EXPECT_EQ(readarray[0], rom128);
    memmapwrite(0x03);
    EXPECT_EQ(readarray[3], bank(3));
    exactmachine = 0;
}

TEST_F(Memory, The48KModelIgnoresPaging) {
    mmv = 0x55;
    memmapwrite(0x17);
    EXPECT_TRUE(hexeq(mmv, 0x55));
    EXPECT_EQ(readarray[0], lorom);
    EXPECT_EQ(readarray[1], ram + 0x4000);
    EXPECT_EQ(readarray[3], ram + 0xC000);
}

TEST_F(Memory, RebuildRestoresTheMapButKeepsMmv) {
    startmachine(1);
    // 1Fh moves slots 0, 1 and 3 away from their reset entries, so each expectation below fails if
    // rebuildmem leaves its slot out. Afterwards mmv no longer describes the map.
    memmapwrite(0x1F);
    rebuildmem();
    EXPECT_EQ(readarray[0], rom128);
    EXPECT_EQ(readarray[1], bank(5));
    EXPECT_EQ(readarray[3], bank(0));
    EXPECT_TRUE(hexeq(mmv, 0x1F));
}

TEST_F(Memory, WordReadAtFFFFTakesItsHighByteFromTheRom) {
    ram[0xFFFF] = 0x34;
    lorom[0x0000] = 0x12;
    EXPECT_EQ(run({0x2A, 0xFF, 0xFF}), 16); // LD HL,(FFFF)
    EXPECT_TRUE(hexeq(hl.w, 0x1234));
}

TEST_F(Memory, WordWriteAtFFFFWrapsIntoTheRomSlot) {
    lorom[0x0000] = 0xAA;
    hl.w = 0x1234;
    run({0x22, 0xFF, 0xFF}); // LD (FFFF),HL
    EXPECT_TRUE(hexeq(readmem(0xFFFF), 0x34));
    // The high byte goes through slot 0's write entry into hidden RAM, so a read of address 0
    // still gives the ROM's AAh.
    EXPECT_TRUE(hexeq(ram[0x0000], 0x12));
    EXPECT_TRUE(hexeq(readmem(0x0000), 0xAA));
}

TEST_F(Memory, WordAcrossSlotsReadsEachByteThroughItsOwnSlot) {
    startmachine(1);
    // 13h puts ROM 1, bank 5, bank 2 and bank 3 in slots 0 to 3. The word at 3FFF takes 78h from
    // the ROM's last byte and 56h from bank 5's first, giving 5678h; the one at BFFF joins banks 2
    // and 3 in the same way.
    memmapwrite(0x13);
    rom128[0x4000 + 0x3FFF] = 0x78; // ROM 1
    bank(5)[0] = 0x56;
    bank(2)[0x3FFF] = 0x34;
    bank(3)[0] = 0x12;
    run({0x2A, 0xFF, 0x3F});
    EXPECT_TRUE(hexeq(hl.w, 0x5678));
    run({0x2A, 0xFF, 0xBF});
    EXPECT_TRUE(hexeq(hl.w, 0x1234));
}

} // namespace
