// Display set-up: Allegro, the four video modes, the palette and the flash timer.
#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ula/ula.h"
#include "z80/z80.h"

namespace {

constexpr long flashperiod = 596500; // 500 ms of Allegro's 1193181 Hz timer clock

int modenumber(int doublesize, int fullscreen) { return (doublesize ? 1 : 0) | (fullscreen ? 2 : 0); }

// Allegro's words for a failure, or a plain one should it have none.
std::string allegroreason() { return *allegro_error ? allegro_error : "no reason given"; }

bool setmode(int card, int width, int height) { return set_gfx_mode(card, width, height, 0, 0) == 0; }

// Enters the wanted mode or, failing that, the first of the others to try that works, saying
// which it took; size, fs and shownmode follow the mode actually set. Gives why the wanted mode
// failed, or nothing when it was set. Without any mode the program cannot go on.
std::string entermode(int wanted) {
    std::string reason;
    for (const int mode : modestotry(wanted, shownmode)) {
        const VideoMode& m = videomodes[mode];
        const PictureSize dimensions = screensize(mode);
        if (setmode(m.card, dimensions.width, dimensions.height)) {
            if (mode != wanted)
                std::fprintf(stderr, "Cannot set \"%s\" (%s): using \"%s\"\n", modename(wanted).c_str(),
                             reason.c_str(), modename(mode).c_str());
            shownmode = mode;
            size = mode & 1;
            fs = mode & 2;
            return reason.empty() ? reason : modename(wanted) + ": " + reason;
        }
        if (reason.empty()) reason = allegroreason();
    }
    fatal("Cannot set a video mode: %s\n", reason.c_str());
}

// The first window holds the normal-size picture and both status strips.
void openfirstwindow() {
    if (!setmode(GFX_AUTODETECT_WINDOWED, 260, 192)) entermode(0);
}

} // namespace

void initula() {
    if (install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) != 0)
        fatal("Cannot start Allegro: %s\n",
              *allegro_error ? allegro_error : "no X display (is DISPLAY set?) and no console it can use");
    openfirstwindow();
    b = create_bitmap(512, 384);
    if (!b) fatal("Cannot create the frame bitmap\n");
    clear_bitmap(b);
    maketables();
    set_palette(pal);
    install_timer();
    install_int_ex(flashint, flashperiod);
}

std::string updatemode(int newsize, int newfs) {
    size = newsize;
    fs = newfs;
    const std::string reason = entermode(modenumber(size, fs));
    set_palette(pal);
    clear_bitmap(b);
    clear_bitmap(screen);
    return reason;
}

void flashint() { flashon ^= 1; }
