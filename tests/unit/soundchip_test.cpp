// The sound chip: its ports and register read-back, on the 128K and as an interface on the 48K,
// what it plays as heard in the frame's samples (pitch, noise, mixer, amplitudes, envelope
// shapes), and its registers and its flag in Z80 snapshots.
#include <cmath>
#include <complex>
#include <numbers>

#include "machine_fixture.h"
#include "snapshot/snapshot.h"

using namespace testmachine;

namespace {

// The register's bits that read back.
constexpr uint8_t readback[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                  0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};
constexpr double chipclock = 1773400;
constexpr double samplerate = 15600;

class SoundChip : public Machine {
protected:
    void SetUp() override {
        startmachine(1);
        aychip = 1;
        // Port writes are made at T-state 0 of the frame.
        curline = 0;
        cycles = tstatesperline;
    }
    void TearDown() override {
        aychip = 0;
        exactmachine = 0;
        frametiming = timing48;
        resetay();
    }

    static void set(int reg, int value) {
        z80out(0xFFFD, uint8_t(reg));
        z80out(0xBFFD, uint8_t(value));
    }

    // The samples of the coming frames, the chip's only (the speaker bits stay clear).
    static std::vector<int> play(int frames) {
        std::vector<int> heard;
        uint8_t samples[linesperframe];
        for (int frame = 0; frame < frames; ++frame) {
            makesamples(samples);
            heard.insert(heard.end(), samples, samples + linesperframe);
            pollline(0, 0);
        }
        return heard;
    }

    // Channel A alone at a constant amplitude (tone and noise shut out): its level in samples.
    static int steadylevel(int amplitude) {
        resetay();
        set(7, 0x3F);
        set(8, amplitude);
        return play(1)[100];
    }
};

double mean(const std::vector<int>& values) {
    double sum = 0;
    for (const int v : values) sum += v;
    return sum / double(values.size());
}

// Frequency from the crossings of the samples' mean level.
double crossingfrequency(const std::vector<int>& samples) {
    const double middle = mean(samples);
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) crossings += (samples[i] > middle) != (samples[i - 1] > middle);
    return crossings / 2.0 / (double(samples.size()) / samplerate);
}

// ---- Ports ----

struct PortCase {
    uint16_t port;
    bool selects; // a write picks the register
    bool writes;  // a write sets the picked register
    bool reads;   // a read gives the picked register
};

TEST_F(SoundChip, PortsAreDecodedByLines15And14And1) {
    const PortCase cases[] = {
        {0xFFFD, true, false, true},  {0xC001, true, false, true},  {0xFFF9, true, false, true},
        {0xBFFD, false, true, false}, {0x8001, false, true, false}, {0xBFF9, false, true, false},
        {0xFFFF, false, false, false}, {0xBFFF, false, false, false}, // line 1 high
        {0x7FFD, false, false, false}, {0x3FFD, false, false, false}, // line 15 low: paging
        {0xFFFC, false, false, false}, {0xBFFC, false, false, false}, // even: the ULA
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << std::hex << c.port);
        resetay();
        set(2, 0x44);
        selectay(5);
        z80out(c.port, 2);
        EXPECT_EQ(aylatch, c.selects ? 2 : 5);
        selectay(2);
        z80out(c.port, 0x99);
        EXPECT_TRUE(hexeq(ayregs[2], c.writes ? 0x99 : 0x44));
        selectay(2);
        if (c.port & 1) {
            EXPECT_TRUE(hexeq(z80in(c.port), c.reads ? ayregs[2] : 0x00));
        }
    }
}

TEST_F(SoundChip, RegistersReadBackTheirOwnBits) {
    for (int reg = 0; reg < 16; ++reg) {
        SCOPED_TRACE(testing::Message() << "register " << reg);
        set(reg, 0xFF);
        EXPECT_TRUE(hexeq(z80in(0xFFFD), readback[reg]));
        set(reg, 0xA5);
        EXPECT_TRUE(hexeq(z80in(0xFFFD), 0xA5 & readback[reg]));
    }
}

// The upper half of the latch must be 0 for the chip to answer, as on the real chip.
TEST_F(SoundChip, ALatchOf16OrMoreReachesNoRegister) {
    for (int reg = 0; reg < 16; ++reg) set(reg, 0x0F);
    for (const int latch : {0x10, 0x1F, 0x80, 0xFF}) {
        z80out(0xFFFD, uint8_t(latch));
        z80out(0xBFFD, 0x00);
        EXPECT_TRUE(hexeq(z80in(0xFFFD), 0xFF));
    }
    for (int reg = 0; reg < 16; ++reg) EXPECT_TRUE(hexeq(ayregs[reg], 0x0F & readback[reg]));
}

