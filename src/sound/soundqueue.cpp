// The sound queue between the emulation's frames and the stream's buffers. Plain code without the
// sound library, so that it runs headless.
//
// The stream takes its buffers in groups (one group per half of its own double buffer), so the
// queue must hold a whole group and a margin at the moment a group is taken: playing starts once
// that much is queued, and from then on each take leaves the margin behind. A take that finds the
// queue short shows that the host is later than the margin allows, so the margin grows a frame.
//
// The timer and the sound device keep different clocks, and the mixer's resampling adds an error
// of its own (Allegro's mixer steps through a 15600 Hz stream at 44100 Hz some 0.6% slow), so the
// margin creeps up or down. The least margin a window of takes left is what matters: a take that
// finds the queue short is a gap, while a margin that is high only for a while (the mixer late
// and then catching up) is harmless. While that least margin stays out of its band, a sample is
// dropped or repeated now and then, spread over the buffers, and the rate needed is learned.
#include <algorithm>

#include "sound/sound.h"

SoundQueue soundqueue;

namespace {

constexpr int capacity = soundqueueframes * soundframe;
// Frames queued beyond a group when it is taken: how late the emulation may be without a gap.
// Two to start with; each stall adds one, up to six.
constexpr int firstmargin = 2;
constexpr int largestmargin = 6;
// Frames beyond the priming level that the queue takes before it counts as overflowing: a
// mixer that stood for a second or two, with the device playing from its own buffer, finds its
// sound still waiting when it catches up.
constexpr int overflowframes = 100;
constexpr int largestgroup = soundqueueframes - largestmargin - overflowframes;
// Takes in a window: a second of sound.
constexpr int window = 50;
// How much of a window's departure from the band goes into the rate at once, and how much into
// the learned drift; a departure counts up to two frames, so one odd window moves little.
constexpr double rategain = 0.5;
constexpr double driftgain = 0.06;
constexpr int largestdeparture = 2 * soundframe;
// At most this many samples dropped or repeated in a buffer: 1.3% of the rate, twice what the
// clocks differ by, and still a change of a sample in 78.
constexpr double largestrate = 4;

// How far the least fill left after a window's takes lies outside the band it may keep to
// without a correction: from a frame below the margin (bursts of frames take that much of it)
// to a frame above it.
int departure(int lowest, int margin) {
    const int low = (margin - 1) * soundframe;
    const int high = (margin + 1) * soundframe;
    if (lowest > high) return std::min(lowest - high, largestdeparture);
    if (lowest < low) return std::max(lowest - low, -largestdeparture);
    return 0;
}

double limitrate(double value) { return std::clamp(value, -largestrate, largestrate); }

} // namespace

void SoundQueue::restart(int buffersatonce) {
    group = std::clamp(buffersatonce, 1, largestgroup);
    margin = firstmargin;
    clear();
}

// The drift learned is the clocks', so it is kept; only the correction of the fill starts again.
void SoundQueue::clear() {
    first = 0;
    fill = 0;
    playing = false;
    startwindow();
    rate = drift;
    owed = 0;
}

int SoundQueue::primed() const { return (group + margin) * soundframe; }

void SoundQueue::push(const uint8_t* frame) {
    // Sound queued this long after its time would only be late: start again from the newest.
    if (fill + soundframe > primed() + overflowframes * soundframe) clear();
    for (int i = 0; i < soundframe; ++i) samples[(first + fill + i) % capacity] = frame[i];
    fill += soundframe;
}

void SoundQueue::pull(uint8_t* buffer) {
    if (!playing) {
        if (fill < primed()) return hold(buffer, 0);
        // What waited beyond the priming level is late already.
        discard(fill - primed());
        playing = true;
    }
    if (fill < soundframe) { // a stall: what is left, then the level it ends on
        const int left = fill;
        take(buffer, left, left);
        hold(buffer, left);
        playing = false;
        margin = std::min(margin + 1, largestmargin);
        startwindow(); // the clocks are compared over takes that found the queue ready only
        return;
    }
    take(buffer, soundframe, std::min(soundframe + correction(), fill));
    watch();
}

int SoundQueue::correction() {
    owed += rate;
    const int whole = int(owed);
    owed -= whole;
    return whole;
}

void SoundQueue::watch() {
    lowest = std::min(lowest, fill);
    if (++takes < window) return;
    const int off = departure(lowest, margin);
    drift = limitrate(drift + driftgain * off / window);
    rate = limitrate(drift + rategain * off / window);
    startwindow();
}

void SoundQueue::startwindow() {
    lowest = INT32_MAX;
    takes = 0;
}

// Each of the samples comes from the middle of its share of the queued ones, so the samples
// dropped or repeated fall evenly across the buffer.
void SoundQueue::take(uint8_t* buffer, int length, int count) {
    for (int i = 0; i < length; ++i)
        buffer[i] = samples[(first + (2 * i + 1) * count / (2 * length)) % capacity];
    if (length > 0) last = buffer[length - 1];
    discard(count);
}

void SoundQueue::hold(uint8_t* buffer, int from) {
    std::fill(buffer + from, buffer + soundframe, last);
}

void SoundQueue::discard(int count) {
    first = (first + count) % capacity;
    fill -= count;
}
