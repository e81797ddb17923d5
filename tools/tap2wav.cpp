// tap2wav: renders a TAP file as the sound of its tape, a WAV recording that VOST's tape input
// plays ("spyhunt2.wav"): 16-bit signed mono PCM at 44100 Hz, with the pulses the Spectrum ROM
// saves and loads at (times in T-states of the 3.5 MHz clock).
//
//   tap2wav in.tap out.wav
//
// A TAP file is a sequence of blocks, each a 16-bit little-endian length and that many bytes, the
// first of them the flag byte (below 128 for a header, else data). A file that does not split
// into such blocks is refused and nothing is written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int64_t cpuclock = 3500000;
constexpr int64_t samplerate = 44100;
constexpr int pilotpulse = 2168;
constexpr int headerpilotpulses = 8063;
constexpr int datapilotpulses = 3223;
constexpr int firstsyncpulse = 667;
constexpr int secondsyncpulse = 735;
constexpr int zeropulse = 855;
constexpr int onepulse = 1710;
constexpr int pausetstates = cpuclock; // one second of silence after each block
constexpr int16_t amplitude = 0x6000;

struct Block {
    size_t offset; // where its bytes start in the file
    size_t size;
};

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "tap2wav: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> readfile(const char* name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) refuse(std::string("cannot open ") + name + ": " + std::strerror(errno));
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The blocks of a TAP file, or a refusal naming the first place where it is not one.
std::vector<Block> splitblocks(const std::vector<uint8_t>& tap, const char* name) {
    const std::string what = std::string(name) + " is not a TAP file: ";
    if (tap.empty()) refuse(what + "it is empty");
    std::vector<Block> blocks;
    size_t at = 0;
    while (at < tap.size()) {
        const std::string block = "block " + std::to_string(blocks.size() + 1) + " at offset " +
                                  std::to_string(at);
        if (tap.size() - at < 2) refuse(what + block + " has no room for its length");
        const size_t size = tap[at] | size_t(tap[at + 1]) << 8;
        at += 2;
        if (size == 0) refuse(what + block + " is empty");
        if (size > tap.size() - at)
            refuse(what + block + " runs past the end (length " + std::to_string(size) + ", " +
                   std::to_string(tap.size() - at) + " bytes left)");
        blocks.push_back({at, size});
        at += size;
    }
    return blocks;
}

// The signal as samples. Each pulse flips the level, the first of a block going from the
// silence of a pause to the high level: negative samples, which the tape input reads as bit 6
// set. Sample n takes the level in force at its moment, n / 44100 seconds, so pulse edges fall
// on the nearest sample after their exact time and rounding never builds up.
class Recording {
public:
    void pulse(int tstates) {
        high = !high;
        holdfor(tstates, high ? int16_t(-amplitude) : amplitude);
    }

    void pause(int tstates) {
        high = false;
        holdfor(tstates, 0);
    }

    const std::vector<int16_t>& samples() const { return recorded; }

private:
    void holdfor(int tstates, int16_t level) {
        clock += tstates;
        while (int64_t(recorded.size()) * cpuclock < clock * samplerate) recorded.push_back(level);
    }

    std::vector<int16_t> recorded;
    int64_t clock = 0; // T-states recorded so far
    bool high = false;
};

void renderblock(Recording& recording, const uint8_t* bytes, size_t size) {
    const int pilots = bytes[0] < 128 ? headerpilotpulses : datapilotpulses;
    for (int i = 0; i < pilots; ++i) recording.pulse(pilotpulse);
    recording.pulse(firstsyncpulse);
    recording.pulse(secondsyncpulse);
    for (size_t i = 0; i < size; ++i)
        for (int bit = 7; bit >= 0; --bit) {
            const int length = (bytes[i] >> bit & 1) ? onepulse : zeropulse;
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

// The canonical 44-byte header of a PCM WAV file, then the samples, low byte first.
std::vector<uint8_t> wavfile(const std::vector<int16_t>& samples) {
    const auto databytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + databytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, 36 + databytes);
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
    for (const int16_t sample : samples) put16(out, uint16_t(sample));
    return out;
}

// Written under a temporary name and renamed, so that no half-written file is left behind.
void writefile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string partial = name + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) refuse("cannot write " + partial + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), name.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(partial.c_str());
        refuse("cannot write " + name + ": " + reason);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tap2wav in.tap out.wav\n");
        return 2;
    }
    const std::vector<uint8_t> tap = readfile(argv[1]);
    Recording recording;
    for (const Block& block : splitblocks(tap, argv[1]))
        renderblock(recording, tap.data() + block.offset, block.size);
    writefile(argv[2], wavfile(recording.samples()));
    return 0;
}
