// SNA files of any content through the loader in both models (snapshotfuzz.h). A 48K file keeps
// the model and fills 0x4000 to 0xFFFF, or banks 5, 2 and 0 behind ROM 1 in the 128K model, and
// clears the two stack bytes that held pc, which in slot 0 reach the slot's write entry; a 128K
// file fills every bank and gives the 128K model with the map of its paging byte.
#include "snapshotfuzz.h"

namespace {

using fuzz::check;

constexpr size_t size48 = 49179;
constexpr size_t stackoffset = 23;
constexpr size_t pagingoffset = 49181;

std::vector<fuzz::Area> fills(std::span<const uint8_t> file, int model) {
    if (file.size() != size48) return {fuzz::allram};
    if (model) return {fuzz::bankarea(5), fuzz::bankarea(2), fuzz::bankarea(0)};
    std::vector<fuzz::Area> areas = {fuzz::flat48};
    const uint16_t stack = fuzz::fileword(file, stackoffset);
    for (const uint16_t a : {stack, uint16_t(stack + 1)})
        if (a < slotsize) areas.push_back({a, 1});
    return areas;
}

void checkformat(std::span<const uint8_t> file, const fuzz::MachineCore& before) {
    check(iff1 == iff2 && (iff1 == 0 || iff1 == 1), "an SNA sets both interrupt flip-flops alike");
    check(im >= 0 && im <= 2, "an SNA gives a mode the processor has");
    if (file.size() != size48) {
        check(spec128 == 1 && mmv == file[pagingoffset], "a 128K SNA gives the 128K model and its paging");
        fuzz::checkmapof(mmv, "a 128K SNA gives the map of its paging");
        return;
    }
    check(spec128 == before.spec128, "a 48K SNA keeps the model");
    check(sp.w == uint16_t(fuzz::fileword(file, stackoffset) + 2), "a 48K SNA pops pc off its stack");
    if (spec128) {
        check(mmv == 0, "a 48K SNA in the 128K model sets mmv 0");
        fuzz::checkmapof(0x10, "a 48K SNA in the 128K model runs behind ROM 1 with banks 5, 2, 0");
    } else {
        check(mmv == before.mmv, "a 48K SNA in the 48K model keeps mmv");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::loadineachmodel({data, size}, "fuzz.sna", fills, checkformat);
    return 0;
}