TEST_F(SoundChip, OffEveryOddPortReadsZeroAndWritesReachNothing) {
    for (int reg = 0; reg < 16; ++reg) set(reg, 0x0F);
    aychip = 0;
    for (const int model : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        spec128 = model;
        for (const uint16_t port : {0xFFFD, 0xBFFD, 0xC001, 0x7FFD, 0x001F, 0xFFFF})
            EXPECT_TRUE(hexeq(z80in(port), 0x00)) << std::hex << port;
        z80out(0xFFFD, 0x03);
        z80out(0xBFFD, 0x00);
        EXPECT_EQ(aylatch, 15);
        EXPECT_TRUE(hexeq(ayregs[15], 0x0F));
    }
}

TEST_F(SoundChip, ResetSilencesIt) {
    set(7, 0x3E);
    set(0, 100);
    set(8, 15);
    EXPECT_GT(mean(play(2)), 5);
    resetz80();
    for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(ayregs[reg], 0);
    EXPECT_EQ(mean(play(2)), 0);
}

// ---- Sound ----

// The pitch is the chip clock over 16 periods; period 0 plays as period 1.
TEST_F(SoundChip, TonePitchFollowsThePeriod) {
    for (const int period : {56, 100, 252, 1000, 4095}) {
        SCOPED_TRACE(testing::Message() << "period " << period);
        resetay();
        set(7, 0x3E);
        set(2 * 0, period & 0xFF);
        set(2 * 0 + 1, period >> 8);
        set(8, 15);
        const double expected = chipclock / 16 / period;
        EXPECT_NEAR(crossingfrequency(play(100)), expected, expected * 0.005 + 0.5);
    }
}

TEST_F(SoundChip, NotesAboveHalfTheSampleRateBlurIntoTheirMeanLevel) {
    const int full = steadylevel(15);
    std::vector<int> heard[2];
    for (const int period : {0, 1}) {
        resetay();
        set(7, 0x3E);
        set(0, period);
        set(8, 15);
        heard[period] = play(2);
        for (const int sample : heard[period]) EXPECT_NEAR(sample, full / 2.0, 1.0);
    }
    EXPECT_EQ(heard[0], heard[1]);
}

// The exact 128K's frame of 70908 T-states: the chip runs over the whole of it, and the frame's
// last sample covers its last 227.3 T-states. A level set at T-state 70681, 0.3 into that
// sample, fills it.
TEST_F(SoundChip, OnTheExact128KFrameAWriteNearItsEndIsHeardInTheLastSample) {
    exactmachine = 1;
    frametiming = timing128;
    const int full = steadylevel(15);
    resetay();
    set(7, 0x3F);
    curline = 310;
    cycles = 70908 - 70681;
    set(8, 15);
    const std::vector<int> heard = play(1);
    EXPECT_EQ(heard[310], heard[0]);
    EXPECT_NEAR(heard[311], full, 1);
}

TEST_F(SoundChip, ChannelsBAndCUseTheirOwnRegisters) {
    for (const int channel : {1, 2}) {
        resetay();
        set(7, 0x3F & ~(1 << channel));
        set(2 * channel, 100);
        set(8 + channel, 15);
        EXPECT_NEAR(crossingfrequency(play(50)), chipclock / 16 / 100, 6);
    }
}

// The noise spreads its power over the whole band, where a tone puts nearly all of it in a
// couple of frequencies.
TEST_F(SoundChip, NoiseIsBroad) {
    auto spectrum = [](const std::vector<int>& samples) {
        const size_t n = 2048;
        const double average = mean(std::vector<int>(samples.begin(), samples.begin() + n));
        std::vector<double> power(n / 2);
        for (size_t k = 1; k < n / 2; ++k) {
            std::complex<double> sum;
            for (size_t i = 0; i < n; ++i)
                sum += (samples[i] - average) * std::polar(1.0, -2 * std::numbers::pi * double(k * i) / double(n));
            power[k] = std::norm(sum);
        }
        return power;
    };
    auto shareofstrongest = [](std::vector<double> power, size_t bins) {
        double total = 0;
        for (const double p : power) total += p;
        std::sort(power.rbegin(), power.rend());
        double top = 0;
        for (size_t i = 0; i < bins; ++i) top += power[i];
        return top / total;
    };
    set(6, 2);
    set(7, 0x37); // noise on A only
    set(8, 15);
    const std::vector<double> noise = spectrum(play(7));
    EXPECT_LT(shareofstrongest(noise, 10), 0.1);
    for (int quarter = 0; quarter < 4; ++quarter) {
        double inside = 0, outside = 0;
        for (size_t k = 0; k < noise.size(); ++k) (int(k * 4 / noise.size()) == quarter ? inside : outside) += noise[k];
        EXPECT_GT(inside / (inside + outside), 0.1) << "quarter " << quarter;
    }
    resetay();
    set(7, 0x3E);
    set(0, 200);
    set(8, 15);
    EXPECT_GT(shareofstrongest(spectrum(play(7)), 10), 0.7);
}

