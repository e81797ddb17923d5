// The ULA's port: the keyboard matrix read through the high address byte, the border and
// sound bits written, and their capture at every line start.
#include <cstdio>

#include "ula.h"

uint8_t uladat;
int aychip;
int kempston;
int border[312];
int speakerstat[312];
int tstat[312];
BorderRecord borderrecord;
uint8_t ulafreelines;

namespace {

void recordborder(uint8_t colour, int moment) {
    if (borderrecord.count < maxborderchanges) borderrecord.changes[size_t(borderrecord.count++)] = {moment, colour};
}

// The frame about to run begins in the colour the last one ended with.
void startborderframe() {
    borderrecord.first = uladat & 7;
    borderrecord.count = 0;
}

} // namespace

uint8_t readula(uint16_t port, int moment) {
    tapehook(moment, true);
    const uint8_t rows = uint8_t(~(port >> 8)); // a 0 address bit selects its half-row
    const KeyMatrix held = hostmatrix(rows);
    uint8_t value = 0x1F;
    for (const uint8_t row : held) value &= uint8_t(~row);
    return value | tapestat | ulafreelines;
}

void realula(int real) { ulafreelines = real ? 0xA0 : 0x00; }

uint8_t idlebus(int) { return 0xFF; }

// The picture is drawn from memory as the frame ends, so a write in the middle of the frame
// changes nothing that is drawn already: nothing to do before it.
void screenwrite(int) {}

void writeula(uint8_t value, int moment) {
    if ((value ^ uladat) & 7) {
        std::printf("Border now %i\n", value & 7);
        recordborder(value & 7, moment);
    }
    uladat = value;
    micwrite(moment, value >> 3 & 1);
}

void pollline(int line, int moment) {
    tapehook(moment, false);
    micpoll(moment);
    if (line == 0) {
        startborderframe();
        if (aychip) startayframe();
    }
    border[line] = uladat & 7;
    speakerstat[line] = uladat & 0x18;
    tstat[line] = tapestat;
}
