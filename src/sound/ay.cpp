// The 128K model's sound chip, the AY-3-8912: three square-wave tone channels, a noise
// generator, a mixer, and amplitudes on a logarithmic scale or from the envelope generator.
//
// The chip runs in stretches, only as far as it must: up to each register write (at the T-state
// the processor made it) and to the end of each frame. Within a stretch it jumps from one change
// of its output to the next, so a frame costs a step per line and per change, not one per chip
// tick; generators that cannot be heard make no changes and are caught up at the next write.
// Each line's output is summed over its time, so that a sample is the line's average: notes
// above half the sample rate blur into their mean level instead of folding back as false tones.
#include <algorithm>
#include <limits>

#include "sound/sound.h"

int aychip;
uint8_t ayregs[16];
uint8_t aylatch;
int aytone[3];
int64_t aytonedue[3];
uint32_t aynoise = 1;
int64_t aynoisedue;
int ayenvstep;
int ayenvrising;
int ayenvheld;
int64_t ayenvdue;
int64_t aytickzero;
int aytime;
int64_t aylines[312];
int ayheard;
int aylevel;
int64_t aynextdue;

namespace {

constexpr int frameunits = tstatesperframe * ayunitspertstate;
constexpr int lineunits = ayunitsperline;
constexpr int64_t never = std::numeric_limits<int64_t>::max();

// The registers by number; tone periods are pairs from 0 (fine, then coarse), amplitudes three
// from 8, one a channel.
constexpr int noiseregister = 6;
constexpr int mixerregister = 7;    // bits 0-2 shut out tone A-C, bits 3-5 noise A-C
constexpr int amplituderegister = 8;
constexpr int envfineregister = 11;
constexpr int envcoarseregister = 12;
constexpr int envshaperegister = 13;

// The bits each register keeps.
constexpr uint8_t registerbits[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                      0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

constexpr uint8_t useenvelope = 0x10; // amplitude bit: the envelope's level in place of bits 0-3
constexpr uint8_t envhold = 1, envalternate = 2, envattack = 4, envcontinue = 8; // shape bits

// One channel's output at each amplitude level, in 1/256 of a sample step: 3 dB a step down
// from the loudest, which is a third of the chip's share of the range; level 0 is silence.
constexpr int volumes[16] = {0,   84,   119,  168,  238,  336,  475,  672,
                             950, 1344, 1901, 2688, 3801, 5376, 7603, 10752};
static_assert(3 * volumes[15] == ayheadroom * 256);

// Periods in ticks. A tone flips every period; the noise shifts and the envelope steps every
// two ticks a period unit. A period of 0 counts as 1.
int toneperiod(int channel) {
    return std::max(1, (ayregs[2 * channel + 1] << 8) | ayregs[2 * channel]);
}
int noiseperiod() { return 2 * std::max(1, int(ayregs[noiseregister])); }
int envperiod() { return 2 * std::max(1, (ayregs[envcoarseregister] << 8) | ayregs[envfineregister]); }

// The generators heard: a tone through a channel with an amplitude that the mixer lets it
// reach, the noise through any such channel, the envelope while some channel takes its level
// and it has not ended.
constexpr int noiseheard = 1 << 3;
constexpr int envelopeheard = 1 << 4;

int heardgenerators() {
    int heard = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const uint8_t amplitude = ayregs[amplituderegister + channel];
        if (!(amplitude & 0x1F)) continue;
        if (!(ayregs[mixerregister] & (1 << channel))) heard |= 1 << channel;
        if (!(ayregs[mixerregister] & (8 << channel))) heard |= noiseheard;
        if ((amplitude & useenvelope) && !ayenvheld) heard |= envelopeheard;
    }
    return heard;
}

int envelopelevel() { return ayenvrising ? ayenvstep : 15 - ayenvstep; }

// Each channel's output while it is open, from its amplitude or the envelope's level: kept
// from one register write or envelope step to the next, since the outputs change far more often.
int loudness[3];

void settleloudness() {
    for (int channel = 0; channel < 3; ++channel) {
        const uint8_t amplitude = ayregs[amplituderegister + channel];
        loudness[channel] = volumes[(amplitude & useenvelope) ? envelopelevel() : amplitude & 15];
    }
}

// Each channel gives its loudness while its tone and its noise output are both high; the mixer
// holds either high for the channel when it shuts it out.
int outputlevel() {
    int level = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int shut = ayregs[mixerregister] >> channel;
        const int open = (aytone[channel] | shut) & (int(aynoise) | shut >> 3) & 1;
        if (open) level += loudness[channel];
    }
    return level;
}

void shiftnoise() { aynoise = (aynoise >> 1) | (((aynoise ^ (aynoise >> 3)) & 1) << 16); }

// One step of the envelope. At the end of a cycle a shape without "continue" drops to 0 and
// holds; with "hold" it keeps its last level, or the other end when it also alternates;
// otherwise it starts the next cycle, turned round when it alternates.
void stepenvelope() {
    if (ayenvheld || ++ayenvstep < 16) return;
    const uint8_t shape = ayregs[envshaperegister];
    if (!(shape & envcontinue)) {
        ayenvheld = 1;
        ayenvrising = 0;
        ayenvstep = 15;
    } else if (shape & envhold) {
        ayenvheld = 1;
        if (shape & envalternate) ayenvrising ^= 1;
        ayenvstep = 15;
    } else {
        if (shape & envalternate) ayenvrising ^= 1;
        ayenvstep = 0;
    }
}