// Each channel is heard while its tone and its noise output are high; the mixer holds either
// high when it shuts it out.
TEST_F(SoundChip, MixerBitsGateToneAndNoise) {
    struct Case {
        const char* what;
        int mixer;
        double share; // of the steady level, on average
        bool steady;
    };
    const Case cases[] = {
        {"both shut out: steady", 0x3F, 1.0, true},
        {"tone", 0x3E, 0.5, false},
        {"noise", 0x37, 0.5, false},
        {"tone and noise", 0x36, 0.25, false},
        {"only B and C open, which are silent", 0x09, 1.0, true},
    };
    const int full = steadylevel(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetay();
        set(0, 60);
        set(6, 10);
        set(7, c.mixer);
        set(8, 15);
        const std::vector<int> heard = play(20);
        EXPECT_NEAR(mean(heard), full * c.share, full * 0.06);
        EXPECT_EQ(*std::min_element(heard.begin(), heard.end()) == full, c.steady);
    }
}

// 3 dB a step: each level is the one two steps up halved; 0 is silence.
TEST_F(SoundChip, AmplitudesFollowTheLogarithmicScale) {
    int levels[16];
    for (int a = 0; a < 16; ++a) levels[a] = steadylevel(a);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[15], ayheadroom / 3);
    for (int a = 1; a < 16; ++a) {
        SCOPED_TRACE(testing::Message() << "amplitude " << a);
        EXPECT_LE(levels[a - 1], levels[a]);
        EXPECT_NEAR(levels[a], levels[15] * std::pow(2.0, (a - 15) / 2.0), 0.5);
    }
}

TEST_F(SoundChip, BeeperAndThreeLoudChannelsDoNotClip) {
    set(7, 0x3F);
    for (const int channel : {0, 1, 2}) set(8 + channel, 15);
    for (int& bits : speakerstat) bits = 0x18;
    uint8_t samples[linesperframe];
    makesamples(samples);
    aychip = 0;
    uint8_t beeperonly[linesperframe];
    makesamples(beeperonly);
    EXPECT_EQ(samples[10], beeperonly[10] / 2 + ayheadroom);
    for (int& bits : speakerstat) bits = 0;
}

// Each shape's first two cycles, sampled in the middle of each step: 'u' climbs, 'd' falls,
// '0' and 'F' hold that level.
TEST_F(SoundChip, EnvelopeShapes) {
    const char* const cycles[16] = {"d0", "d0", "d0", "d0", "u0", "u0", "u0", "u0",
                                    "dd", "d0", "du", "dF", "uu", "uF", "ud", "u0"};
    int levels[16];
    for (int a = 0; a < 16; ++a) levels[a] = steadylevel(a);
    const int period = 64;                             // a step of 128 ticks
    const double linesperstep = 2.0 * period * 8 / chipclock * samplerate;
    for (int shape = 0; shape < 16; ++shape) {
        SCOPED_TRACE(testing::Message() << "shape " << shape);
        resetay();
        set(7, 0x3F);
        set(8, 0x10);
        set(11, period);
        set(13, shape);
        const std::vector<int> heard = play(3);
        for (int step = 0; step < 32; ++step) {
            const char kind = cycles[shape][step / 16];
            const int inside = step % 16;
            const int expected = kind == 'u' ? inside : kind == 'd' ? 15 - inside : kind == 'F' ? 15 : 0;
            const size_t at = size_t((step + 0.5) * linesperstep);
            EXPECT_EQ(heard[at], levels[expected]) << "step " << step;
        }
    }
}

TEST_F(SoundChip, WritingTheShapeRestartsTheEnvelope) {
    set(7, 0x3F);
    set(8, 0x10);
    set(11, 64);
    set(13, 8); // falling saw
    play(1);
    set(13, 8);
    EXPECT_EQ(play(1)[1], steadylevel(15));
}

// ---- Snapshots ----

