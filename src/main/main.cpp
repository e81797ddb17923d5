// The program: start-up, the main loop with its hot keys, frame pacing against the 50 Hz timer,
// and the shutdown that saves the settings and writes the dumps.
#include <allegro.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "gui/gui.h"
#include "main/main.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "tape/tape.h"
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
std::atomic<const char*> titlerecording;

namespace {

// 23860 ticks of the 1193181 Hz timer clock: 50.0076 Hz.
constexpr long tickperiod = 23860;
constexpr int ticksperupdate = 50;
constexpr std::chrono::nanoseconds tickduration(tickperiod * 1'000'000'000LL / 1193181);

// Posted by the timer on every tick, for the loop that waits with save power on. A semaphore, as
// posting one is safe from any thread and from a signal handler alike.
sem_t ticked;

// Waits, yielding the processor, until the key is let go. The stream is fed meanwhile, so it
// runs out and holds its level rather than play its last buffers over and over.
void waitrelease(int hotkey) {
    while (key[hotkey]) {
        feedsound();
        rest(0);
    }
}

// True when the key is held; returns only once it has been released. Keys held together with
// it stay unseen by the Spectrum until they too are let go.
bool pressed(int hotkey) {
    if (!key[hotkey]) return false;
    waitrelease(hotkey);
    maskheldkeys();
    return true;
}

// The host joystick as Kempston bits: the first stick's directions and any button as fire.
uint8_t readgamepad() {
    if (num_joysticks == 0 || poll_joystick() != 0) return 0;
    const JOYSTICK_INFO& pad = joy[0];
    uint8_t bits = 0;
    if (pad.num_sticks > 0 && pad.stick[0].num_axis >= 2) {
        const JOYSTICK_AXIS_INFO* axis = pad.stick[0].axis;
        if (axis[0].d2) bits |= kempstonright;
        if (axis[0].d1) bits |= kempstonleft;
        if (axis[1].d2) bits |= kempstondown;
        if (axis[1].d1) bits |= kempstonup;
    }
    for (int button = 0; button < pad.num_buttons; ++button)
        if (pad.button[button].b) bits |= kempstonfire;
    return bits;
}

// The characters typed since the last pass, for the keys that typed them, and the joystick.
void readhostinput() {
    while (keypressed()) {
        int hostkey = 0;
        const int character = ureadkey(&hostkey);
        keytyped(hostkey, character);
    }
    gamepad = readgamepad();
    forgetreleased();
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
    sem_init(&ticked, 0, 0);
    soundon = 0;
    loadconfig();
    realula(exactmachine);
    initz80();
    loadroms();
    resetz80();
    initula();
    installsound();
    if (soundon) startsound();
    tapeon = 0;
    opentape(recordingname);
    install_keyboard();
    install_joystick(JOY_TYPE_AUTODETECT); // without one, the keypad alone is the joystick
    install_int_ex(tick, tickperiod);
    install_mouse();
    updatemode(vidmode & 1, vidmode & 2);
    quit = 0;
    quitonrequest();
}

// What follows every frame: its sound mixed when sound is on, and the frame interrupt raised.
void endframe() {
    ++framesrun;
    if (soundon) mixsound();
    intreq = 1;
}

// Every frame the timer owes, back to back; ticks that arrive meanwhile join the burst. How many ran.
int runowedframes() {
    int ran = 0;
    dropexcess(ticker);
    while (ticker > 0) {
        if (!runframe()) {
            ticker = 0; // a stop: the time it lasts is not caught up
            return ran;
        }
        endframe();
        ++ran;
        --ticker;
        dropexcess(ticker); // a stall during the burst
    }
    return ran;
}

// The recordings' names the title has shown, which the timer reads: each is kept, unchanged, to
// the end of the program, so that the timer never reads a string the main thread is changing.
std::set<std::string> titlenames;

// The title shows the file's name without its folder.
void showrecording() {
    const std::string name = std::filesystem::path(recording.name).filename().string();
    titlerecording = name.empty() ? nullptr : titlenames.insert(name).first->c_str();
}

// The machine runs unpaced: an inserted tape plays, or a program saves, with fast loading on.
bool tapebusy() { return fastload && ((deck.loaded && tapeon) || mic.saving); }

// An inserted tape that plays, or a save, with fast loading on runs the machine as fast as the host allows:
// frames back to back for a fifth of a second of host time at a time, so that the picture is
// drawn and the hot keys are seen a few times a second, and no sound, which would come out in
// pieces. The signal stays exact, being timed in emulated T-states. When the tape stops, real
// speed resumes without catching up. True when it ran the machine in this pass.
bool runtapefast() {
    deck.in48k = !spec128;
    titleblock = tapeblock();
    titleblocks = int(deck.tape.blocks.size());
    showrecording();
    const bool fast = tapebusy();
    if (fast && as) stopsound();
    if (!fast && fastrunning && soundon) startsound();
    if (fast != bool(fastrunning)) ticker = 0;
    fastrunning = fast;
    if (!fast) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (tapebusy() && std::chrono::steady_clock::now() < until) {
        if (!runframe()) break;
        ++framesrun;
        intreq = 1;
    }
    ticker = 0;
    return true;
}

// The machine's part of a pass; true when the picture may have changed. While the machine stands,
// the monitor waits for its commands on every pass, and the picture is drawn after each wait, as
// a command may have changed it.
bool advancemachine() {
    if (machinestopped) {
        ticker = 0; // the machine stands; when it goes on, it does not catch up
        return true;
    }
    return runtapefast() || runowedframes() > 0;
}

// A moment from now on the clock that sem_clockwait reads.
timespec monotonicafter(std::chrono::nanoseconds wait) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + wait;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at);
    return {time_t(seconds.count()), long((at - seconds).count())};
}

