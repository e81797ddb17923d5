// The program's shell: the main loop's counters shared with the 50 Hz timer, and the quit request.
#pragma once

#include <atomic>

extern std::atomic<int> ticker; // frames owed to the emulation: raised by tick, lowered per frame
extern std::atomic<int> frames; // pictures drawn since the last title update
extern int tick2;              // timer ticks since the last title update, 0 to 49
extern char s[80];             // the window title text
extern std::atomic<int> quit; // non-zero ends the main loop after its pass; also set by the close button and signals

void tick();                   // 50 Hz timer callback: owes a frame, updates the title once a second
