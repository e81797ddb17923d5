// Frame pacing: how much of the time the host kept the program from running is caught up, and
// when a pass of the main loop waits for the timer and draws.
#include "gui/gui.h"
#include "main/main.h"

// Catching up a short stall runs its frames back to back, as if the host had kept up. After a
// long one (a suspended machine, a stopped process) that would be minutes of frames with no
// picture and no hot key read, so the machine goes on from where it stood after five seconds'
// worth: a hot key held for a few seconds is still caught up in full.
void dropexcess(std::atomic<int>& owed) {
    int now = owed.load();
    while (now > maxowed && !owed.compare_exchange_weak(now, maxowed)) {
    }
}

// Without save power the loop never waits: the picture is drawn on every pass, tens of thousands
// of times a second, whether a frame ran or not. With it, a picture follows each burst of frames
// alone, and a pass with nothing due gives the processor back to the host until the timer's next
// tick; the hot keys, the menu and the sound are attended to right after it, within a frame.
void pace(PassParts& parts) {
    const bool ran = parts.runmachine();
    if (!savepower || ran) parts.drawpicture();
    if (savepower && !parts.due()) parts.waittick();
}
