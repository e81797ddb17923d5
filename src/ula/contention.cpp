// The waits the ULA's picture fetch imposes on the processor's accesses to contended memory,
// by frame T-state, for each model.
#include <array>

#include "ula/ula.h"

namespace {

using Delays = std::array<uint8_t, contentiontstates>;

// The fetch reads two bitmap and two attribute bytes in each 8 T-states of a line's 128 picture
// T-states; an access that starts at the first of them waits to the end of that group's
// fetches, 6 T-states, one less at each later one, none in its last two.
constexpr uint8_t pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};

Delays build(const FrameTiming& timing) {
    Delays delays{};
    for (int line = 0; line < screenheight; ++line) {
        const int start = timing.firstcontended + line * timing.linetstates;
        for (int t = 0; t < fetchtstates; ++t) delays[size_t(start + t)] = pattern[t % 8];
    }
    return delays;
}

} // namespace

const uint8_t* contentiondelays(int model) {
    static const Delays delays48 = build(timing48);
    static const Delays delays128 = build(timing128);
    return model ? delays128.data() : delays48.data();
}
