// Frame pacing: how much of the time the host kept the program from running is caught up.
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
