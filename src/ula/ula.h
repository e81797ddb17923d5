// The ULA: the even port with the keyboard matrix, the border and the speaker bits and the tape
// level as the processor reads them; the border's and the speaker's changes through the frame;
// the contended memory and the picture fetch of the exact machine; the host's keyboard and
// joystick as the Spectrum sees them; the video modes, the rendering of the picture and its
// screenshots.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "z80/z80.h"

struct BITMAP;
struct RGB;

// ---- The picture fetch and contended memory of the exact machine ----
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
void completefetch();          // the fetches still to come read from the screen as it is now, for a
                               // picture of the frame (the count of fetches made stays)
// contentiondelays (z80.h): 6, 5, 4, 3, 2, 1, 0, 0 over and over through the 128 T-states of each
// picture line's fetch, from firstcontended; 0 elsewhere. Built once per model.

// ---- Ports and per-line capture ----
// The ULA answers the processor's port and line hooks (z80.h): readula, writeula, pollline,
// idlebus, screenwrite and contentiondelays, and readkempston for the joystick.
extern uint8_t uladat;         // last byte written to an even port: border 0-2, MIC 3, EAR 4
extern int border[312];        // border colour at the start of each line of the last frame
extern int speakerstat[312];   // MIC and EAR bits (uladat AND 0x18) at the start of each line
extern int tstat[312];         // tape level at the start of each line
extern uint8_t tapestat;       // tape level as bit 6 of a port read, 0x00 or 0x40: the tape sets it
extern uint8_t ulafreelines;   // lines of an even port read that no key nor EAR drives, high:
                               // none on the documented machine, 5 and 7 on the real one
extern const int keys[8][5];   // Allegro key code of each key of the eight half-rows

uint8_t scan(int row);         // keys held in a half-row, bit i for column i
void realula(int real);        // even port reads as the documented machine's ULA gives them (0),
                               // or as the real one's (1), whose lines 5 and 7 float high
// What the ULA's hooks do: a port read gives the keys of the selected half-rows, the tape and the
// free lines; a port write sets the border colour and the sound bits; the start of a line
// captures border, sound and tape, and line 0 also starts the frame's border and speaker records,
// its picture fetch and the sound chip's frame. idlebus gives the byte the ULA is fetching at that
// moment, 0xFF while it fetches nothing.

// ---- The devices behind the port and the lines, which the rooms above provide ----
// The ULA passes on to them by these names alone, as the processor reaches the ULA.
void tapehook(int moment, bool read); // the tape brought up to a T-state of the frame: at every
                               // read of the port and every line start (tape room)
void micwrite(int moment, int level); // a port write with its MIC bit, to the recorder (tape room)
void micpoll(int moment);      // at line starts: the recorder keeps a burst whose pause has come
                               // (tape room)
void startayframe();           // at the start of line 0, while the sound chip is fitted: its frame
                               // ended and the next begun (sound room)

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
void keytyped(int hostkey, int character); // a character the host's key buffer gave for a key
void forgetreleased();         // keys and joystick bits let go lose their mask and character
void maskheldkeys();           // everything held now stays unseen until it is let go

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
void initula();                // Allegro, first mode, bitmap, tables, palette, the flash timer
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

