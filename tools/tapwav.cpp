// A TAP file is a sequence of blocks, each a 16-bit little-endian length and that many bytes, the
// first of them the flag byte (below 128 for a header, else data). Each block is rendered as the
// ROM saves it (times in T-states of the 3.5 MHz clock): a pilot tone, two sync pulses, two
// pulses for every bit, then a pause.
#include "tapwav.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tapwav {
namespace {

constexpr int pilotpulse = 2168;
constexpr int headerpilotpulses = 8063;
constexpr int datapilotpulses = 3223;
constexpr int firstsyncpulse = 667;
constexpr int secondsyncpulse = 735;
constexpr int zeropulse = 855;
constexpr int onepulse = 1710;
constexpr int pausetstates = cpuclock; // one second of silence after each block
// The RIFF size field, 32 bits, counts everything after its own 8 bytes.
constexpr uint64_t maxsamples = (UINT32_MAX - (headersize - 8)) / 2;

struct Block {
    size_t offset; // where its bytes start in the file
    size_t size;
};

// The blocks of a TAP file; a refusal naming the first place where it is not one leaves them empty.
std::vector<Block> splitblocks(std::span<const uint8_t> tap, std::string_view name, std::string& refusal) {
    const std::string what = std::string(name) + " is not a TAP file: ";
    if (tap.empty()) {
        refusal = what + "it is empty";
        return {};
    }
    std::vector<Block> blocks;
    size_t at = 0;
    while (at < tap.size()) {
        const std::string block = "block " + std::to_string(blocks.size() + 1) + " at offset " +
                                  std::to_string(at);
        if (tap.size() - at < 2) {
            refusal = what + block + " has no room for its length";
            return {};
        }
        const size_t size = tap[at] | size_t(tap[at + 1]) << 8;
        at += 2;
        if (size == 0) {
            refusal = what + block + " is empty";
            return {};
        }
        if (size > tap.size() - at) {
            refusal = what + block + " runs past the end (length " + std::to_string(size) + ", " +
                      std::to_string(tap.size() - at) + " bytes left)";
            return {};
        }
        blocks.push_back({at, size});
        at += size;
    }
    return blocks;
}

// The signal, handed on as stretches of samples at one level. Each pulse flips the level, the
// first of a block going from the silence of a pause to the high level: negative samples, which
// the tape input reads as bit 6 set. Sample n takes the level in force at its moment,
// n / 44100 seconds, so pulse edges fall on the nearest sample after their exact time and
// rounding never builds up.
class Recording {
public:
    using Stretch = std::function<void(int16_t level, uint64_t samples)>;

    explicit Recording(Stretch out) : out(std::move(out)) {}

    void pulse(int tstates) {
        high = !high;
        holdfor(tstates, high ? int16_t(-amplitude) : amplitude);
    }

    void pause(int tstates) {
        high = false;
        holdfor(tstates, 0);
    }

    uint64_t samples() const { return count; }

private:
    void holdfor(int tstates, int16_t level) {
        clock += tstates;
        const auto end = uint64_t((clock * samplerate + cpuclock - 1) / cpuclock);
        out(level, end - count);
        count = end;
    }

    Stretch out;
    int64_t clock = 0;  // T-states recorded so far
    uint64_t count = 0; // samples handed on so far
    bool high = false;
};

void renderblock(Recording& recording, std::span<const uint8_t> bytes) {
    const int pilots = bytes[0] < 128 ? headerpilotpulses : datapilotpulses;
    for (int i = 0; i < pilots; ++i) recording.pulse(pilotpulse);
    recording.pulse(firstsyncpulse);
    recording.pulse(secondsyncpulse);
    for (const uint8_t byte : bytes)
        for (int bit = 7; bit >= 0; --bit) {
            const int length = (byte >> bit & 1) ? onepulse : zeropulse;
            recording.pulse(length);
            recording.pulse(length);
        }
    recording.pause(pausetstates);
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The canonical 44-byte header of a PCM WAV file of this many samples.
std::vector<uint8_t> wavheader(uint64_t samples) {
    const auto databytes = uint32_t(samples * 2);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, uint32_t(headersize - 8) + databytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);             // length of the format chunk
    put16(out, 1);              // PCM
    put16(out, 1);              // mono
    put32(out, samplerate);
    put32(out, samplerate * 2); // bytes a second
    put16(out, 2);              // bytes a sample
    put16(out, 16);             // bits a sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, databytes);
    return out;
}

// Samples, low byte first, handed to the writer a buffer at a time.
class SampleWriter {
public:
    explicit SampleWriter(const Writer& write) : write(write) {}

    void add(int16_t level, uint64_t count) {
        const auto low = uint8_t(uint16_t(level)), high = uint8_t(uint16_t(level) >> 8);
        while (count > 0) {
            const size_t now = std::min<uint64_t>(count, (buffer.size() - used) / 2);
            uint8_t* out = buffer.data() + used;
            for (uint8_t* end = out + 2 * now; out != end; out += 2) {
                out[0] = low;
                out[1] = high;
            }
            used += 2 * now;
            count -= now;
            if (used == buffer.size()) flush();
        }
    }

    void flush() {
        if (used > 0) write(std::span(buffer).first(used));
        used = 0;
    }

private:
    const Writer& write;
    std::array<uint8_t, 1 << 16> buffer; // an even size: samples never straddle two buffers
    size_t used = 0;
};

} // namespace

// Every byte of a TAP file stands for at least the sound of a zero byte, 16 of the shorter pulses:
// a block's two length bytes come with its pilot tone and pause, which are far longer.
const size_t largesttap = size_t(maxsamples * cpuclock / (samplerate * 16 * zeropulse));

std::string convert(std::span<const uint8_t> tap, std::string_view name, const Writer& write) {
    std::string refusal;
    const std::vector<Block> blocks = splitblocks(tap, name, refusal);
    if (!refusal.empty()) return refusal;

    // Counted first: the header comes before the samples, and a recording too long for a WAV
    // file is refused before anything is written.
    Recording counted([](int16_t, uint64_t) {});
    for (const Block& block : blocks) {
        renderblock(counted, tap.subspan(block.offset, block.size));
        if (counted.samples() > maxsamples) return std::string(name) + " is too long for a WAV file";
    }
    write(wavheader(counted.samples()));

    SampleWriter samples(write);
    Recording recording([&](int16_t level, uint64_t count) { samples.add(level, count); });
    for (const Block& block : blocks) renderblock(recording, tap.subspan(block.offset, block.size));
    samples.flush();
    return {};
}

} // namespace tapwav
