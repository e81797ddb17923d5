// The picture: the Spectrum palette in its paired layout, the pixel-expansion tables, and the
// renderers that turn screen memory into the frame bitmap and copy it to the screen: the two of
// the original modes, and the framed one that draws the border, the larger sizes and the picture
// without scanlines.
// Nothing here opens a window: with `b` created and `screen` pointing at any bitmap, the
// renderers run after a headless Allegro start as well.
#include <allegro.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ula/ula.h"
#include "z80/z80.h"

BITMAP* b;
BITMAP* frame;
BITMAP* shown;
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

constexpr int picturewidth = screenwidth;
constexpr int pictureheight = screenheight;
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

// An attribute as drawn: flash applied in the phase shown, bit 7 dropped.
int shownattribute(int a, bool flashing) {
    if (flashing && (a & 0x80)) a = fattr[a & 0x7F];
    return a & 0x7F;
}

// The exact machine's picture: what the ULA fetched of each row, the attribute included, and
// what is still to come as the screen holds it now.
template <typename Draw> void walkfetched(Draw draw, bool flashing) {
    completefetch();
    for (int row = 0; row < screenheight; ++row)
        for (int column = 0; column < screenwidth / 8; ++column)
            draw(screenfetch.bitmap[size_t(row)][size_t(column)],
                 shownattribute(screenfetch.attributes[size_t(row)][size_t(column)], flashing), row, column);
}

// Walks the picture in memory order and hands each pixel byte, its attribute (flash applied,
// bit 7 dropped) and its row and column to draw.
template <typename Draw> void walkscreen(Draw draw) {
    const bool flashing = flashon != 0; // one flash phase for the whole picture
    if (exactmachine) {
        walkfetched(draw, flashing);
        return;
    }
    const uint8_t* memory = shownscreen();
    int pixel = 0;
    for (int third = 0; third < 3; ++third)
        for (int line = 0; line < 8; ++line)
            for (int charrow = 0; charrow < 8; ++charrow) {
                const int row = 64 * third + 8 * charrow + line;
                int attribute = pixelbytes + 256 * third + 32 * charrow;
                for (int column = 0; column < 32; ++column, ++pixel, ++attribute)
                    draw(memory[pixel], shownattribute(memory[attribute], flashing), row, column);
            }
}

// The picture at normal size with its top-left corner at (left, top) of the target.
void drawcells(BITMAP* target, int left, int top) {
    walkscreen([=](uint8_t pixels, int attribute, int row, int column) {
        uint8_t* at = target->line[top + row] + left + 8 * column;
        storeword(at, attrtable[attribute] | table[pixels >> 4]);
        storeword(at + 4, attrtable[attribute] | table[pixels & 15]);
    });
}

// Where the beam is at a T-state: the T-state at which the ULA fetches the picture's first
// byte, which is when the beam is at the picture's top-left corner, and the T-states a line
// lasts, those of the frame just run. Two pixels a T-state.
struct Raster {
    int origin;                // T-state of the frame of the picture's top-left pixel
    int linetstates;           // T-states a line lasts
};
Raster raster() { return {fetchstart(), frametiming.linetstates}; }

// The ULA reads the border colour once every 4 T-states: a change shows from the next group of
// 8 pixels on. The groups line up with the picture's byte columns.
constexpr int groupwidth = 8;
constexpr int grouptstates = 4;
constexpr int groupsperrow = framedwidth / groupwidth;
constexpr int sidegroups = borderwidth / groupwidth;

// Walks the frame's border changes in time order, giving the colour shown at each moment.
class BorderTimeline {
public:
    uint8_t colourat(int moment) {
        while (next < borderrecord.count && borderrecord.changes[size_t(next)].moment <= moment)
            colour = borderrecord.changes[size_t(next++)].colour;
        return colour;
    }

private:
    uint8_t colour = borderrecord.first;
    int next = 0;
};