// A wait ends at the tick, or sooner should the stream go unfed too long meanwhile: it takes
// as->bufcount frames of sound at a time (4 through ALSA) and wants the next ones before those
// have played, so no wait outlasts half of that. A tick that comes late ends no wait later than a
// tick period either.
std::chrono::nanoseconds longestwait() {
    return as ? std::min(tickduration, tickduration * as->bufcount / 2) : tickduration;
}

// Ticks posted while no one waited are dropped first, then the owed frames are looked at again:
// a tick that came in between is not waited for, and one that comes after the look ends the wait.
void waitfortick() {
    while (sem_trywait(&ticked) == 0) {
    }
    if (ticker > 0) return;
    const timespec until = monotonicafter(longestwait());
    while (sem_clockwait(&ticked, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}

// The main loop's own parts of a pass, for pace.
class LoopParts final : public PassParts {
public:
    bool runmachine() override {
        const bool changed = advancemachine();
        feedsound();
        return changed;
    }
    void drawpicture() override {
        ::drawpicture();
        ++frames;
    }
    bool due() override { return ticker > 0 || machinestopped || tapebusy(); }
    void waittick() override { waitfortick(); }
};

LoopParts loopparts;

// The monitor's part of a pass: its commands run, `quit` taken up, and F9 stops the machine.
void attendmonitor() {
    if (!monitoron) return;
    servemonitor();
    if (monitorquit) quit = 1;
    if (!monitorended && !machinestopped && pressed(KEY_F9)) stopmachine("stopped by F9");
}

void pass(int& fullscreen) {
    if (key[KEY_F5]) resetz80(); // again on every pass while held
    if (pressed(KEY_F3)) { // the time paused is not caught up, nor the sound
        ticker = 0;
        soundqueue.clear();
    }
    if (pressed(KEY_F4)) {
        flip(soundon);
        if (soundon)
            startsound();
        else
            stopsound();
    }
    if (pressed(KEY_F6)) {
        flip(size);
        switchmode(size, fullscreen);
        fullscreen = fs != 0; // a mode that failed leaves the one before
        ticker = 2;
    }
    if (pressed(KEY_F7)) {
        flip(fullscreen);
        switchmode(size, fullscreen);
        fullscreen = fs != 0;
        ticker = 2;
    }
    if (pressed(KEY_F8)) fliptape();
    readhostinput();
    attendmonitor();
    pace(loopparts);
    if (pressed(KEY_F12) && !takescreenshot()) ticker = 0; // the time its alert stood is not caught up
    if (pressed(KEY_F11)) {
        entergui();
        if (quitchosen) quit = 1;
        ticker = 0; // the time in the menu is not caught up
    }
}

void shutdown() {
    stoprecording();
    saveconfig();
    dumpregs();
    dumpscr();
}

// Adds a part to the title, as much of it as fits.
template <class... Values>
void addtotitle(size_t& length, const char* format, Values... values) {
    const int added = std::snprintf(s + length, sizeof s - length, format, values...);
    if (added > 0) length = std::min(sizeof s - 1, length + size_t(added));
}

} // namespace

void tick() {
    ++ticker;
    sem_post(&ticked);
    if (++tick2 == ticksperupdate) {
        size_t length = 0;
        addtotitle(length, "VOST : %i fps", frames.exchange(0));
        if (const int block = titleblock) addtotitle(length, " : tape block %i of %i", block, titleblocks.load());
        if (const char* name = titlerecording) addtotitle(length, " : Recording %s", name);
        tick2 = 0;
        set_window_title(s);
    }
}

int main(int argc, char** argv) {
    Launch launch = readcommandline(argc, argv);
    startup();
    startwith(launch);
    if (launch.monitor) {
        monitoron = 1;
        monitorframeend = endframe;
        startmonitorinput();
    }
    // Full screen as the hot key F7 last left it; every run starts windowed here.
    int fullscreen = 0;
    while (!key[KEY_F10] && !quit) pass(fullscreen);
    shutdown();
    return 0;
}
END_OF_MAIN()
