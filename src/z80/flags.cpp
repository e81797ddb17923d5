// The flag tables, built once before the first instruction runs.
#include <bit>

#include "flags.h"

uint8_t znptable[256];
uint8_t znptable16[65536];
uint16_t DAATable[2048];

namespace {

bool evenparity(unsigned v) { return std::popcount(v) % 2 == 0; }

// One DAA result as A:F, for the old A and the flag bits C, H and N before the instruction.
uint16_t daaentry(unsigned a, unsigned carry, unsigned half, unsigned subtract) {
    const unsigned low = a & 0x0F;
    const bool bigger = a > 0x99;
    unsigned correction = (half || low > 9) ? 0x06 : 0x00;
    if (carry || bigger) correction += 0x60;
    const uint8_t result = uint8_t(subtract ? a - correction : a + correction);
    const bool newhalf = subtract ? (half && low < 6) : (low > 9);
    const uint8_t f = znptable[result] | bitif(newhalf, flag::H) |
                      bitif(subtract != 0, flag::N) | bitif(carry || bigger, flag::C);
    return uint16_t(result << 8 | f);
}

} // namespace

void makeznptable() {
    for (unsigned v = 0; v < 256; ++v)
        znptable[v] = uint8_t((v & 0xA8) | bitif(evenparity(v), flag::P));
    znptable[0] |= flag::Z;
    for (unsigned w = 0; w < 65536; ++w)
        znptable16[w] = bitif(w & 0x8000, flag::S) | bitif(evenparity(w), flag::P);
    znptable16[0] |= flag::Z;
    for (unsigned i = 0; i < 2048; ++i)
        DAATable[i] = daaentry(i & 0xFF, (i >> 8) & 1, (i >> 9) & 1, (i >> 10) & 1);
}
