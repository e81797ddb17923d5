// Display set-up: Allegro, the four video modes, the palette and the flash timer.
#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ula.h"
#include "z80/z80.h"

namespace {

constexpr long flashperiod = 596500; // 500 ms of Allegro's 1193181 Hz timer clock

// The four video modes, indexed like vidmode: bit 0 double size, bit 1 full screen.
struct VideoMode {
    const char* name;
    int card;
    int width;
    int height;
};
const VideoMode videomodes[4] = {
    {"Windowed low", GFX_AUTODETECT_WINDOWED, 256, 192},
    {"Windowed high", GFX_AUTODETECT_WINDOWED, 512, 384},
    {"Fullscreen low", GFX_AUTODETECT_FULLSCREEN, 320, 200},
    {"Fullscreen high", GFX_AUTODETECT_FULLSCREEN, 640, 480},
};

int modenumber(int doublesize, int fullscreen) { return (doublesize ? 1 : 0) | (fullscreen ? 2 : 0); }

bool setmode(int card, int width, int height) { return set_gfx_mode(card, width, height, 0, 0) == 0; }

// Enters the wanted mode or, failing that, the windowed mode of the same size and then the
// other windowed one, saying which it took; size and fs follow the mode actually set.
// Without any mode the program cannot go on.
void entermode(int wanted) {
    const int choices[] = {wanted, wanted & 1, (wanted & 1) ^ 1};
    std::string reason;
    for (int i = 0; i < 3; ++i) {
        const int mode = choices[i];
        if (i > 0 && mode == wanted) continue;
        const VideoMode& m = videomodes[mode];
        if (setmode(m.card, m.width, m.height)) {
            if (mode != wanted)
                std::fprintf(stderr, "Cannot set \"%s\" (%s): using \"%s\"\n", videomodes[wanted].name,
                             reason.c_str(), m.name);
            size = mode & 1;
            fs = mode & 2;
            return;
        }
        if (reason.empty()) reason = allegro_error;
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
    installsound();
    if (soundon) startsound();
    tapeon = 0;
    opentape("spyhunt2.wav");
}

void updatemode(int newsize, int newfs) {
    size = newsize;
    fs = newfs;
    entermode(modenumber(size, fs));
    set_palette(pal);
    clear_bitmap(b);
    clear_bitmap(screen);
}

void flashint() { flashon ^= 1; }
