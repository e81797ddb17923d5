// The ULA functions the processor calls, answering with the case's port values instead of the
// keyboard and the border.
#include "testula.h"

#include "ula/ula.h"

uint16_t answerport;
uint8_t answervalue;
std::vector<PortAccess> accesses;

uint8_t readula(uint16_t port, int) {
    // A port the case does not name floats high, as nothing drives the bus.
    const uint8_t value = port == answerport ? answervalue : 0xFF;
    accesses.push_back({port, value, true});
    return value;
}

// The exact machine asks for an odd port that no device answers: the case's value, as the
// recorded processor read it.
uint8_t idlebus(int) { return answervalue; }

// The picture is of no interest here.
void screenwrite(int) {}

void writeula(uint8_t value, int) { accesses.push_back({0, value, false}); }

void pollline(int, int) {}

// No joystick is plugged in: the cases' odd ports read 0.
int kempston = 0;
uint8_t readkempston() { return 0x00; }

// Nor is the sound chip emulated.
int aychip = 0;
uint8_t readay() { return 0x00; }
void selectay(uint8_t) {}
void writeay(uint8_t, int) {}
void resetay() {}
