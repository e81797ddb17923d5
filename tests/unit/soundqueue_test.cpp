// The sound queue between the emulation's frames and the stream's buffers, driven headless:
// frames pushed and buffers pulled in the patterns the main loop and the mixer make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/sound.h"

namespace {

constexpr double frameperiod = 23860 / 1193181.0;  // the 50.0076 Hz timer
constexpr double bufferperiod = double(soundframe) / soundrate; // the stream at its nominal rate

// Frames whose samples count up, one step a sample, so that a sample lost or played twice shows
// as a step other than one between neighbours of the output.
class Counting {
public:
    explicit Counting(int group) : queue(std::make_unique<SoundQueue>()) { queue->restart(group); }

    void push() {
        uint8_t frame[soundframe];
        for (uint8_t& sample : frame) sample = next++;
        queue->push(frame);
    }

    // A buffer pulled; its samples are counted once the queue plays from its samples.
    void pull() {
        uint8_t buffer[soundframe];
        const bool priming = !queue->playing;
        queue->pull(buffer);
        if (priming && !queue->playing) return; // still priming: the held level
        if (!queue->playing) ++stalls;
        for (const uint8_t sample : buffer) count(sample);
    }

    void count(uint8_t sample) {
        if (played++ > 0) {
            const uint8_t step = sample - previous;
            drops += step == 2;
            repeats += step == 0;
            jumps += step > 2;
        }
        previous = sample;
    }

    std::unique_ptr<SoundQueue> queue;
    uint8_t next = 0;          // the next sample pushed
    uint8_t previous = 0;      // the last sample played
    int64_t played = 0;        // samples played
    int64_t drops = 0;         // single samples dropped
    int64_t repeats = 0;       // single samples played twice
    int64_t jumps = 0;         // more than a sample lost at once
    int stalls = 0;            // takes that found the queue short
};

struct Pattern {
    const char* name;
    int group;                 // buffers the stream takes at once
    std::vector<int> pushes;   // frames the main loop runs in each step of the cycle
    std::vector<int> pulls;    // buffers the stream takes in each step of the cycle
};

TEST(SoundQueue, BurstsOfFramesAndOfTakesLoseAndRepeatNothing) {
    const Pattern patterns[] = {
        {"one frame a step, the stream's groups of four", 4, {1, 1, 1, 1}, {0, 0, 0, 4}},
        {"frames in pairs", 4, {2, 0, 2, 0}, {4, 0, 0, 0}},
        {"four owed frames at once, taken a step later", 4, {0, 0, 0, 4}, {0, 4, 0, 0}},
        {"uneven bursts on both sides", 4, {3, 0, 1, 0, 2, 2, 0, 0}, {0, 4, 0, 0, 0, 4, 0, 0}},
        {"a stream that takes one at a time", 1, {0, 2, 0, 2}, {1, 1, 1, 1}},
        {"two at a time, frames in pairs", 2, {2, 0, 0, 2, 0, 0}, {0, 2, 0, 0, 0, 2}},
    };
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        Counting run(pattern.group);
        for (int step = 0; step < 20000; ++step) {
            const size_t at = step % pattern.pushes.size();
            for (int i = 0; i < pattern.pushes[at]; ++i) run.push();
            for (int i = 0; i < pattern.pulls[at]; ++i) run.pull();
        }
        EXPECT_GT(run.played, 4000 * soundframe);
        EXPECT_EQ(run.drops + run.repeats + run.jumps, 0);
        EXPECT_EQ(run.stalls, 0);
    }
}

// An hour of frames on the timer's clock against groups of buffers taken on the device's,
// the two clocks apart by the given part.
struct Clocks {
    const char* name;
    double devicefaster;
};

