// The program: start-up, the main loop with its hot keys, frame pacing against the 50 Hz timer,
// and the shutdown that saves the settings and writes the dumps.
#include <allegro.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "gui/gui.h"
#include "main/main.h"
#include "ula/ula.h"
#include "z80/z80.h"

std::atomic<int> ticker;
std::atomic<int> frames;
int tick2;
char s[80];
std::atomic<int> quit;
int fastrunning;
std::atomic<int> titleblock;
std::atomic<int> titleblocks;

namespace {

// 23860 ticks of the 1193181 Hz timer clock: 50.0076 Hz.
constexpr long tickperiod = 23860;
constexpr int ticksperupdate = 50;

// Waits, yielding the processor, until the key is let go.
void waitrelease(int hotkey) {
    while (key[hotkey]) rest(0);
}

// True when the key is held; returns only once it has been released.
bool pressed(int hotkey) {
    if (!key[hotkey]) return false;
    waitrelease(hotkey);
    return true;
}

void flip(int& value) { value ^= 1; }

void requestquit() { quit = 1; }

// The signals that ask a program to end, SIGINT and SIGTERM, received so far: the first quits as
// F10 does, a second ends the program at once, should the first find it stuck.
std::atomic<int> endsignals;

void quitonsignal(int number) {
    if (endsignals++ == 0) {
        quit = 1;
        return;
    }
    std::signal(number, SIG_DFL);
    std::raise(number); // taken as the handler returns: the default action ends the program
}

// The window's close button and the signals save the settings and write the dumps like F10. Set
// after Allegro's start-up, which installs handlers of its own that end the program without them.
void quitonrequest() {
    set_close_button_callback(requestquit);
    struct sigaction action {};
    action.sa_handler = quitonsignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void startup() {
    soundon = 0;
    loadconfig();
    initz80();
    loadroms();
    resetz80();
    initula();
    install_keyboard();
    install_int_ex(tick, tickperiod);
    install_mouse();
    updatemode(vidmode & 1, vidmode & 2);
    quit = 0;
    quitonrequest();
}

// Every frame the timer owes, back to back; ticks that arrive meanwhile join the burst.
void runowedframes() {
    while (ticker > 0) {
        execz80();
        if (soundon) mixsound();
        intreq = 1;
        --ticker;
    }
}

// An inserted tape that plays with fast loading on runs the machine as fast as the host allows:
// frames back to back for a fifth of a second of host time at a time, so that the picture is
// drawn and the hot keys are seen a few times a second, and no sound, which would come out in
// pieces. The signal stays exact, being timed in emulated T-states. When the tape stops, real
// speed resumes without catching up. True when it ran the machine in this pass.
bool runtapefast() {
    deck.in48k = !spec128;
    titleblock = tapeblock();
    titleblocks = int(deck.tape.blocks.size());
    const bool fast = deck.loaded && tapeon && fastload;
    if (fast && as) stopsound();
    if (!fast && fastrunning && soundon) startsound();
    if (fast != bool(fastrunning)) ticker = 0;
    fastrunning = fast;
    if (!fast) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (deck.loaded && tapeon && std::chrono::steady_clock::now() < until) {
        execz80();
        intreq = 1;
    }
    ticker = 0;
    return true;
}

void pass(int& fullscreen) {
    if (key[KEY_F5]) resetz80(); // again on every pass while held
    if (pressed(KEY_F3)) ticker = 0; // the time paused is not caught up
    if (pressed(KEY_F4)) {
        flip(soundon);
        if (soundon)
            startsound();
        else
            stopsound();
    }
    if (pressed(KEY_F6)) {
        flip(size);
        updatemode(size, fullscreen);
        ticker = 2;
    }
    if (pressed(KEY_F7)) {
        flip(fullscreen);
        updatemode(size, fullscreen);
        ticker = 2;
    }
    if (pressed(KEY_F8)) flip(tapeon);
    if (!runtapefast()) runowedframes();
    if (size)
        drawscrdbl();
    else
        drawscr();
    ++frames;
    if (pressed(KEY_F11)) {
        entergui();
        ticker = 0; // the time in the menu is not caught up
    }
}

void shutdown() {
    saveconfig();
    dumpregs();
    dumpscr();
}

} // namespace

void tick() {
    ++ticker;
    if (++tick2 == ticksperupdate) {
        if (const int block = titleblock)
            std::snprintf(s, sizeof s, "VOST : %i fps : tape block %i of %i", frames.exchange(0), block,
                          titleblocks.load());
        else
            std::snprintf(s, sizeof s, "VOST : %i fps", frames.exchange(0));
        tick2 = 0;
        set_window_title(s);
    }
}

int main(int argc, char** argv) {
    Launch launch = readcommandline(argc, argv);
    startup();
    startwith(launch);
    // Full screen as the hot key F7 last left it; every run starts windowed here.
    int fullscreen = 0;
    while (!key[KEY_F10] && !quit) pass(fullscreen);
    shutdown();
    return 0;
}
END_OF_MAIN()
