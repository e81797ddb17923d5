// The ULA side of the machine: keyboard, border, beeper and tape as the processor sees them
// through the ports, the per-line captures, and the display.
#pragma once

#include <array>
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

// ---- The host's keyboard and joystick as the Spectrum sees them ----
constexpr int hostkeycount = 127; // Allegro's key codes, 0 to KEY_MAX - 1
using HostKeys = std::array<bool, hostkeycount>; // a flag per host key
struct TypedKey {
    int hostkey = 0;           // 0: no key
    int character = 0;         // what the host's key buffer gave for it
};
using TypedKeys = std::array<TypedKey, 8>; // the keys held that typed a character, at most eight
using KeyMatrix = std::array<uint8_t, 8>; // a byte per half-row, bit i for column i: 1 while held
constexpr uint8_t kempstonright = 0x01, kempstonleft = 0x02, kempstondown = 0x04,
                  kempstonup = 0x08, kempstonfire = 0x10, kempstonbits = 0x1F;
extern TypedKeys typedchar;    // the characters the held host keys typed, from the host's key buffer
extern HostKeys keymasked;     // host keys held when a dialog or a hot key ended: unseen until let go
extern uint8_t gamepad;        // the Kempston bits the host joystick holds, as last polled
extern uint8_t gamepadmasked;  // the host joystick's bits unseen until let go, as keymasked

// The Spectrum keys that host keys press: the matrix's own, the editing keys, and SYMBOL SHIFT
// with the key of each punctuation character typed (the host's Shift then presses nothing).
KeyMatrix keymatrix(const HostKeys& down, const TypedKeys& typed);
KeyMatrix hostmatrix(uint8_t rows); // keymatrix of the keys held now, masked keys left out, for
                               // the half-rows in rows (bit r for row r); the others are 0
uint8_t readkempston();        // port 0x1F: keypad and host joystick, masked ones left out
void keytyped(int hostkey, int character); // a character the host's key buffer gave for a key
void forgetreleased();         // keys and joystick bits let go lose their mask and character
void maskheldkeys();           // everything held now stays unseen until it is let go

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
void installsound();           // the sound driver; one line on standard error says whether there is sound
void startsound();             // a new stream into as, fed from an empty queue, when sound can play
void stopsound();              // stops the running stream, if any
void mixsound();               // this frame's samples into the sound queue
void feedsound();              // every buffer the stream wants now, from the sound queue

// ---- Sound queue: frames of samples between the emulation and the stream ----
// The emulation makes a frame's samples whenever the timer owes a frame, often several back to
// back; the stream takes buffers on the sound device's clock, several at once. The queue keeps
// every sample between the two, holds a margin against either side being late, and follows the
// difference between the two clocks by dropping or repeating a single sample now and then.
constexpr int soundqueueframes = 120;  // frames of samples the queue can hold
constexpr int soundframe = linesperframe; // samples in a frame and in a buffer of the stream

struct SoundQueue {
    uint8_t samples[soundqueueframes * soundframe]; // ring of queued samples
    int first = 0;             // index of the oldest queued sample
    int fill = 0;              // samples queued
    int group = 1;             // buffers the stream takes at once
    int margin = 2;            // frames a take should leave queued; grows with every stall
    bool playing = false;      // primed: buffers come from the queue; else they hold the level
    uint8_t last = 0x80;       // the last sample handed to the stream: the level a stall holds
    int lowest = INT32_MAX;    // least fill left after a take in the current window of takes
    int takes = 0;             // takes in the current window
    double drift = 0;          // samples a buffer the clocks differ by, as learned so far
    double rate = 0;           // samples a buffer now dropped (positive) or repeated (negative)
    double owed = 0;           // fraction of a sample still to drop or repeat

    void restart(int buffersatonce); // empty, for a stream that takes this many buffers at once
    void clear();              // empty; buffers hold the level until the queue is primed again
    void push(const uint8_t* frame); // a frame's samples in; a queue that overflows is emptied first
    void pull(uint8_t* buffer); // the stream's next buffer of samples
    int primed() const;        // fill at which playing starts: a group and the margin
    int correction();          // samples to drop (positive) or repeat (negative) in the next buffer
    void watch();              // notes the fill after a take; sets the rate after each window
    void startwindow();        // a new window of takes
    void take(uint8_t* buffer, int length, int count); // length samples from the next count queued
    void hold(uint8_t* buffer, int from); // the rest of a buffer at the last level
    void discard(int count);   // drops the oldest queued samples
};
extern SoundQueue soundqueue;  // the queue between mixsound and the running stream
