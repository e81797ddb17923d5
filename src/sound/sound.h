// The sound the machine makes: the beeper's samples from the speaker bits the ULA records, the
// sound chip, and the way both reach the host: a frame's samples into the sound queue, the queue
// into Allegro's audio stream.
#pragma once

#include <cstdint>

#include "ula/ula.h"
#include "z80/z80.h"

struct AUDIOSTREAM;

// ---- Sound chip: the AY-3-8912, heard while it is fitted (soundchipfitted) ----
// Its ports are the processor's hooks selectay, writeay, readay and resetay (z80.h).
// Its clock is 1.7734 MHz of real time, so that its pitches are the real machine's; its
// generators step on ticks of an eighth of that clock. Time within a frame is kept in units
// of which a T-state has ayunitspertstate and a tick ayunitspertick, so that both are whole.
constexpr int ayunitspertstate = 8867;  // 35468 chip clocks a frame to 69888 T-states: 8867 to 17472
constexpr int ayunitspertick = 8 * 17472;
extern uint8_t ayregs[16];     // registers as the chip holds them: unused high bits read back 0
extern uint8_t aylatch;        // last value written to 0xFFFD: the register reached; 16 and up reach none
extern int aytone[3];          // output of each channel's tone generator, 0 or 1
extern int64_t aytonedue[3];   // tick at which each tone output flips next
extern uint32_t aynoise;       // the 17-bit noise shift register; bit 0 is the noise output
extern int64_t aynoisedue;     // tick of the next noise shift
extern int ayenvstep;          // steps of the envelope's current cycle done, 0 to 15
extern int ayenvrising;        // the envelope's current cycle climbs (else it falls)
extern int ayenvheld;          // the envelope has ended its shape and holds its level
extern int64_t ayenvdue;       // tick of the next envelope step
extern int64_t aytickzero;     // time of tick 0 (the last reset), in units from this frame's start
extern int aytime;             // time of the frame the chip has run to, in units
extern int64_t aylines[312];   // output of each line so far, summed over its time: level x units
extern int ayheard;            // generators that reach the output: bits 0-2 tones A-C, 3 noise, 4 envelope
extern int aylevel;            // the output now, the three channels' levels summed
extern int64_t aynextdue;      // tick of the next change among the heard generators

void runay(int moment);        // the chip's output up to a T-state of the frame (the frame's end at most)
constexpr int ayheadroom = 126; // the chip's share of the 8-bit sample range, three loud channels
constexpr int ayunitsperline = tstatesperline * ayunitspertstate;

// The chip's output averaged over a line, 0 to ayheadroom. A channel's levels are in 1/256 of
// a sample step.
inline int aysample(int line) {
    constexpr int64_t fullstep = int64_t(ayunitsperline) * 256; // a line at one sample step
    return int((aylines[line] + fullstep / 2) / fullstep);
}

// ---- Beeper ----
constexpr int soundrate = 15600; // one sample per line at 50 frames a second
extern int soundon;            // sound switch
extern int soundready;         // a sound driver is installed and streams can play
extern AUDIOSTREAM* as;        // the running stream, null while none runs

void makesamples(uint8_t* samples); // 312 samples: EAR swings wide, MIC a little. From speakerstat,
                               // or on the exact machine the speaker's average over each 312th of
                               // the frame, from speakerrecord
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
