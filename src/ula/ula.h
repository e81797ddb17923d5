// The ULA side of the machine: keyboard, border, beeper and tape as the processor sees them
// through the ports, the per-line captures, and the display.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ula/tapeimage.h"

struct BITMAP;
struct RGB;
struct AUDIOSTREAM;

// ---- Frame timing: the raster the ULA draws, which the processor runs against ----
constexpr int linesperframe = 312;
constexpr int tstatesperline = 224;
constexpr int tstatesperframe = linesperframe * tstatesperline;

// The real machine's frame, model by model, which the exact machine runs in place of the one
// above.
struct FrameTiming {
    int lines;                 // lines of a frame
    int linetstates;           // T-states of a line
    int interruptlength;       // T-states the frame interrupt stays asserted from the frame's start
    int firstcontended;        // T-state of the first picture line at which the ULA's fetch makes a
                               // processor access to contended memory wait 6 T-states
};
constexpr FrameTiming timing48 = {312, 224, 32, 14335};
constexpr FrameTiming timing128 = {311, 228, 36, 14361};
static_assert(timing48.lines == linesperframe && timing48.linetstates == tstatesperline);
// The frame being run: timing48 (the documented machine's frame of either model), or the 128K's
// own on the exact machine. Chosen at the start of every frame, and kept until the next one
// starts, so that the picture and the sound of the frame just run are made with it.
extern FrameTiming frametiming;
inline int frametstates() { return frametiming.lines * frametiming.linetstates; }

// The ULA's picture fetch on the exact machine. In each line of the picture it fetches, for each
// pair of 8-pixel cells, the first cell's bitmap and attribute bytes, then the second's, on four
// T-states in a row, and reads nothing for the next four: 16 pairs over 128 T-states. The first
// bitmap byte of the picture is fetched 1 T-state after the first contended one.
constexpr int fetchtstates = 128;      // T-states of a line over which the ULA fetches
inline int fetchstart() { return frametiming.firstcontended + 1; } // T-state of the first fetch
const uint8_t* shownscreen();  // the 6912 bytes the ULA shows: 0x4000 on the 48K, bank 5 or 7 on
                               // the 128K by bit 3 of the paging port
struct ScreenFetch {
    std::array<std::array<uint8_t, 32>, 192> bitmap;     // each row's bitmap bytes as fetched
    std::array<std::array<uint8_t, 32>, 192> attributes; // the attribute bytes fetched for each row
    int done = 0;              // fetches of the frame made so far, in time order
};
extern ScreenFetch screenfetch; // the picture of the frame being run, as far as the ULA has read it
void startscreenfetch();       // at the frame's start: nothing of the picture fetched yet
void screenwrite(int moment);  // before the processor writes to the shown screen at a T-state of
                               // the frame: the ULA fetches what it fetches before the write lands
void completefetch();          // the fetches still to come read from the screen as it is now, for a
                               // picture of the frame (the count of fetches made stays)

// How long the ULA's picture fetch holds a processor access to contended memory that starts at
// each T-state of the frame: 6, 5, 4, 3, 2, 1, 0, 0 over and over through the 128 T-states of
// each picture line's fetch, from firstcontended; 0 elsewhere. A table of contentiontstates
// bytes (the longer frame's), built once per model (0: 48K, 1: 128K).
constexpr int contentiontstates = timing128.lines * timing128.linetstates;
const uint8_t* contentiondelays(int model);

// ---- Ports, per-line capture, keyboard ----
extern uint8_t uladat;         // last byte written to an even port: border 0-2, MIC 3, EAR 4
extern int border[312];        // border colour at the start of each line of the last frame
extern int speakerstat[312];   // MIC and EAR bits (uladat AND 0x18) at the start of each line
extern int tstat[312];         // tape level at the start of each line
extern uint8_t ulafreelines;   // lines of an even port read that no key nor EAR drives, high:
                               // none on the documented machine, 5 and 7 on the real one
extern const int keys[8][5];   // Allegro key code of each key of the eight half-rows

