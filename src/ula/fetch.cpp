// The exact machine's ULA reading the picture: each byte at the T-state it fetches it, so that a
// program that rewrites the screen against the beam shows what the real machine shows, and a
// port that no device answers reads the byte being fetched (the floating bus).
//
// The fetches of a frame are numbered in time order, four to a pair of cells: the first cell's
// bitmap byte, its attribute, the second cell's bitmap byte, its attribute, one T-state apart,
// and then four T-states of no fetch. A line of the picture has 16 pairs, 64 fetches.
#include <algorithm>
#include <cstring>

#include "ula/ula.h"
#include "z80/z80.h"

ScreenFetch screenfetch;

namespace {

constexpr int fetchesperpair = 4;
constexpr int pairtstates = 8;
constexpr int fetchesperrow = screenwidth / 8 * 2;
constexpr int framefetches = screenheight * fetchesperrow;
constexpr int attributes = 6144;

// The offset of a bitmap byte in the screen: the row's bits 6-7 choose the third, bits 0-2 the
// pixel line within the character row, bits 3-5 the character row.
int bitmapoffset(int row, int column) {
    return (row & 0xC0) << 5 | (row & 7) << 8 | (row & 0x38) << 2 | column;
}
int attributeoffset(int row, int column) { return attributes + row / 8 * 32 + column; }

struct Fetch {
    int row, column;
    bool attribute;
};

// What the fetch of a number reads: the second pair of its four reads the next cell.
Fetch fetchof(int number) {
    const int within = number % fetchesperrow;
    const int step = within % fetchesperpair;
    return {number / fetchesperrow, within / fetchesperpair * 2 + step / 2, (step & 1) != 0};
}

uint8_t fetchbyte(const uint8_t* screen, const Fetch& fetch) {
    return screen[fetch.attribute ? attributeoffset(fetch.row, fetch.column) : bitmapoffset(fetch.row, fetch.column)];
}

void keep(const uint8_t* screen, int number) {
    const Fetch fetch = fetchof(number);
    auto& kept = fetch.attribute ? screenfetch.attributes : screenfetch.bitmap;
    kept[size_t(fetch.row)][size_t(fetch.column)] = fetchbyte(screen, fetch);
}

// A row's 64 fetches at once: its 32 bitmap bytes and its 32 attributes lie in a row each.
void keeprow(const uint8_t* screen, int row) {
    auto& bitmap = screenfetch.bitmap[size_t(row)];
    auto& attributes = screenfetch.attributes[size_t(row)];
    std::memcpy(bitmap.data(), screen + bitmapoffset(row, 0), bitmap.size());
    std::memcpy(attributes.data(), screen + attributeoffset(row, 0), attributes.size());
}

// The fetches numbered from first up to end, read from the screen as it is now: whole rows at
// once where they can be, so that catching up on a frame's picture costs little.
void fetchrange(int first, int end) {
    const uint8_t* screen = shownscreen();
    while (first < end) {
        if (first % fetchesperrow == 0 && end - first >= fetchesperrow) {
            keeprow(screen, first / fetchesperrow);
            first += fetchesperrow;
        } else {
            keep(screen, first++);
        }
    }
}

// How many of the frame's fetches come before a T-state: four in each 8 of a picture line's
// fetch, on its first four.
int fetchesbefore(int moment) {
    const int since = moment - fetchstart();
    if (since <= 0) return 0;
    const int row = since / frametiming.linetstates, within = since % frametiming.linetstates;
    if (row >= screenheight) return framefetches;
    const int inrow = within / pairtstates * fetchesperpair + std::min(within % pairtstates, fetchesperpair);
    return row * fetchesperrow + std::min(fetchesperrow, inrow);
}

// A memory write's data lands at the third T-state of its cycle: the ULA's fetches before that
// read the byte as it was.
constexpr int writelands = 2;

} // namespace

void startscreenfetch() { screenfetch.done = 0; }

void screenwrite(int moment) {
    const int fetched = fetchesbefore(moment + writelands);
    if (fetched <= screenfetch.done) return;
    fetchrange(screenfetch.done, fetched);
    screenfetch.done = fetched;
}

void completefetch() { fetchrange(screenfetch.done, framefetches); }

// A fetch is made at the moment when one more has been made by the T-state after it.
uint8_t idlebus(int moment) {
    const int number = fetchesbefore(moment);
    if (fetchesbefore(moment + 1) == number) return 0xFF;
    return fetchbyte(shownscreen(), fetchof(number));
}

const uint8_t* shownscreen() {
    if (!spec128) return ram + 0x4000;
    return ram + shownbank() * slotsize;
}
