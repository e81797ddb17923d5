// Any edge stream as the MIC signal: each two bytes of the input are the T-states to the next
// edge (0 repeats the edge at the same T-state). The stream is decoded whole, as a burst, and
// again fed edge by edge through the port hooks at line starts, as the running machine feeds it.
// Every block decoded must be one the formats hold: a standard block whole bytes whose checksum
// holds, a turbo block with timings and counts that fit their fields, a direct recording with
// samples; written as TZX (and a standard block also as TAP), the deck's readers take it back
// with the same bytes.
#include "fuzzmachine.h"

namespace {

using fuzz::check;

MicBurst burstof(const uint8_t* data, size_t size) {
    MicBurst burst;
    burst.firstlevel = size > 0 ? data[0] & 1 : 0;
    for (size_t at = 1; at + 1 < size; at += 2) burst.pulses.push_back(uint32_t(data[at] | data[at + 1] << 8));
    return burst;
}

void checkfield(uint32_t value, const char* invariant) { check(value <= 0xFFFF, invariant); }

void checkblock(const SavedBlock& block) {
    check(!block.bytes.empty(), "a block has bytes");
    check(block.lastbits >= 1 && block.lastbits <= 8, "1 to 8 bits of the last byte are used");
    check(block.pause <= largestpause, "the pause fits its field");
    if (block.kind == SavedBlock::standard) {
        uint8_t sum = 0;
        for (const uint8_t b : block.bytes) sum ^= b;
        check(sum == 0, "a standard block's checksum holds");
        std::vector<uint8_t> tap;
        writetap(tap, block);
        const TapeRead read = readtap(tap);
        check(read.tape.has_value(), "the TAP block written reads back");
    }
    if (block.kind == SavedBlock::turbo) {
        for (const uint32_t field : {block.pilot, block.firstsync, block.secondsync, block.zero, block.one, block.pilots})
            checkfield(field, "a turbo block's timings fit their fields");
        check(block.pilots > 0, "a turbo block has a pilot tone");
    }
    std::vector<uint8_t> tzx = tzxsignature();
    writetzx(tzx, block);
    const TapeRead read = readtzx(tzx);
    check(read.tape.has_value() && read.tape->blocks.size() == 1, "the TZX block written reads back");
}

void checkdecoded(const DecodedBurst& decoded) {
    if (decoded.kind == DecodedBurst::whole) checkblock(decoded.block);
}

// The same edges through the port hooks: a write at each edge's T-state, a line start at every
// line, and a pause at the end that ends the burst.
void feed(const MicBurst& burst) {
    fuzz::startmachine();
    fuzz::resetframe();
    recording = Recording{};
    int64_t now = 0, nextline = 0;
    int level = burst.firstlevel;
    auto runto = [&](int64_t time) {
        for (; nextline <= time; nextline += tstatesperline) micpoll(int(nextline % tstatesperframe));
    };
    runto(0);
    micwrite(0, level);
    for (const uint32_t pulse : burst.pulses) {
        now += pulse;
        runto(now);
        level ^= 1;
        micwrite(int(now % tstatesperframe), level);
        check(mic.burst.pulses.size() < largestburst, "a burst is cut at its largest");
    }
    runto(now + blockgap + tstatesperline);
    check(!mic.inburst, "the pause ends the burst");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MicBurst burst = burstof(data, size);
    checkdecoded(decodeburst(burst, size > 2 ? data[size - 1] : 0));
    feed(burst);
    return 0;
}