uint8_t scan(int row);         // keys held in a half-row, bit i for column i
// The port and line hooks the processor calls. A moment is a T-state of the frame (0 at the
// start of line 0), so the ULA side keeps time without reading the processor's state.
uint8_t readula(uint16_t port, int moment); // even port read: keys of the selected half-rows, tape,
                               // the free lines
void writeula(uint8_t value, int moment); // even port write at a T-state: border colour, sound bits
void realula(int real);        // even port reads as the documented machine's ULA gives them (0),
                               // or as the real one's (1), whose lines 5 and 7 float high
uint8_t idlebus(int moment);   // what the exact machine's bus holds at a T-state of the frame when
                               // no device drives it: the byte the ULA is fetching, 0xFF while it
                               // fetches nothing (a port read that no device answers, the IM 2 vector)
void pollline(int line, int moment); // captures border, sound and tape at the start of a line;
                               // line 0 also starts the frame's border and speaker records, its
                               // picture fetch and the sound chip's frame

// ---- Border: the colour the ULA drew at each moment of the frame ----
// Every change of the border colour is kept with its T-state, so that the renderer draws each
// one where the beam was: loading stripes, split borders and colours that change mid-line.
struct BorderChange {
    int moment;                // T-state of the frame at which the colour was written
    uint8_t colour;            // the new colour, 0 to 7
};
// The quickest write to a port, OUT (n),A, takes 11 T-states: a frame holds fewer changes than
// this, the real 128K's frame of 70908 T-states included.
constexpr int maxborderchanges = tstatesperframe / 8;
struct BorderRecord {
    uint8_t first = 0;         // the colour at the start of the frame
    int count = 0;             // changes recorded in the frame
    std::array<BorderChange, maxborderchanges> changes; // in the order, and so the time, written
};
extern BorderRecord borderrecord; // the frame being run; after execz80, the frame just run
// The speaker's bits, MIC and EAR (uladat AND 0x18), kept the same way in `colour`, so that the
// exact machine's sound averages the speaker over the time each sample covers.
extern BorderRecord speakerrecord;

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
extern int autorecord;         // a save with no recording chosen starts one by itself

// ---- Sound chip: the 128K model's AY-3-8912, heard while aychip is set ----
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

void selectay(uint8_t value);  // a write to 0xFFFD: the register that writes and reads reach
void writeay(uint8_t value, int moment); // a write to 0xBFFD at a T-state of the frame
uint8_t readay();              // a read of 0xFFFD: the register reached, or 0xFF when none is
void resetay();                // the reset line: every register 0, silent, at the start of a frame
void runay(int moment);        // the chip's output up to a T-state of the frame (the frame's end at most)
void startayframe();           // ends the chip's frame and begins the next; at the start of line 0
constexpr int ayheadroom = 126; // the chip's share of the 8-bit sample range, three loud channels
constexpr int ayunitsperline = tstatesperline * ayunitspertstate;

// The chip's output averaged over a line, 0 to ayheadroom. A channel's levels are in 1/256 of
// a sample step.
inline int aysample(int line) {
    constexpr int64_t fullstep = int64_t(ayunitsperline) * 256; // a line at one sample step
    return int((aylines[line] + fullstep / 2) / fullstep);
}

// ---- Tape: the recording played in emulated time ----
constexpr int cpuclock = 3500000; // T-states in a second of emulated time
constexpr int defaulttaperate = 44100; // reads a second of a recording without a WAV header
constexpr const char* recordingname = "spyhunt2.wav"; // the recording opened at start-up
extern std::FILE* tape;        // the recording, open from start-up to exit; null when none
extern uint8_t tapestat;       // tape level as bit 6 of a port read: 0x00 or 0x40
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
void tapehook(int moment, bool read); // brings the tape in use up to a T-state of the frame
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

void micwrite(int moment, int level); // a port write with its MIC bit, at a T-state of the frame
void micpoll(int moment);      // at line starts: a burst whose pause has come is decoded and kept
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

