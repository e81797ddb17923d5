// The WAV reader: a RIFF file of chunks, of which the "fmt " chunk tells the layout (PCM, 8-bit
// unsigned or 16-bit signed samples, one or two channels, any rate) and the "data" chunk holds
// the samples. The level is high where the sum of a sample's channels is negative, as recorders
// show a tape's pulses, and the recording becomes one block of pulses: the stretches between
// changes of level, each as long in T-states as its samples last.
#include <algorithm>
#include <cstring>

#include "tape/tapeimage.h"

namespace {

struct Format {
    uint32_t channels = 0, rate = 0, bits = 0, blocksize = 0;
};

uint32_t little(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
    return value;
}

TapeRead refused(const std::string& why) { return {std::nullopt, "Not a WAV file: " + why}; }

// The layout from a "fmt " chunk of `size` bytes at `at`; an empty reason when it is one read here.
std::string readformat(const std::vector<uint8_t>& file, size_t at, uint32_t size, Format& format) {
    if (size < 16) return "its \"fmt \" chunk is cut short";
    const uint32_t tag = little(file, at, 2);
    format = {little(file, at + 2, 2), little(file, at + 4, 4), little(file, at + 14, 2), little(file, at + 12, 2)};
    if (tag != 1 && tag != 0xFFFE) return "its samples are not PCM";
    if (format.channels != 1 && format.channels != 2) return "it has " + std::to_string(format.channels) + " channels";
    if (format.bits != 8 && format.bits != 16) return "its samples have " + std::to_string(format.bits) + " bits";
    if (format.rate == 0) return "its sample rate is 0";
    if (format.blocksize != format.channels * format.bits / 8) return "its sample size does not match its layout";
    return {};
}

// The sum of the channels of the sample at `at`, each centred on 0.
int samplevalue(const std::vector<uint8_t>& file, size_t at, const Format& format) {
    int sum = 0;
    for (uint32_t channel = 0; channel < format.channels; ++channel) {
        if (format.bits == 8) sum += file[at + channel] - 128;
        else sum += int16_t(uint16_t(little(file, at + 2 * channel, 2)));
    }
    return sum;
}

// The samples as a level part and one run a stretch of one level. The level part stands before
// the first run, opposite to it, since every run flips the level at its start.
Tape recording(const std::vector<uint8_t>& file, size_t at, size_t size, const Format& format) {
    Tape tape;
    const uint64_t samples = size / format.blocksize;
    int level = 0;
    uint64_t lastedge = 0;
    for (uint64_t n = 0; n < samples; ++n) {
        const int now = samplevalue(file, at + n * format.blocksize, format) < 0;
        if (n == 0) level = now;
        if (now == level) continue;
        const uint64_t edge = n * tzxclock / format.rate;
        tape.runs.push_back(uint32_t(std::min<uint64_t>(edge - lastedge, UINT32_MAX)));
        lastedge = edge;
        level = now;
    }
    if (samples > 0) {
        const uint64_t end = samples * tzxclock / format.rate;
        tape.runs.push_back(uint32_t(std::min<uint64_t>(end - lastedge, UINT32_MAX)));
        const int first = samplevalue(file, at, format) < 0;
        tape.parts.push_back({TapePart::level, 0, 0, uint32_t(!first), 0, 0, 0});
        tape.parts.push_back({TapePart::runs, 0, 0, uint32_t(tape.runs.size()), 0, 0, 0});
    }
    tape.blocks.push_back({TapeBlock::signal, 0, 0, uint32_t(tape.parts.size()), 0});
    return tape;
}

} // namespace

TapeRead readwav(std::vector<uint8_t> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return refused("no RIFF WAVE header");
    Format format;
    bool hasformat = false;
    for (size_t at = 12; at < file.size();) {
        if (file.size() - at < 8) return refused("a chunk at offset " + std::to_string(at) + " is cut short");
        const uint32_t size = little(file, at + 4, 4);
        const bool isformat = std::memcmp(file.data() + at, "fmt ", 4) == 0;
        const bool isdata = std::memcmp(file.data() + at, "data", 4) == 0;
        at += 8;
        if (size > file.size() - at)
            return refused("the chunk at offset " + std::to_string(at - 8) + " is cut short");
        if (isformat) {
            const std::string why = readformat(file, at, size, format);
            if (!why.empty()) return refused(why);
            hasformat = true;
        }
        if (isdata && !hasformat) return refused("its \"data\" chunk comes before its \"fmt \" chunk");
        if (isdata) return {recording(file, at, size, format), {}};
        at += size + (size & 1); // chunks are padded to an even size
    }
    return refused("it has no \"data\" chunk");
}