void restartenvelope(int64_t now) {
    ayenvstep = 0;
    ayenvrising = (ayregs[envshaperegister] & envattack) ? 1 : 0;
    ayenvheld = 0;
    ayenvdue = now + envperiod();
}

// The tick of the next change among the generators that are heard.
int64_t nextchange() {
    int64_t due = never;
    for (int channel = 0; channel < 3; ++channel)
        if (ayheard & (1 << channel)) due = std::min(due, aytonedue[channel]);
    if (ayheard & noiseheard) due = std::min(due, aynoisedue);
    if (ayheard & envelopeheard) due = std::min(due, ayenvdue);
    return due;
}

// What follows from the generators' outputs: kept until one of them changes.
void settleoutput() {
    aylevel = outputlevel();
    aynextdue = nextchange();
}

// What follows from the registers and the envelope as well: which generators are heard, and
// how loud each channel is.
void settle() {
    ayheard = heardgenerators();
    settleloudness();
    settleoutput();
}

void stepgenerators(int64_t tick) {
    for (int channel = 0; channel < 3; ++channel) {
        if (aytonedue[channel] != tick || !(ayheard & (1 << channel))) continue;
        aytone[channel] ^= 1;
        aytonedue[channel] += toneperiod(channel);
    }
    if (aynoisedue == tick && (ayheard & noiseheard)) {
        shiftnoise();
        aynoisedue += noiseperiod();
    }
    if (ayenvdue == tick && (ayheard & envelopeheard)) {
        stepenvelope();
        ayenvdue += envperiod();
        settle(); // an envelope that ends is heard no more
        return;
    }
    settleoutput();
}

// The output held at its level from the chip's time up to until, line by line.
void accumulate(int until) {
    if (until <= aytime) return;
    int line = aytime / lineunits;
    for (int lineend = (line + 1) * lineunits; lineend < until; lineend += lineunits) {
        aylines[line++] += int64_t(aylevel) * (lineend - aytime);
        aytime = lineend;
    }
    aylines[line] += int64_t(aylevel) * (until - aytime);
    aytime = until;
}

int64_t ticktime(int64_t tick) { return tick == never ? never : aytickzero + tick * ayunitspertick; }

// The last tick at or before the chip's time.
int64_t currenttick() { return (aytime - aytickzero) / ayunitspertick; }

// Moves a generator's due tick past now by whole periods; gives how many periods it passed.
int64_t passperiods(int64_t& due, int period, int64_t now) {
    if (due > now) return 0;
    const int64_t periods = (now - due) / period + 1;
    due += periods * period;
    return periods;
}

// Brings the generators that were not heard up to the present: a tone keeps its phase and the
// envelope its place in its shape. The noise register stands still while unheard; its
// sequence is unpredictable anyway.
void catchup(int64_t now) {
    for (int channel = 0; channel < 3; ++channel)
        aytone[channel] ^= int(passperiods(aytonedue[channel], toneperiod(channel), now) & 1);
    passperiods(aynoisedue, noiseperiod(), now);
    int64_t steps = passperiods(ayenvdue, envperiod(), now);
    // A shape repeats every two cycles, and one that holds does so within the first.
    if (steps > 32) steps = 32 + steps % 32;
    while (steps-- > 0) stepenvelope();
}

// A new period takes effect as the chip's counter meets it: the count so far stands, and a
// count already past the new period ends at the next tick.
void retime(int64_t& due, int oldperiod, int newperiod, int64_t now) {
    due = std::max(now + 1, due + newperiod - oldperiod);
}

} // namespace

void selectay(uint8_t value) { aylatch = value; }

uint8_t readay() { return aylatch < 16 ? ayregs[aylatch] : 0xFF; }

void writeay(uint8_t value, int moment) {
    if (aylatch >= 16) return;
    runay(moment);
    const int64_t now = currenttick();
    catchup(now);
    const int tones[3] = {toneperiod(0), toneperiod(1), toneperiod(2)};
    const int noise = noiseperiod();
    const int envelope = envperiod();
    ayregs[aylatch] = value & registerbits[aylatch];
    for (int channel = 0; channel < 3; ++channel)
        retime(aytonedue[channel], tones[channel], toneperiod(channel), now);
    retime(aynoisedue, noise, noiseperiod(), now);
    retime(ayenvdue, envelope, envperiod(), now);
    if (aylatch == envshaperegister) restartenvelope(now);
    settle();
}

void resetay() {
    std::fill(std::begin(ayregs), std::end(ayregs), 0);
    aylatch = 0;
    aytime = 0;
    aytickzero = 0;
    std::fill(std::begin(aylines), std::end(aylines), 0);
    for (int channel = 0; channel < 3; ++channel) {
        aytone[channel] = 0;
        aytonedue[channel] = toneperiod(channel);
    }
    aynoise = 1;
    aynoisedue = noiseperiod();
    restartenvelope(0);
    settle();
}

// The chip's clock runs at the same rate against a frame of either length: a moment is the
// same share of frameunits as of the frame being run, exactly moment units of a T-state on a
// frame of tstatesperframe.
void runay(int moment) {
    const int64_t length = frametstates();
    const auto target = int(std::clamp<int64_t>(moment, 0, length) * frameunits / length);
    if (target <= aytime) return;
    for (int64_t changeat = ticktime(aynextdue); changeat <= target; changeat = ticktime(aynextdue)) {
        accumulate(int(changeat));
        stepgenerators(aynextdue);
    }
    accumulate(target);
}

void startayframe() {
    runay(frametstates());
    aytime = 0;
    aytickzero -= frameunits;
    std::fill(std::begin(aylines), std::end(aylines), 0);
}

