// The ULA's hold on contended memory as the tests model it, independently of the machine's own
// table: through the 128 fetch T-states of each of the 192 picture lines, from the model's
// first contended T-state, an access that starts at the first T-state of a group of 8 waits 6,
// one less at each later one, none at the last two.
#pragma once

#include "ula/ula.h"

namespace ulapattern {

inline int wait(const FrameTiming& timing, int t) {
    constexpr int picturelines = 192, fetchtstates = 128;
    const int sincefirst = t - timing.firstcontended;
    if (sincefirst < 0 || sincefirst >= picturelines * timing.linetstates) return 0;
    const int column = sincefirst % timing.linetstates;
    if (column >= fetchtstates) return 0;
    constexpr int pattern[8] = {6, 5, 4, 3, 2, 1, 0, 0};
    return pattern[column % 8];
}

} // namespace ulapattern
