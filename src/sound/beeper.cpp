// The beeper's samples: 312 a frame, with the sound chip's output over each sample's time added
// when the chip is emulated. The documented machine takes each line's from the speaker bits
// captured at its start; the exact machine averages the speaker over each 312th of the frame,
// from every change with its T-state, so that a tone toggled within a line is heard at its pitch.
#include <algorithm>

#include "sound/sound.h"
#include "z80/z80.h"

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

int speakerlevel(int bits) { return ((bits & 0x10) ? earlevel : 0) | ((bits & 0x08) ? miclevel : 0); }

// The speaker level at the start of each line.
void linelevels(int* levels) {
    for (int line = 0; line < linesperframe; ++line) levels[line] = speakerlevel(speakerstat[line]);
}

// The speaker's average over each sample's stretch of the frame just run. Time is counted in
// 312ths of a T-state, so that sample i covers [i, i + 1) frame lengths exactly, whatever the
// frame's length.
void averagedlevels(int* levels) {
    const int64_t length = frametstates();
    int level = speakerlevel(speakerrecord.first);
    int64_t from = 0; // where the present level began
    int change = 0;
    for (int sample = 0; sample < soundframe; ++sample) {
        const int64_t end = (sample + 1) * length;
        int64_t sum = 0;
        for (; change < speakerrecord.count; ++change) {
            const int64_t at = std::clamp<int64_t>(speakerrecord.changes[size_t(change)].moment, 0, length) * soundframe;
            if (at >= end) break;
            sum += level * (at - std::max(from, end - length));
            from = at;
            level = speakerlevel(speakerrecord.changes[size_t(change)].colour);
        }
        sum += level * (end - std::max(from, end - length));
        levels[sample] = int((sum + length / 2) / length);
    }
}

} // namespace

void makesamples(uint8_t* samples) {
    const bool chip = soundchipfitted();
    if (chip) runay(frametstates());
    int levels[soundframe];
    if (exactmachine) averagedlevels(levels);
    else linelevels(levels);
    const int beepershift = chip ? 1 : 0;
    for (int line = 0; line < soundframe; ++line)
        samples[line] = uint8_t((levels[line] >> beepershift) + (chip ? aysample(line) : 0));
}
