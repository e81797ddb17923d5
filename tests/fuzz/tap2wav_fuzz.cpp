// Any content as a TAP file through the converter. A file is refused exactly when it does not
// split into blocks (a non-zero length and that many bytes each, up to the end) or its sound
// would not fit the 4 GB of a WAV file, and then nothing is written. An accepted one gives a WAV file whose header matches its data, whose samples are
// the pulse levels and silence only, and whose signal is, block by block, as many stretches
// (pilot, sync and bit pulses, pause) and as many samples as the ROM timings make of the bytes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzmachine.h"
#include "tapwav.h"

namespace {

using fuzz::check;

struct Expected {
    bool tap = true; // the file splits into blocks
    int64_t tstates = 0;
    uint64_t stretches = 0;

    uint64_t samples() const {
        return uint64_t((tstates * tapwav::samplerate + tapwav::cpuclock - 1) / tapwav::cpuclock);
    }
    // The data of a WAV file, and the header's 36 bytes after the size field, fit in 32 bits.
    bool fitswav() const { return 2 * samples() <= UINT32_MAX - 36; }
};

// The blocks of the file by their lengths, and what the ROM timings make of them.
Expected expect(const uint8_t* data, size_t size) {
    Expected expected;
    size_t at = 0;
    while (at < size) {
        const size_t length = at + 1 < size ? data[at] | data[at + 1] << 8 : 0;
        if (length == 0 || length > size - at - 2) return {false, 0, 0};
        const uint8_t* block = data + at + 2;
        const int pilots = block[0] < 128 ? 8063 : 3223;
        int64_t ones = 0;
        for (size_t i = 0; i < length; ++i) ones += std::popcount(block[i]);
        const int64_t zeros = int64_t(length) * 8 - ones;
        expected.tstates += pilots * 2168 + 667 + 735 + 2 * (ones * 1710 + zeros * 855) + tapwav::cpuclock;
        expected.stretches += uint64_t(pilots) + 2 + 16 * length + 1; // the pulses, then the pause
        at += 2 + length;
    }
    expected.tap = size > 0;
    return expected;
}

uint32_t word32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
}

// Takes the WAV file in as the converter hands it on: the header kept, the samples looked at.
class WavCheck {
public:
    void take(std::span<const uint8_t> bytes) {
        const size_t forheader = std::min(bytes.size(), tapwav::headersize - header.size());
        header.insert(header.end(), bytes.begin(), bytes.begin() + ptrdiff_t(forheader));
        const uint8_t* byte = bytes.data() + forheader;
        const uint8_t* const end = bytes.data() + bytes.size();
        if (byte != end && odd) { // a sample split between two pieces
            sample(int16_t(uint16_t(low | *byte++ << 8)));
            odd = false;
        }
        for (; end - byte >= 2; byte += 2) sample(int16_t(uint16_t(byte[0] | byte[1] << 8)));
        if (byte != end) {
            low = *byte;
            odd = true;
        }
    }

    void finish(const Expected& expected) {
        check(header.size() == tapwav::headersize && !odd, "a header and whole samples");
        static const uint8_t format[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                         0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
        check(std::memcmp(header.data(), "RIFF", 4) == 0 && std::memcmp(header.data() + 8, format, sizeof format) == 0,
              "a 16-bit mono 44100 Hz PCM header");
        check(word32(header, 40) == 2 * samples && word32(header, 4) == 36 + 2 * samples,
              "the header's sizes are those of the data");
        check(samples == expected.samples(), "the samples last as long as the ROM timings");
        check(stretches == expected.stretches, "every pulse and pause is a stretch of its own");
    }

private:
    // Only where the level changes is there anything to look at.
    void sample(int16_t value) {
        ++samples;
        if (value == last && samples > 1) return;
        check(value == tapwav::amplitude || value == -tapwav::amplitude || value == 0,
              "samples are pulse levels or silence");
        check(samples > 1 || value < 0, "the signal starts at the high level");
        ++stretches;
        last = value;
    }

    std::vector<uint8_t> header;
    uint8_t low = 0;
    bool odd = false;
    int16_t last = 0;
    uint64_t samples = 0, stretches = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Expected expected = expect(data, size);
    WavCheck wav;
    bool written = false;
    const std::string refusal = tapwav::convert({data, size}, "fuzz.tap", [&](std::span<const uint8_t> bytes) {
        written = true;
        wav.take(bytes);
    });
    const bool accepted = expected.tap && expected.fitswav();
    check(refusal.empty() == accepted, "refused exactly when not a TAP file or too long for a WAV file");
    if (!accepted) {
        const char* reason = expected.tap ? "is too long for a WAV file" : "is not a TAP file";
        check(!written && refusal.find(reason) != std::string::npos, "a refusal writes nothing and says why");
        return 0;
    }
    wav.finish(expected);
    return 0;
}
