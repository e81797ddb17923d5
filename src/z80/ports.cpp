// Port decoding by address lines: the ULA answers every even port, the 128K paging register
// every port with lines 15 and 1 low. Odd ports read 0 (on the exact machine what the idle bus
// holds, which the ULA side knows) but for two devices: a Kempston joystick answers odd ports
// with lines 5, 6 and 7 low; the sound chip (the 128K's, or an interface on the 48K decoded the
// same way) odd ports with line 15 high and line 1 low: line 14 high selects a register (0xFFFD,
// which also reads it back), low writes it (0xBFFD).
#include "z80.h"

namespace {

constexpr uint16_t soundchiplines = 0xC003;  // lines 15, 14, 1 and 0
constexpr uint16_t soundchipselect = 0xC001; // 0xFFFD
constexpr uint16_t soundchipdata = 0x8001;   // 0xBFFD

bool soundchipport(uint16_t port, uint16_t lines) {
    return soundchipfitted() && (port & soundchiplines) == lines;
}

} // namespace

uint8_t z80in(uint16_t port) {
    if (port & 1) {
        if (kempston && !(port & 0xE0)) return readkempston();
        if (soundchipport(port, soundchipselect)) return readay();
        // The moment is the port cycle's last T-state; the chip takes the byte in the one before.
        return exactmachine ? idlebus(frametstate() - 1) : 0x00;
    }
    return readula(port, frametstate());
}

void z80out(uint16_t port, uint8_t value) {
    if (!(port & 1)) writeula(value, frametstate());
    if (!(port & 0x8002)) memmapwrite(value);
    if (soundchipport(port, soundchipselect)) selectay(value);
    if (soundchipport(port, soundchipdata)) writeay(value, frametstate());
}
