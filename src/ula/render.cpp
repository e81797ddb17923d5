// The picture: the Spectrum palette in its paired layout, the pixel-expansion tables, and the
// two renderers that turn screen memory into the frame bitmap and copy it to the screen.
// Nothing here opens a window: with `b` created and `screen` pointing at any bitmap, the
// renderers run after a headless Allegro start as well.
#include <allegro.h>
#include <cstdio>
#include <cstring>

#include "ula.h"
#include "z80/z80.h"

BITMAP* b;
RGB specpal[256] = {
    {0, 0, 0, 0},    {0, 0, 47, 0},   {47, 0, 0, 0},   {47, 0, 47, 0}, // black blue red magenta
    {0, 47, 0, 0},   {0, 47, 47, 0},  {47, 47, 0, 0},  {47, 47, 47, 0}, // green cyan yellow white
    {0, 0, 0, 0},    {0, 0, 63, 0},   {63, 0, 0, 0},   {63, 0, 63, 0}, // bright: black stays black
    {0, 63, 0, 0},   {0, 63, 63, 0},  {63, 63, 0, 0},  {63, 63, 63, 0},
};
RGB pal[256];
int size;
int fs;
int shownmode = -1;
int vidmode;
int showborder;
int scanlines = 1;
int winsize;
std::atomic<int> flashon;

uint32_t table[16];
uint32_t table2[4];
uint32_t attrtable[128];
uint8_t fattr[128];

namespace {

constexpr int picturewidth = 256;
constexpr int pictureheight = 192;
constexpr int pixelbytes = 6144;
constexpr int black = 0;        // paper of attribute 0
constexpr int brightwhite = 255; // ink of attribute 127

int ink(int attribute) { return attribute & 7; }
int paper(int attribute) { return (attribute >> 3) & 7; }
int brightness(int attribute) { return (attribute & 0x40) ? 8 : 0; }

// A word whose bytes in memory are the four pixels left to right, whatever the host's byte order.
uint32_t pixelword(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
    const uint8_t pixels[4] = {first, second, third, fourth};
    uint32_t word;
    std::memcpy(&word, pixels, sizeof word);
    return word;
}

void storeword(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

uint8_t bit(int value, int n) { return uint8_t((value >> n) & 1); }

// Start of the picture in ram: bank 7 or 5 in the 128K model, by the paging port's bit 3.
const uint8_t* screenmemory() {
    if (!spec128) return ram + 0x4000;
    return ram + ((mmv & 0x08) ? 7 : 5) * slotsize;
}

// Walks the picture in memory order and hands each pixel byte, its attribute (flash applied,
// bit 7 dropped) and its row and column to draw.
template <typename Draw> void walkscreen(Draw draw) {
    const uint8_t* memory = screenmemory();
    const bool flashing = flashon != 0; // one flash phase for the whole picture
    int pixel = 0;
    for (int third = 0; third < 3; ++third)
        for (int line = 0; line < 8; ++line)
            for (int charrow = 0; charrow < 8; ++charrow) {
                const int row = 64 * third + 8 * charrow + line;
                int attribute = pixelbytes + 256 * third + 32 * charrow;
                for (int column = 0; column < 32; ++column, ++pixel, ++attribute) {
                    int a = memory[attribute];
                    if (flashing && (a & 0x80)) a = fattr[a & 0x7F];
                    draw(memory[pixel], a & 0x7F, row, column);
                }
            }
}

// Where the copied picture lands on the screen: the top-left corner, or centred in full screen.
void copytoscreen(int width, int height, int fullx, int fully) {
    blit(b, screen, 0, 0, fs ? fullx : 0, fs ? fully : 0, width, height);
}

} // namespace

void maketables() {
    for (int n = 0; n < 16; ++n) table[n] = pixelword(bit(n, 3), bit(n, 2), bit(n, 1), bit(n, 0));
    for (int n = 0; n < 4; ++n) table2[n] = pixelword(bit(n, 1), bit(n, 1), bit(n, 0), bit(n, 0));
    for (int a = 0; a < 128; ++a) {
        pal[2 * a] = specpal[paper(a) + brightness(a)];
        pal[2 * a + 1] = specpal[ink(a) + brightness(a)];
        const auto value = uint8_t(2 * a);
        attrtable[a] = pixelword(value, value, value, value);
        fattr[a] = uint8_t((a & 0x40) | paper(a) | ink(a) << 3);
    }
}

void drawscr() {
    walkscreen([](uint8_t pixels, int attribute, int row, int column) {
        uint8_t* at = b->line[row] + 8 * column;
        storeword(at, attrtable[attribute] | table[pixels >> 4]);
        storeword(at + 4, attrtable[attribute] | table[pixels & 15]);
    });
    // Border strip in columns 256-257, tape strip from 258; the tape run overwrites column 258.
    for (int y = 0; y < pictureheight; ++y) {
        hline(b, picturewidth, y, picturewidth + 2, 2 * border[y] + 1);
        hline(b, picturewidth + 2, y, picturewidth + 4, tstat[y] ? brightwhite : black);
    }
    copytoscreen(picturewidth + 4, pictureheight, 32, 4);
}

void drawscrdbl() {
    // Only even lines are written: the odd ones keep the black of the last mode change.
    walkscreen([](uint8_t pixels, int attribute, int row, int column) {
        uint8_t* at = b->line[2 * row] + 16 * column;
        for (int group = 0; group < 4; ++group)
            storeword(at + 4 * group, attrtable[attribute] | table2[(pixels >> (6 - 2 * group)) & 3]);
    });
    copytoscreen(2 * picturewidth, 2 * pictureheight, 64, 48);
}

void dumpscr() {
    if (save_pcx("spec.pcx", b, pal) != 0) std::fprintf(stderr, "Cannot write \"spec.pcx\"\n");
}