// ---- Display: frame bitmap, palette, video mode, flash ----
extern BITMAP* b;              // the 512 x 384 frame bitmap the renderers draw into
extern RGB specpal[256];       // the Spectrum colours, entries 0-15 (8-15 bright)
extern RGB pal[256];           // loaded palette: entry 2a paper and 2a + 1 ink of attribute a
extern int size;               // 0 normal size, 1 double size
extern int fs;                 // 0 windowed, non-zero full screen
extern int vidmode;            // Video menu choice and saved setting: bit 0 double, bit 1 full screen
extern std::atomic<int> flashon; // flash phase, flipped every 500 ms by the timer's flashint
extern int shownmode;          // the video mode on the screen, numbered like vidmode; -1 before the first
extern int showborder;         // the picture carries the border the ULA drew
extern int scanlines;          // sizes from 2 up leave a black line under each picture line
extern int winsize;            // window size 1 to 4; 0 until chosen: the size follows vidmode

// The picture: the Spectrum's screen, and the border the ULA draws around it on a TV.
constexpr int screenwidth = 256, screenheight = 192;
constexpr int borderwidth = 32, borderheight = 24; // on each side
constexpr int framedwidth = screenwidth + 2 * borderwidth, framedheight = screenheight + 2 * borderheight;
struct PictureSize {
    int width, height;
};
int scalefor(int doublesize, int fullscreen); // the size the picture is drawn at in a mode, 1 to 4
int picturescale();            // scalefor the mode on the screen (size and fs)
PictureSize picturesize(int scale); // the picture with the border when showborder, times the scale

// A video mode: its Video menu name, Allegro driver and screen size; indexed like vidmode.
struct VideoMode {
    const char* name;
    int card;
    int width;
    int height;
};
extern const VideoMode videomodes[4];

std::vector<int> modestotry(int wanted, int working); // wanted, then the working mode, then the windows
PictureSize screensize(int mode); // a window holds the picture; full screen keeps its resolution
std::string modename(int mode); // as the Video menu names it, the larger windows included
void initula();                // Allegro, first mode, bitmap, tables, palette, timers, sound, tape
// Enters the video mode; when it cannot be set, goes back to the mode that worked (or, failing
// that, a window) and returns why: the mode's name and Allegro's reason. Empty when it was set.
std::string updatemode(int size, int fs);
void flashint();               // timer callback: flips flashon

// ---- Rendering (no window needed: b, the tables and pal work after a headless start) ----
extern uint32_t table[16];     // four pixels of a 4-bit group, 0 or 1 each, leftmost first in memory
extern uint32_t table2[4];     // two pixels doubled in width: bit 1 twice, then bit 0 twice
extern uint32_t attrtable[128]; // four pixels of value 2a for attribute a
extern uint8_t fattr[128];     // attribute with ink and paper exchanged, bright kept

extern BITMAP* frame;          // the picture at the ULA's resolution, framedwidth x framedheight:
                               // the screen at (borderwidth, borderheight), the border around it
extern BITMAP* shown;          // the framed renderer's picture at the window's size, as last drawn

void maketables();             // table, table2, attrtable, fattr and pal from specpal
void drawscr();                // normal-size picture with border and tape strips, copied to screen
void drawscrdbl();             // double-size picture with black odd lines, copied to screen
bool framedpicture();          // the border, a size above 2, or double size without scanlines
void composeframe();           // frame from screen memory and the border record of the last frame
void enlargeframe(uint8_t* const* rows, int scale, bool withscanlines); // frame's picture (with the
                               // border when showborder) into rows, scale times over; with scanlines,
                               // the lower half of each picture line's rows black
void drawframed();             // frame at picturescale, with scanlines when set, copied to screen
void drawpicture();            // drawframed when framedpicture, else drawscr or drawscrdbl by size
void dumpscr();                // "spec.pcx": the picture last drawn, with pal

// ---- Screenshots: the picture as shown, without the scanlines, as PNG files ----
std::vector<uint8_t> picturepng(int scale); // frame composed now, at the scale; empty on failure
struct Screenshot {
    std::string name;          // the file written; empty when none was
    std::string failure;       // why none was
};
Screenshot savescreenshot();   // "vost0001.png" or the next free number, in the working directory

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
