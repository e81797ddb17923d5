// The beeper's samples: one per line of the frame, from the speaker bits captured at its start,
// with the sound chip's output over the line added when the chip is emulated.
#include "ula.h"

int soundon;

namespace {

// EAR drives the speaker over nearly the whole range and MIC adds a little, as on the real
// machine. The ROM holds MIC high while it toggles EAR for BEEP and the key click, so a
// level from either bit alone would make them silent.
constexpr uint8_t earlevel = 0xE0;
constexpr uint8_t miclevel = 0x1F;

// With the sound chip, the beeper takes half of the range and the chip the rest, so that the
// beeper and three loud channels together do not clip.
static_assert(((earlevel | miclevel) >> 1) + ayheadroom <= 0xFF);

} // namespace

void makesamples(uint8_t* samples) {
    if (aychip) runay(tstatesperframe);
    const int beepershift = aychip ? 1 : 0;
    for (int line = 0; line < linesperframe; ++line) {
        const int bits = speakerstat[line];
        const int beeper = ((bits & 0x10) ? earlevel : 0) | ((bits & 0x08) ? miclevel : 0);
        samples[line] = uint8_t((beeper >> beepershift) + (aychip ? aysample(line) : 0));
    }
}
