// The tape: a recording read as 16-bit values from its first byte, the sign of each value being
// the level on the EAR input. While the tape runs it plays in emulated time: the level a port read
// or a line start sees is the value that belongs to that T-state, so a program loads at the same
// speed whatever the host's speed. The position is brought up to date only when the level is
// asked for, never per instruction.
#include <array>
#include <cstring>

#include "tape/tape.h"
#include "ula/ula.h"

std::FILE* tape;
int tapeon;
int taperate = defaulttaperate;
int64_t tapeclock;
int tapemark;
int64_t tapereads;
int fastload = 1;
int autoplay = 1;
int autorecord = 1;

namespace {

uint32_t littleendian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// Reads of the recording per second: a WAV file tells its byte rate in the "fmt " chunk, and
// each read takes two bytes, so that is the sample rate of a 16-bit mono recording and keeps the
// pace right for other layouts too. Anything else is taken as 16-bit samples at 44100 Hz.
// Leaves the file at its first byte, where reading starts.
int readrate(std::FILE* file) {
    std::rewind(file);
    std::array<uint8_t, 12> riff{};
    int rate = defaulttaperate;
    if (std::fread(riff.data(), 1, riff.size(), file) == riff.size() &&
        std::memcmp(riff.data(), "RIFF", 4) == 0 && std::memcmp(riff.data() + 8, "WAVE", 4) == 0) {
        std::array<uint8_t, 8> chunk{};
        while (std::fread(chunk.data(), 1, chunk.size(), file) == chunk.size()) {
            const uint32_t length = littleendian(chunk.data() + 4, 4);
            if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
                std::array<uint8_t, 12> format{};
                if (length >= format.size() &&
                    std::fread(format.data(), 1, format.size(), file) == format.size()) {
                    const uint32_t byterate = littleendian(format.data() + 8, 4);
                    if (byterate >= 2 && byterate / 2 <= uint32_t(cpuclock)) rate = int(byterate / 2);
                }
                break;
            }
            // Chunks are padded to an even length.
            if (std::fseek(file, long(length + (length & 1)), SEEK_CUR) != 0) break;
        }
    }
    std::rewind(file);
    return rate;
}

// One byte of the recording; a read that fails counts as a byte with all bits set.
unsigned tapebyte() {
    const int byte = std::fgetc(tape);
    return byte == EOF ? 0xFF : unsigned(byte);
}

} // namespace

void opentape(const char* name) {
    if (tape) std::fclose(tape);
    tape = std::fopen(name, "rb");
    tapestat = 0x00;
    tapeon = 0;
    tapeclock = 0;
    tapemark = 0;
    tapereads = 0;
    taperate = defaulttaperate;
    if (tape) {
        // A name that opens but cannot be read (a folder) is no recording either.
        std::fgetc(tape);
        if (std::ferror(tape)) {
            std::fclose(tape);
            tape = nullptr;
        }
    }
    // Without one F8 has nothing to play, which it says when pressed (fliptape): most runs use
    // the deck and never have a recording.
    if (tape) taperate = readrate(tape);
}

void updatetape() {
    if (!tape) return; // no recording: the level stays as it is
    const unsigned low = tapebyte();
    const unsigned high = tapebyte();
    const auto value = int16_t(uint16_t(high << 8 | low));
    tapestat = value < 0 ? 0x40 : 0x00;
    ++tapereads;
}

// Frames are counted nowhere, so the tape keeps its own clock: the T-states from the last moment
// it was brought up to date to this one. It is brought up to date at every line start while it
// runs, so less than a frame lies between two moments, and a moment earlier in the frame than
// the last one means the frame has wrapped. While the tape is stopped nothing moves it, and the
// first line start after F8 adds only what was left of the frame in which it stopped.
void runtape(int moment) {
    // Without a recording, or once it is used up, the level changes no more.
    if (!tape || std::feof(tape)) return;
    tapeclock += tstatessince(tapemark, moment);
    // The value read covers the moment once every value that starts at or before it is read.
    const int64_t due = tapeclock * taperate / cpuclock + 1;
    while (tapereads < due) updatetape();
}
