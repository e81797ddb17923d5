// The renderers' tables and pictures, headless: Allegro started without a system driver, the
// frame bitmap and a memory bitmap standing in for the screen.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headless.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace {

// Pixels of a bitmap line, as palette indices.
std::vector<int> pixels(BITMAP* bitmap, int x, int y, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(bitmap->line[y][x + i]);
    return values;
}

std::vector<uint8_t> memorybytes(uint32_t word) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &word, 4);
    return bytes;
}

class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startheadless();
        screen = create_bitmap(640, 480);
    }

    void SetUp() override { blank(); }

    static void blank() {
        clear_bitmap(b);
        clear_bitmap(screen);
        std::memset(ram, 0, 0x20000);
        std::memset(border, 0, sizeof border);
        std::memset(tstat, 0, sizeof tstat);
        spec128 = 0;
        mmv = 0;
        fs = 0;
        flashon = 0;
    }

    // Puts one pixel byte and its attribute in the top-left cell of the screen at `start`.
    static void topleftcell(int start, uint8_t pixelbyte, uint8_t attribute) {
        ram[start] = pixelbyte;
        ram[start + 6144] = attribute;
    }
};

TEST_F(Render, TablesExpandPixelGroupsLeftmostFirst) {
    EXPECT_EQ(memorybytes(table[0x8]), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(memorybytes(table[0x5]), (std::vector<uint8_t>{0, 1, 0, 1}));
    EXPECT_EQ(memorybytes(table[0xF]), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(memorybytes(table2[0x2]), (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(memorybytes(table2[0x1]), (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(memorybytes(attrtable[0x47]), (std::vector<uint8_t>{142, 142, 142, 142}));
}

TEST_F(Render, FlashTableSwapsInkAndPaperAndKeepsBright) {
    EXPECT_EQ(fattr[0x47], 0x78); // bright white ink on black -> bright black ink on white
    EXPECT_EQ(fattr[0x0A], 0x11); // red ink on blue paper
    EXPECT_EQ(fattr[0x3F], 0x3F);
}

TEST_F(Render, PaletteHoldsPaperThenInkOfEachAttribute) {
    struct Case {
        int entry, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0},        // paper of 0: black
        {2 * 0x47, 0, 0, 0},  // paper of 0x47: black (bright black is black)
        {2 * 0x47 + 1, 63, 63, 63}, // ink of 0x47: bright white
        {2 * 0x0A, 0, 0, 47}, // paper of 0x0A: blue
        {2 * 0x0A + 1, 47, 0, 0}, // ink of 0x0A: red
        {255, 63, 63, 63},   // ink of 0x7F: bright white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(pal[c.entry].r, c.r);
        EXPECT_EQ(pal[c.entry].g, c.g);
        EXPECT_EQ(pal[c.entry].b, c.b);
    }
}

TEST_F(Render, NormalSizeCellFromEachScreenSource) {
    struct Case {
        const char* name;
        int model, paging, start;
    };
    const Case cases[] = {
        {"48K", 0, 0x08, 0x4000},      // paging value ignored in the 48K model
        {"128K bank 5", 1, 0x00, 5 * 0x4000},
        {"128K bank 7", 1, 0x08, 7 * 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blank();
        spec128 = c.model;
        mmv = uint8_t(c.paging);
        topleftcell(c.start, 0x80, 0x47);
        drawscr();
        EXPECT_EQ(pixels(b, 0, 0, 8), (std::vector<int>{143, 142, 142, 142, 142, 142, 142, 142}));
        EXPECT_EQ(pixels(screen, 0, 0, 8), pixels(b, 0, 0, 8));
    }
}

TEST_F(Render, FlashPhaseSwapsFlashingCellsOnly) {
    topleftcell(0x4000, 0x80, 0xC7);
    ram[0x4001] = 0x80;
    ram[0x4000 + 6145] = 0x47;
    drawscr();
    EXPECT_EQ(pixels(b, 0, 0, 9), (std::vector<int>{143, 142, 142, 142, 142, 142, 142, 142, 143}));
    flashon = 1;
    drawscr();
    EXPECT_EQ(pixels(b, 0, 0, 9), (std::vector<int>{241, 240, 240, 240, 240, 240, 240, 240, 143}));
}

TEST_F(Render, CellsFollowTheSpectrumLayout) {
    // Third 1, pixel line 3, character row 2, column 5: picture row 64 + 16 + 3, pixels 40-47.
    ram[0x4000 + 2048 + 256 * 3 + 32 * 2 + 5] = 0xFF;
    ram[0x4000 + 6144 + 256 + 32 * 2 + 5] = 0x0A;
    drawscr();
    EXPECT_EQ(pixels(b, 40, 83, 8), std::vector<int>(8, 2 * 0x0A + 1));
    EXPECT_EQ(pixels(b, 40, 82, 8), std::vector<int>(8, 2 * 0x0A));
}

TEST_F(Render, StripsShowBorderAndTapeOfEachLine) {
    border[0] = 2;
    border[191] = 5;
    tstat[191] = 0x40;
    drawscr();
    EXPECT_EQ(pixels(b, 256, 0, 5), (std::vector<int>{5, 5, 0, 0, 0}));
    EXPECT_EQ(pixels(b, 256, 191, 5), (std::vector<int>{11, 11, 255, 255, 255}));
    // Column 260 stays in the bitmap: the copy is 260 wide.
    EXPECT_EQ(pixels(screen, 256, 191, 5), (std::vector<int>{11, 11, 255, 255, 0}));
}

TEST_F(Render, FullScreenCopiesCentred) {
    fs = 1;
    topleftcell(0x4000, 0x80, 0x47);
    drawscr();
    EXPECT_EQ(pixels(screen, 32, 4, 2), (std::vector<int>{143, 142}));
    drawscrdbl();
    EXPECT_EQ(pixels(screen, 64, 48, 3), (std::vector<int>{143, 143, 142}));
}

TEST_F(Render, DoubleSizeDoublesWidthAndLeavesOddLinesBlack) {
    topleftcell(0x4000, 0x80, 0x47);
    ram[0x4000 + 31] = 0x01; // last byte of row 0
    ram[0x4000 + 6144 + 31] = 0x47;
    drawscrdbl();
    std::vector<int> expected(16, 142);
    expected[0] = expected[1] = 143;
    EXPECT_EQ(pixels(b, 0, 0, 16), expected);
    EXPECT_EQ(pixels(b, 510, 0, 2), (std::vector<int>{143, 143}));
    EXPECT_EQ(pixels(b, 0, 1, 16), std::vector<int>(16, 0));
    EXPECT_EQ(pixels(screen, 0, 0, 16), expected);
}

} // namespace
