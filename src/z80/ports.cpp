// Port decoding by address lines: the ULA answers every even port, the 128K paging register
// every port with lines 15 and 1 low, and a Kempston joystick, when one is plugged in, the odd
// ports with lines 5, 6 and 7 low. Other odd ports read 0.
#include "ula/ula.h"
#include "z80.h"

uint8_t z80in(uint16_t port) {
    if (port & 1) {
        if (kempston && !(port & 0xE0)) return readkempston();
        return 0x00;
    }
    return readula(port, frametstate());
}

void z80out(uint16_t port, uint8_t value) {
    if (!(port & 1)) writeula(value);
    if (!(port & 0x8002)) memmapwrite(value);
}