TEST(SoundQueue, FollowsClocksThatDifferForAnHour) {
    const Clocks cases[] = {
        {"device 0.02% fast", 0.0002},
        {"device 0.02% slow", -0.0002},
        {"Allegro's mixer at 44100 Hz, 0.6% slow", -0.0062},
    };
    for (const Clocks& clocks : cases) {
        SCOPED_TRACE(clocks.name);
        Counting run(4);
        const double groupperiod = 4 * bufferperiod / (1 + clocks.devicefaster);
        double nextframe = 0, nextgroup = groupperiod / 2;
        int highest = 0;
        while (nextgroup < 3600) {
            if (nextframe <= nextgroup) {
                run.push();
                nextframe += frameperiod;
                continue;
            }
            for (int i = 0; i < 4; ++i) run.pull();
            if (nextgroup > 10) highest = std::max(highest, run.queue->fill); // once learned
            nextgroup += groupperiod;
        }
        // What a group leaves queued neither runs out nor creeps up: at most the margin of two
        // frames, a frame of the band above it and a frame of correction.
        EXPECT_EQ(run.stalls, 0);
        EXPECT_EQ(run.jumps, 0);
        EXPECT_LE(highest, 4 * soundframe + soundframe / 2);
        // The samples dropped or repeated make up the difference of the clocks, one at a time.
        const double difference = (1 / frameperiod - soundrate / soundframe * (1 + clocks.devicefaster)) *
                                  3600 * soundframe;
        EXPECT_NEAR(double(run.drops - run.repeats), difference, std::abs(difference) * 0.05 + 2 * soundframe);
    }
}

// A stream taking one buffer at a time, primed and played until the queue is empty.
std::unique_ptr<SoundQueue> playedempty() {
    auto queue = std::make_unique<SoundQueue>();
    queue->restart(1);
    uint8_t frame[soundframe] = {};
    uint8_t buffer[soundframe];
    while (queue->fill < queue->primed()) queue->push(frame);
    while (queue->fill >= soundframe) queue->pull(buffer);
    return queue;
}

TEST(SoundQueue, StallHoldsTheLastLevelThenPrimesWithALargerMargin) {
    auto queue = playedempty();
    EXPECT_TRUE(queue->playing);
    EXPECT_EQ(queue->margin, 2);
    // Half a frame arrives, then nothing: the half plays, then its last level stays.
    uint8_t frame[soundframe];
    for (int i = 0; i < soundframe; ++i) frame[i] = uint8_t(i < soundframe / 2 ? 0xE0 : 0x1F);
    queue->push(frame);
    uint8_t buffer[soundframe];
    queue->pull(buffer);
    queue->pull(buffer); // a frame short: the stall
    EXPECT_FALSE(queue->playing);
    for (int i = 0; i < soundframe; ++i) EXPECT_EQ(buffer[i], 0x1F) << i;
    queue->pull(buffer);
    for (int i = 0; i < soundframe; ++i) EXPECT_EQ(buffer[i], 0x1F) << i;
    // A stall shows the host is later than the margin allowed: playing waits for one more frame.
    EXPECT_EQ(queue->margin, 3);
    std::fill(std::begin(frame), std::end(frame), uint8_t(0xE0));
    for (int i = 0; i < 3; ++i) queue->push(frame);
    queue->pull(buffer);
    EXPECT_FALSE(queue->playing);
    EXPECT_EQ(buffer[0], 0x1F);
    queue->push(frame);
    queue->pull(buffer);
    EXPECT_TRUE(queue->playing);
    EXPECT_EQ(buffer[0], 0xE0);
}

// Frame n holds n in every sample, so a buffer tells which frame it came from.
void pushframes(SoundQueue& queue, int from, int to) {
    uint8_t frame[soundframe];
    for (int n = from; n < to; ++n) {
        std::fill(std::begin(frame), std::end(frame), uint8_t(n));
        queue.push(frame);
    }
}

TEST(SoundQueue, SoundThatWaitedTooLongIsDroppedNotPlayedLate) {
    SoundQueue queue;
    queue.restart(4);
    uint8_t buffer[soundframe];
    // Priming finds twenty frames where six were wanted: the oldest fourteen are late.
    pushframes(queue, 0, 20);
    queue.pull(buffer);
    EXPECT_EQ(buffer[0], 14);
    EXPECT_EQ(queue.fill, 5 * soundframe);
    // A stream that stood while frames kept coming: past a hundred frames beyond the priming
    // level the queue starts again from the newest frame.
    pushframes(queue, 20, 20 + 101);
    EXPECT_EQ(queue.fill, 106 * soundframe);
    pushframes(queue, 121, 122);
    EXPECT_EQ(queue.fill, soundframe);
    EXPECT_FALSE(queue.playing);
    pushframes(queue, 122, 127);
    queue.pull(buffer);
    EXPECT_EQ(buffer[0], 121);
}

} // namespace
