// The ULA side of the machine: keyboard, border, beeper and tape as the processor sees them
// through the ports, the per-line captures, and the display.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Ports, per-line capture, keyboard ----
extern uint8_t uladat;         // last byte written to an even port: border 0-2, MIC 3, EAR 4
extern int border[312];        // border colour at the start of each line of the last frame
extern int speakerstat[312];   // MIC and EAR bits (uladat AND 0x18) at the start of each line
extern int tstat[312];         // tape level at the start of each line
extern const int keys[8][5];   // Allegro key code of each key of the eight half-rows

uint8_t scan(int row);         // keys held in a half-row, bit i for column i
uint8_t readula(uint16_t port); // value of an even port read: keys of the selected half-rows, tape
void writeula(uint8_t value);  // even port write: border colour and sound bits
void pollline(int line);       // captures border, sound and tape at the start of a line

// ---- Tape: the recording played in emulated time ----
constexpr int cpuclock = 3500000; // T-states in a second of emulated time
constexpr int defaulttaperate = 44100; // reads a second of a recording without a WAV header
extern std::FILE* tape;        // the recording, open from start-up to exit; null when none
extern uint8_t tapestat;       // tape level as bit 6 of a port read: 0x00 or 0x40
extern int tapeon;             // tape running, flipped by F8
extern int taperate;           // reads of the recording per second of emulated time
extern int64_t tapeclock;      // T-states the tape has run since it was opened
extern int tapemark;           // T-state in the frame up to which tapeclock counts
extern int64_t tapereads;      // values read from the recording since it was opened

void opentape(const char* name); // opens a recording, stopped at its first byte; says if none
void updatetape();             // reads the next 16-bit value; its sign sets tapestat
void runtape(int moment);      // plays the tape up to a T-state of the frame, while tapeon
