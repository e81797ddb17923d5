// Any content as a tape file read by the deck's readers with their own checks (tapedeckfuzz.h),
// then inserted into the deck of a machine that reads the port in a tight loop: it plays for a
// few frames (auto-play starts it) with every level 0x00 or 0x40.
#include "tapedeckfuzz.h"

namespace {

using fuzz::check;

constexpr int frames = 3;

// DI; loop: IN A,(0xFE); JR loop
constexpr uint8_t readingloop[] = {0xF3, 0xDB, 0xFE, 0x18, 0xFC};

void checkdeck(Tape tape) {
    fuzz::startmachine();
    spec128 = 0;
    rebuildmem();
    std::fill_n(lorom, 0x4000, 0);
    std::copy(std::begin(readingloop), std::end(readingloop), lorom);
    pc.w = 0;
    iff1 = iff2 = im = 0;
    fuzz::resetframe();
    autoplay = 1;
    inserttape(std::move(tape));
    for (int frame = 0; frame < frames; ++frame) {
        execz80();
        intreq = 1;
        check(tapestat == 0x00 || tapestat == 0x40, "the level is 0x00 or 0x40");
        for (const int level : tstat) check(level == 0x00 || level == 0x40, "every line captures 0x00 or 0x40");
    }
    ejecttape();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<Tape> tape = tapefuzz::readandcheck(data, size);
    if (tape) checkdeck(std::move(*tape));
    return 0;
}
