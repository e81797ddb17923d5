// The ULA's port: the keyboard matrix read through the high address byte, the border and
// sound bits written, and their capture at every line start.
#include <cstdio>

#include "ula/ula.h"

uint8_t uladat;
int kempston;
int border[312];
int speakerstat[312];
int tstat[312];
uint8_t tapestat;
BorderRecord borderrecord;
BorderRecord speakerrecord;
uint8_t ulafreelines;
FrameTiming frametiming = timing48;

namespace {

void record(BorderRecord& changes, uint8_t value, int moment) {
    if (changes.count < maxborderchanges) changes.changes[size_t(changes.count++)] = {moment, value};
}

void startrecord(BorderRecord& changes, uint8_t first) {
    changes.first = first;
    changes.count = 0;
}

// The frame about to run begins with the border colour and the speaker the last one ended with.
void startrecords() {
    startrecord(borderrecord, uladat & 7);
    startrecord(speakerrecord, uladat & 0x18);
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

void writeula(uint8_t value, int moment) {
    if ((value ^ uladat) & 7) {
        std::printf("Border now %i\n", value & 7);
        record(borderrecord, value & 7, moment);
    }
    if ((value ^ uladat) & 0x18) record(speakerrecord, value & 0x18, moment);
    uladat = value;
    micwrite(moment, value >> 3 & 1);
}

void pollline(int line, int moment) {
    tapehook(moment, false);
    micpoll(moment);
    if (line == 0) {
        startrecords();
        startscreenfetch();
        if (soundchipfitted()) startayframe();
    }
    border[line] = uladat & 7;
    speakerstat[line] = uladat & 0x18;
    tstat[line] = tapestat;
}
