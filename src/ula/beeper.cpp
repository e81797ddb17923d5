// The beeper's samples: one per line of the frame, from the speaker bits captured at its start.
#include "ula.h"

int soundon;

namespace {

// EAR drives the speaker over nearly the whole range and MIC adds a little, as on the real
// machine. The ROM holds MIC high while it toggles EAR for BEEP and the key click, so a
// level from either bit alone would make them silent.
constexpr uint8_t earlevel = 0xE0;
constexpr uint8_t miclevel = 0x1F;

} // namespace

void makesamples(uint8_t* samples) {
    for (int line = 0; line < linesperframe; ++line) {
        const int bits = speakerstat[line];
        samples[line] = uint8_t(((bits & 0x10) ? earlevel : 0) | ((bits & 0x08) ? miclevel : 0));
    }
}
