// The menus' narrow font: Allegro's 8-pixel font squeezed to 6 pixels a character, so that the
// whole menu bar fits the 256-pixel window. The bar and its menus use it; the dialogs opened
// from them (the file selector, alerts) keep Allegro's own font.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

#include "gui/gui.h"

namespace {

constexpr int firstcharacter = 32, lastcharacter = 126; // the printable ASCII the menus use
constexpr int glyphheight = 8;
constexpr int sourcewidth = 7;      // Allegro's glyphs use columns 0-6; column 7 is the gap
constexpr int narrowinkwidth = 5;   // and the narrow ones 0-4, with a gap of one
constexpr int narrowwidth = narrowinkwidth + 1;
constexpr int gridcolumns = 16;
constexpr int gridborder = 255, ink = 1, paper = 0; // what grab_font_from_bitmap reads

using Column = uint8_t; // a glyph's column, bit y for row y
using Glyph = std::vector<Column>;

FONT* standard = nullptr; // Allegro's own font
FONT* narrow = nullptr;

Glyph standardglyph(int character) {
    BITMAP* cell = create_bitmap(8, glyphheight);
    clear_to_color(cell, paper);
    const char text[2] = {char(character), '\0'};
    textout_ex(cell, standard, text, 0, 0, ink, -1);
    Glyph glyph(sourcewidth);
    for (int x = 0; x < sourcewidth; ++x)
        for (int y = 0; y < glyphheight; ++y)
            if (cell->line[y][x] != paper) glyph[size_t(x)] |= Column(1 << y);
    destroy_bitmap(cell);
    return glyph;
}

// How much merging two neighbouring columns keeps of the glyph's shape: a column that repeats
// its neighbour (the font's strokes are two pixels wide) goes first, then the pair that
// overlaps most.
int mergescore(Column left, Column right) {
    if (left == right) return glyphheight + 1;
    return int(std::bitset<8>(left & right).count()) - int(std::bitset<8>(left ^ right).count());
}

Glyph squeezed(Glyph glyph) {
    while (glyph.size() > size_t(narrowinkwidth)) {
        size_t best = 1;
        for (size_t x = 2; x < glyph.size(); ++x)
            if (mergescore(glyph[x - 1], glyph[x]) > mergescore(glyph[best - 1], glyph[best])) best = x;
        glyph[best - 1] |= glyph[best];
        glyph.erase(glyph.begin() + std::ptrdiff_t(best));
    }
    return glyph;
}

// Allegro's font grid: each glyph's box of paper and ink inside lines of the border colour.
FONT* makenarrowfont() {
    constexpr int count = lastcharacter - firstcharacter + 1;
    constexpr int rows = (count + gridcolumns - 1) / gridcolumns;
    BITMAP* grid = create_bitmap(1 + gridcolumns * (narrowwidth + 1), 1 + rows * (glyphheight + 1));
    if (!grid) return standard;
    clear_to_color(grid, gridborder);
    for (int i = 0; i < count; ++i) {
        const int left = 1 + (i % gridcolumns) * (narrowwidth + 1), top = 1 + (i / gridcolumns) * (glyphheight + 1);
        rectfill(grid, left, top, left + narrowwidth - 1, top + glyphheight - 1, paper);
        const Glyph glyph = squeezed(standardglyph(firstcharacter + i));
        for (int x = 0; x < narrowinkwidth; ++x)
            for (int y = 0; y < glyphheight; ++y)
                if (glyph[size_t(x)] & (1 << y)) grid->line[top + y][left + x] = ink;
    }
    FONT* made = grab_font_from_bitmap(grid);
    destroy_bitmap(grid);
    return made ? made : standard;
}

FONT* narrowfont() {
    if (!narrow) {
        standard = font;
        narrow = makenarrowfont();
    }
    return narrow;
}

} // namespace

MenuFont::MenuFont() : kept(font) { font = narrowfont(); }

MenuFont::~MenuFont() { font = kept; }

StandardFont::StandardFont() : kept(font) {
    if (standard) font = standard;
}

StandardFont::~StandardFont() { font = kept; }
