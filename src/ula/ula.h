// The ULA side of the machine: keyboard, border, beeper and tape as the processor sees them
// through the ports, the per-line captures, and the display.
#pragma once

#include <cstdint>

// ---- Ports, per-line capture, keyboard ----
extern uint8_t uladat;         // last byte written to an even port: border 0-2, MIC 3, EAR 4
extern int border[312];        // border colour at the start of each line of the last frame
extern int speakerstat[312];   // MIC and EAR bits (uladat AND 0x18) at the start of each line
extern int tstat[312];         // tape level at the start of each line
extern uint8_t tapestat;       // tape level as bit 6 of a port read: 0x00 or 0x40
extern int tapeon;             // tape running
extern const int keys[8][5];   // Allegro key code of each key of the eight half-rows

uint8_t scan(int row);         // keys held in a half-row, bit i for column i
uint8_t readula(uint16_t port); // value of an even port read: keys of the selected half-rows, tape
void writeula(uint8_t value);  // even port write: border colour and sound bits
void pollline(int line);       // captures border, sound and tape at the start of a line
