// Any content as the tape recording, opened as start-up opens it and played while the machine
// runs frames with the tape on: by a program that reads the port in a tight loop, or (for some
// inputs) one that only halts, so that the line starts alone step the tape; some inputs stop the
// tape for a frame and start it again. After every frame: the level and every line's capture are
// 0x00 or 0x40; the level is the sign of the last value read, from the file or, past its end,
// from bytes 0xFF; the reader stands right after the values it has read, never beyond the file;
// and it has read as many values as the time the tape ran says at its rate.
#include <cstdint>
#include <fstream>

#include "fuzzmachine.h"

namespace {

using fuzz::check;

constexpr int frames = 4;
constexpr int64_t tstatesperframe = linesperframe * tstatesperline;

// DI; loop: IN A,(0xFE); JR loop
constexpr uint8_t readingloop[] = {0xF3, 0xDB, 0xFE, 0x18, 0xFC};
// IM 1; loop: EI; HALT; JR loop, with EI; RET at 0x0038
constexpr uint8_t haltingloop[] = {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFC};
constexpr uint8_t interruptroutine[] = {0xFB, 0xC9};

void startprogram(bool halting) {
    fuzz::startmachine();
    spec128 = 0;
    rebuildmem();
    std::fill_n(lorom, 0x4000, 0);
    if (halting) {
        std::copy(std::begin(haltingloop), std::end(haltingloop), lorom);
        std::copy(std::begin(interruptroutine), std::end(interruptroutine), lorom + 0x38);
    } else {
        std::copy(std::begin(readingloop), std::end(readingloop), lorom);
    }
    pc.w = 0;
    sp.w = 0xFFFF;
    iff1 = iff2 = im = 0;
    fuzz::resetframe();
}

// The level of value k of the recording: the sign of its high byte, 0xFF past the end.
uint8_t levelof(const uint8_t* data, size_t size, int64_t k) {
    const auto high = size_t(2 * k + 1);
    return high >= size || (data[high] & 0x80) ? 0x40 : 0x00;
}

void checklevels(const uint8_t* data, size_t size) {
    check(tapestat == 0x00 || tapestat == 0x40, "the level is 0x00 or 0x40");
    for (const int level : tstat) check(level == 0x00 || level == 0x40, "every line captures 0x00 or 0x40");
    check(tapestat == (tapereads ? levelof(data, size, tapereads - 1) : 0x00),
          "the level is the sign of the last value read");
}

void checkplace(size_t size, int framesrun) {
    check(std::ftell(tape) == long(std::min<int64_t>(2 * tapereads, int64_t(size))),
          "the reader stands after the values read, inside the file");
    check(taperate >= 1 && taperate <= cpuclock, "the rate is one read a second to one a T-state");
    if (std::feof(tape)) return; // the end stops the tape's clock
    check(tapeclock <= framesrun * tstatesperframe + tstatesperline &&
              tapeclock >= (framesrun - 1) * tstatesperframe,
          "the tape runs as long as the frames it was on for");
    check(tapereads == tapeclock * taperate / cpuclock + 1, "the values read are those the time says");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz::workfolder() / "tape.wav";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const bool halting = size & 2;
    const bool stopsforaframe = size & 1;
    startprogram(halting);
    opentape(path.c_str());
    check(tape != nullptr, "a readable recording opens");
    int frameson = 0;
    for (int frame = 0; frame < frames; ++frame) {
        tapeon = !(stopsforaframe && frame == 1);
        frameson += tapeon;
        execz80();
        intreq = 1;
        checklevels(data, size);
        checkplace(size, frameson);
    }
    return 0;
}