TEST_F(SoundChip, RegistersSurviveAZ80RoundTrip) {
    for (int reg = 0; reg < 16; ++reg) set(reg, 0x5A + 13 * reg);
    selectay(9);
    const MachineState saved = capturestate();
    const std::vector<uint8_t> file = writez80(saved);
    EXPECT_EQ(file[38], 9);
    EXPECT_TRUE(hexeq(file[39 + 1], 0x67 & 0x0F));
    resetay();
    const SnapshotRead read = openz80(file, capturestate());
    ASSERT_TRUE(read.state);
    applystate(*read.state);
    EXPECT_EQ(aylatch, 9);
    for (int reg = 0; reg < 16; ++reg)
        EXPECT_TRUE(hexeq(ayregs[reg], uint8_t(0x5A + 13 * reg) & readback[reg])) << "register " << reg;
}

TEST_F(SoundChip, ASnapshotWithoutTheChipLeavesItReset) {
    auto loaded = [](const std::vector<uint8_t>& file) {
        for (int reg = 0; reg < 16; ++reg) {
            selectay(uint8_t(reg));
            writeay(0x0F, 0);
        }
        const SnapshotRead read = opensnapshot("x.z80", file, capturestate());
        if (!read.state) return false;
        applystate(*read.state);
        return std::all_of(std::begin(ayregs), std::end(ayregs), [](uint8_t r) { return r == 0; });
    };
    set(8, 15);
    MachineState state128 = capturestate();
    state128.soundchip = false; // a file from a machine without the chip
    const std::vector<uint8_t> file128 = writez80(state128);
    std::vector<uint8_t> version1(30 + 131072); // all eight banks, raw
    version1[7] = 0x80;                         // pc 0x8000: version 1
    EXPECT_TRUE(loaded(version1)) << "version 1";
    MachineState state48 = capturestate();
    state48.spec128 = 0;
    state48.soundchip = false;
    state48.ayregs.fill(0x0F);
    EXPECT_TRUE(loaded(writez80(state48))) << "48K later version";
    aychip = 0;
    EXPECT_TRUE(loaded(file128)) << "chip off";
}

// The chip answers at the 128K's ports wherever it is fitted: chosen on either model, or the
// exact 128K's own. Without it the documented machine reads 0, the exact one the idle bus
// (0xFF at T-state 0, where the ULA fetches nothing).
TEST_F(SoundChip, PortsAnswerWhereverTheChipIsFitted) {
    struct Case {
        const char* name;
        int model, exact, chosen;
        uint8_t read; // what 0xFFFD gives after register 8 was set to 0x0B
    };
    const Case cases[] = {
        {"48K with the interface", 0, 0, 1, 0x0B},
        {"exact 48K with the interface", 0, 1, 1, 0x0B},
        {"48K without", 0, 0, 0, 0x00},
        {"exact 48K without", 0, 1, 0, 0xFF},
        {"128K without", 1, 0, 0, 0x00},
        {"exact 128K, always fitted", 1, 1, 0, 0x0B},
    };
    for (const Case& c : cases) {
        startmachine(c.model);
        exactmachine = c.exact;
        aychip = c.chosen;
        resetay();
        curline = 0;
        cycles = tstatesperline - 100; // T-state 100, in the top border
        set(8, 0x0B);
        EXPECT_TRUE(hexeq(z80in(0xFFFD), c.read)) << c.name;
        EXPECT_EQ(soundchipfitted(), c.read == 0x0B) << c.name;
    }
}

// A Z80 file's flag for a sound chip on a 48K: written whenever the chip is fitted, and on
// loading it fits the chip with the file's registers; a file without it leaves the choice.
TEST_F(SoundChip, TheZ80FlagCarriesAChipOnThe48K) {
    startmachine(0);
    aychip = 1;
    curline = 0;
    cycles = tstatesperline;
    set(9, 0x0C);
    const std::vector<uint8_t> withchip = writez80(capturestate());
    EXPECT_TRUE(hexeq(withchip[37], 0x04));
    EXPECT_TRUE(hexeq(withchip[39 + 9], 0x0C));
    aychip = 0;
    const std::vector<uint8_t> withoutchip = writez80(capturestate());
    EXPECT_TRUE(hexeq(withoutchip[37], 0x00));

    for (const int chosen : {0, 1}) {
        aychip = chosen;
        resetay();
        const SnapshotRead read = openz80(withoutchip, capturestate());
        ASSERT_TRUE(read.state);
        applystate(*read.state);
        EXPECT_EQ(aychip, chosen) << "a file without the flag leaves the choice";
    }
    aychip = 0;
    const SnapshotRead read = openz80(withchip, capturestate());
    ASSERT_TRUE(read.state);
    applystate(*read.state);
    EXPECT_EQ(aychip, 1);
    EXPECT_TRUE(hexeq(ayregs[9], 0x0C));
    EXPECT_TRUE(hexeq(z80in(0xFFFD), 0x0C)) << "the chip answers on the 48K it loaded into";
}

} // namespace
