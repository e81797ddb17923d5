// The ULA side of the machine: keyboard, border, beeper and tape as the processor sees them
// through the ports, the per-line captures, and the display.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct BITMAP;
struct RGB;
struct AUDIOSTREAM;

// ---- Frame timing: the raster the ULA draws, which the processor runs against ----
constexpr int linesperframe = 312;
constexpr int tstatesperline = 224;
constexpr int tstatesperframe = linesperframe * tstatesperline;

// ---- Ports, per-line capture, keyboard ----
extern uint8_t uladat;         // last byte written to an even port: border 0-2, MIC 3, EAR 4
extern int border[312];        // border colour at the start of each line of the last frame
extern int speakerstat[312];   // MIC and EAR bits (uladat AND 0x18) at the start of each line
extern int tstat[312];         // tape level at the start of each line
extern const int keys[8][5];   // Allegro key code of each key of the eight half-rows

uint8_t scan(int row);         // keys held in a half-row, bit i for column i
// The port and line hooks the processor calls. A moment is a T-state of the frame (0 at the
// start of line 0), so the ULA side keeps time without reading the processor's state.
uint8_t readula(uint16_t port, int moment); // even port read: keys of the selected half-rows, tape
void writeula(uint8_t value);  // even port write: border colour and sound bits
void pollline(int line, int moment); // captures border, sound and tape at the start of a line

// ---- Optional hardware and tape settings, kept after the first three bytes of "vost.cfg" ----
extern int aychip;             // the 128K model's sound chip is emulated (off: odd ports read 0)
extern int kempston;           // a Kempston joystick answers on port 0x1F
extern int fastload;           // a tape the user inserted plays with no pacing, as fast as the host runs
extern int autoplay;           // a tape the user inserted starts and stops by itself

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

// ---- Display: frame bitmap, palette, video mode, flash ----
extern BITMAP* b;              // the 512 x 384 frame bitmap the renderers draw into
extern RGB specpal[256];       // the Spectrum colours, entries 0-15 (8-15 bright)
extern RGB pal[256];           // loaded palette: entry 2a paper and 2a + 1 ink of attribute a
extern int size;               // 0 normal size, 1 double size
extern int fs;                 // 0 windowed, non-zero full screen
extern int vidmode;            // Video menu choice and saved setting: bit 0 double, bit 1 full screen
extern std::atomic<int> flashon; // flash phase, flipped every 500 ms by the timer's flashint

void initula();                // Allegro, first mode, bitmap, tables, palette, timers, sound, tape
void updatemode(int size, int fs); // enters the video mode; falls back to a windowed one that works
void flashint();               // timer callback: flips flashon

// ---- Rendering (no window needed: b, the tables and pal work after a headless start) ----
extern uint32_t table[16];     // four pixels of a 4-bit group, 0 or 1 each, leftmost first in memory
extern uint32_t table2[4];     // two pixels doubled in width: bit 1 twice, then bit 0 twice
extern uint32_t attrtable[128]; // four pixels of value 2a for attribute a
extern uint8_t fattr[128];     // attribute with ink and paper exchanged, bright kept

void maketables();             // table, table2, attrtable, fattr and pal from specpal
void drawscr();                // normal-size picture with border and tape strips, copied to screen
void drawscrdbl();             // double-size picture with black odd lines, copied to screen
void dumpscr();                // "spec.pcx" from b and pal

// ---- Beeper ----
constexpr int soundrate = 15600; // one sample per line at 50 frames a second
extern int soundon;            // sound switch
extern int soundready;         // a sound driver is installed and streams can play
extern AUDIOSTREAM* as;        // the running stream, null while none runs

void makesamples(uint8_t* samples); // 312 samples from speakerstat: EAR swings wide, MIC a little
void installsound();           // the sound driver; says once on standard error when there is none
void startsound();             // a new stream into as, when sound can play
void stopsound();              // stops the running stream, if any
void mixsound();               // this frame's samples into the stream's next buffer
