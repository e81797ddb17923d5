// Tapes: the images the deck plays (tapeimage.h), the recording "spyhunt2.wav", the deck and its
// player, and the recorder that turns what a program saves into TAP and TZX blocks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tape/tapeimage.h"
#include "z80/z80.h"

TapeRead readtapepath(const char* path); // a TAP, TZX or WAV file read and checked whole

// ---- The tape as the ULA's port reads it, and the MIC output it writes ----
// This room provides the ULA's hooks tapehook, micwrite and micpoll (ula.h): the tape in use is
// brought up to each read of the port and each line start, setting tapestat; every port write's
// MIC bit reaches the recorder.

// ---- Settings, kept in "vost.cfg" ----
extern int fastload;           // a tape the user inserted plays with no pacing, as fast as the host runs
extern int autoplay;           // a tape the user inserted starts and stops by itself
extern int autorecord;         // a save with no recording chosen starts one by itself

// ---- Tape: the recording played in emulated time ----
constexpr int defaulttaperate = 44100; // reads a second of a recording without a WAV header
constexpr const char* recordingname = "spyhunt2.wav"; // the recording opened at start-up
extern std::FILE* tape;        // the recording, open from start-up to exit; null when none
extern int tapeon;             // tape running, flipped by F8
extern int taperate;           // reads of the recording per second of emulated time
extern int64_t tapeclock;      // T-states the tape has run since it was opened
extern int tapemark;           // T-state in the frame up to which tapeclock counts
extern int64_t tapereads;      // values read from the recording since it was opened

void opentape(const char* name); // opens a recording, stopped at its first byte; none is no fault
void updatetape();             // reads the next 16-bit value; its sign sets tapestat
void runtape(int moment);      // plays the tape up to a T-state of the frame, while tapeon

// T-states from the moment in `mark` to `moment`, which then becomes the mark. The hooks come at
// every line start, so less than a frame lies between two moments, and a moment earlier in the
// frame than the mark means the frame has wrapped.
inline int tstatessince(int& mark, int moment) {
    int elapsed = moment - mark;
    if (elapsed < 0) elapsed += frametstates();
    mark = moment;
    return elapsed;
}

// ---- Tape deck: a TAP, TZX or WAV tape the user inserted, in place of the recording ----
struct TapeDeck {
    Tape tape;                 // the inserted tape
    TapePlace place;           // where it stands, and its level
    bool loaded = false;       // a tape is inserted; F8 and tapeon then play it
    bool ended = false;        // it has played to its end
    bool running = false;      // tapeon as the deck last saw it
    bool in48k = false;        // the machine is the 48K model, where "stop in 48K" blocks stop it
    int64_t clock = 0;         // T-states the machine has run since the tape went in
    int64_t edge = 0;          // clock at which the present stretch of the signal ends
    int mark = 0;              // T-state of the frame up to which clock counts
    int64_t lastread = 0;      // clock at the last read of the port (or the start of play)
    int closereads = 0;        // reads in a row with the tape stopped, each soon after the last; -1
                               // after a stop, until the reading pauses
};
extern TapeDeck deck;          // the deck and the tape in it

void inserttape(Tape tape);    // the tape in the deck, at its start, stopped; the recording set aside
void ejecttape();              // the deck empty and stopped; F8 plays the recording again
void rewindtape();             // the inserted tape back to its start
int tapeblock();               // block the inserted tape stands at, 1 on; 0 when none plays
void fliptape();               // F8: starts or stops the tape in use; a start with none says how to get one

// ---- Recorder: the MIC output kept as edges in emulated time and decoded into tape blocks ----
// A burst is the signal between two pauses: edges, each less than blockgap after the one before.
struct MicBurst {
    int firstlevel = 0;            // the MIC bit after the first edge
    std::vector<uint32_t> pulses;  // T-states from each edge to the next
};
struct DecodedBurst {
    enum Kind : uint8_t {
        noise,  // too few edges to be a saved signal (a click, a border change): dropped unseen
        whole,  // a whole block
        broken, // a pilot tone, or a block at the ROM's timings, that the save left unfinished
    } kind = noise;
    SavedBlock block;
};
constexpr int64_t blockgap = cpuclock / 100; // 10 ms without an edge end a burst: the pause
constexpr size_t largestburst = size_t(1) << 23; // edges in a burst; a longer signal is cut there
// What a burst was. `announced` is the size a header saved just before gave its data block (with
// flag and checksum), 0 when there was none: a data block shorter than that was broken off.
DecodedBurst decodeburst(const MicBurst& burst, uint32_t announced);

struct MicRecorder {
    int64_t clock = 0;         // T-states the machine has run
    int mark = 0;              // T-state of the frame up to which clock counts
    int level = 0;             // the MIC bit as last written
    bool inburst = false;      // edges have come since the last pause
    int64_t lastedge = 0;      // clock at the last edge
    int64_t gapbefore = 0;     // T-states of the pause before the burst under way
    MicBurst burst;            // the burst under way
    int64_t steadysum = 0;     // T-states of the latest run of pulses of one length
    uint32_t steadycount = 0;  // pulses in that run
    bool saving = false;       // the burst has held a tone as long as a pilot tone: a save runs
    uint32_t announced = 0;    // the size the last header saved gave its data block; 0: none
};
extern MicRecorder mic;        // the MIC signal as the recorder follows it

void micflush();               // the burst under way decoded and kept now, pause or not

// The file the decoded blocks go into. It is rewritten whole for every block, so that each block
// is in it as soon as it ends and a failed write leaves the file as it was.
struct Recording {
    std::string name;          // the file recorded into; empty while none is
    bool tzx = false;          // written as TZX, else TAP
    std::vector<uint8_t> before; // what the file held when the recording began
    uint32_t blocksbefore = 0; // its blocks
    std::vector<SavedBlock> blocks; // the blocks recorded since
};
extern Recording recording;    // the recording under way

// Starts recording into the file, after what it holds when it exists (a TAP or TZX file, as its
// name says); empty, or why it cannot be.
std::string startrecording(const std::string& name);
void stoprecording();          // keeps a block that has just ended, then records no more
void keepburst(const DecodedBurst& decoded, int64_t gapbefore); // into the recording, starting one
                               // with auto-record; gapbefore is the pause the block came after
std::string programfilename(const SavedBlock& first); // auto-record's file stem: the program's
                               // name in a header, characters no file name holds replaced
std::string unusedfilename(const std::string& stem, const char* extension); // stem.ext, or
                               // stem-2.ext and on: one of no existing TAP or TZX file
