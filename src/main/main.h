// The program's shell: the main loop's counters shared with the 50 Hz timer, and the quit request.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "tape/tapeimage.h"

extern std::atomic<int> ticker; // frames owed to the emulation: raised by tick, lowered per frame
extern std::atomic<int> frames; // pictures drawn since the last title update
extern int tick2;              // timer ticks since the last title update, 0 to 49
extern char s[80];             // the window title text
extern std::atomic<int> quit; // non-zero ends the main loop after its pass; also set by the close button and signals

void tick();                   // 50 Hz timer callback: owes a frame, updates the title once a second

constexpr int maxowed = 250;   // frames owed beyond this (5 s) are dropped, not caught up
void dropexcess(std::atomic<int>& owed); // lowers owed to maxowed; a tick that comes meanwhile stays

// ---- Save power: the main loop waits for the timer instead of drawing the same picture again ----

// The parts of a pass that pace puts in order: the main loop's own, or a test's fake timer and machine.
class PassParts {
public:
    virtual bool runmachine() = 0; // runs what is owed and feeds the sound; true when the picture may have changed
    virtual void drawpicture() = 0; // the picture drawn and counted for the title
    virtual bool due() = 0;    // frames are owed, or the machine goes on without the timer
    virtual void waittick() = 0; // returns at the timer's next tick, the processor the host's meanwhile
protected:
    ~PassParts() = default;
};
void pace(PassParts& parts);   // runs the machine, draws, and with savepower waits when nothing is due

// ---- A tape playing fast, and its place and the recording in the title ----
extern int fastrunning;        // the last pass ran an inserted tape unpaced and silent
extern std::atomic<int> titleblock; // block of the playing tape for the title, 0 while none plays
extern std::atomic<int> titleblocks; // blocks of the inserted tape
extern std::atomic<const char*> titlerecording; // the file recorded into, for the title; null while none

// ---- Command line ----
// What the command line asked for, read and checked before start-up.
struct Launch {
    std::string path;          // the file named, if any
    std::optional<Tape> tape;  // its tape, when it is one; else it is a snapshot
    bool monitor = false;      // --monitor: the command prompt on the terminal
    std::string record;        // the file --record names, checked; empty when none
};

Launch readcommandline(int argc, char** argv); // --help, usage (exit 2), or a refused file (exit 1)
void startwith(Launch& launch); // after start-up: the recording started, the tape inserted or the snapshot loaded