// The border of the frame just run, row by row as the beam draws it; the rows beside the
// picture only at their sides.
void drawborder() {
    const Raster beam = raster();
    BorderTimeline timeline;
    for (int row = 0; row < framedheight; ++row) {
        const int leftedge = beam.origin + (row - borderheight) * beam.linetstates;
        const bool besidepicture = row >= borderheight && row < borderheight + pictureheight;
        uint8_t* line = frame->line[row];
        for (int group = 0; group < groupsperrow; ++group) {
            if (besidepicture && group == sidegroups) group = groupsperrow - sidegroups;
            const int moment = leftedge + (group - sidegroups) * grouptstates;
            std::memset(line + group * groupwidth, 2 * timeline.colourat(moment) + 1, groupwidth);
        }
    }
}

// A row of pixels, each repeated scale times.
template <int scale> void widen(const uint8_t* from, uint8_t* to, int width) {
    if constexpr (scale == 1) std::memcpy(to, from, size_t(width));
    else
        for (int x = 0; x < width; ++x, to += scale) std::memset(to, from[x], scale);
}
using Widener = void (*)(const uint8_t*, uint8_t*, int);
constexpr Widener wideners[] = {nullptr, widen<1>, widen<2>, widen<3>, widen<4>};

} // namespace

// Each framed row repeated scale times in width and height; with scanlines, the lower half
// of the copies (the odd line at double size) black.
void enlargeframe(uint8_t* const* rows, int scale, bool withscanlines) {
    const PictureSize area = picturesize(1);
    const int left = (framedwidth - area.width) / 2, top = (framedheight - area.height) / 2;
    const int lit = withscanlines ? (scale + 1) / 2 : scale;
    const auto bytes = size_t(area.width * scale);
    for (int y = 0; y < area.height; ++y) {
        uint8_t* const* copies = rows + y * scale;
        wideners[scale](frame->line[top + y] + left, copies[0], area.width);
        for (int copy = 1; copy < scale; ++copy) {
            if (copy < lit) std::memcpy(copies[copy], copies[0], bytes);
            else std::memset(copies[copy], black, bytes);
        }
    }
}

namespace {

// A memory bitmap of the size, kept while the size stays.
BITMAP* bitmapsized(BITMAP* bitmap, int width, int height) {
    if (bitmap && bitmap->w == width && bitmap->h == height) return bitmap;
    if (bitmap) destroy_bitmap(bitmap);
    return create_bitmap(width, height);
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
    drawcells(b, 0, 0);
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

bool framedpicture() {
    const int scale = picturescale();
    return showborder || scale > 2 || (scale == 2 && !scanlines);
}

void composeframe() {
    frame = bitmapsized(frame, framedwidth, framedheight);
    if (!frame) fatal("Cannot create the picture's bitmap\n");
    drawborder();
    drawcells(frame, borderwidth, borderheight);
}

// Full screen shows as much of the picture as fits, centred.
void drawframed() {
    composeframe();
    const int scale = picturescale();
    const PictureSize picture = picturesize(scale);
    shown = bitmapsized(shown, picture.width, picture.height);
    if (!shown) fatal("Cannot create the picture's bitmap\n");
    enlargeframe(shown->line, scale, scanlines);
    const int sourcex = fs ? std::max(0, (picture.width - screen->w) / 2) : 0;
    const int sourcey = fs ? std::max(0, (picture.height - screen->h) / 2) : 0;
    const int screenx = fs ? std::max(0, (screen->w - picture.width) / 2) : 0;
    const int screeny = fs ? std::max(0, (screen->h - picture.height) / 2) : 0;
    blit(shown, screen, sourcex, sourcey, screenx, screeny, picture.width, picture.height);
}

void drawpicture() {
    if (framedpicture()) drawframed();
    else if (size) drawscrdbl();
    else drawscr();
}

// The original modes save their 512 x 384 bitmap, whatever they showed of it; the framed picture
// is saved as it was last shown.
void dumpscr() {
    BITMAP* last = framedpicture() && shown ? shown : b;
    if (save_pcx("spec.pcx", last, pal) != 0) std::fprintf(stderr, "Cannot write \"spec.pcx\"\n");
}
