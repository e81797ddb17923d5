// The menu bar, drawn over the picture by Allegro's dialog engine: snapshots, quitting, model,
// reset, video mode, sound and the tape deck. The check marks are set from the settings on every visit, so a
// change made by a hot key or the configuration file shows too.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "gui/gui.h"
#include "snapshot/snapshot.h"
#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace {

// Allegro's MENU holds its text as char*, but never writes it.
char* label(const char* text) { return const_cast<char*>(text); }

constexpr MENU endofmenu = {nullptr, nullptr, nullptr, 0, nullptr};

// Item positions, for the check marks.
enum { spectrum48k, spectrum128k, resetmachine, kempstonjoystick, exactitem };
enum { windowedx3 = 4, windowedx4, borderitem, scanlinesitem, savepoweritem };
enum { soundenabled, soundchip };
enum { insertitem, ejectitem, playitem, rewinditem, fastitem, autoitem, recorditem, stoprecorditem, autorecorditem };

void marktape() {
    tapemenu[playitem].flags = tapeon ? D_SELECTED : 0;
    tapemenu[fastitem].flags = fastload ? D_SELECTED : 0;
    tapemenu[autoitem].flags = autoplay ? D_SELECTED : 0;
    tapemenu[stoprecorditem].flags = recording.name.empty() ? D_DISABLED : 0;
    tapemenu[autorecorditem].flags = autorecord ? D_SELECTED : 0;
}

// Checked while the chip is in the machine: chosen, or the exact 128K's own, which is always there.
void marksoundchip() { sndmenu[soundchip].flags = soundchipfitted() ? D_SELECTED : 0; }

void markmachine() {
    hwmenu[spectrum48k].flags = spec128 ? 0 : D_SELECTED;
    hwmenu[spectrum128k].flags = spec128 ? D_SELECTED : 0;
    hwmenu[exactitem].flags = exactmachine ? D_SELECTED : 0;
}

// The file selector is larger in the double-size ("high") modes.
int chooser(const char* title, char* path, int pathsize, const char* types) {
    const StandardFont ownfont;
    const bool high = vidmode & 1;
    path[0] = '\0';
    return file_select_ex(title, path, types, pathsize - 1, high ? 480 : 256, high ? 320 : 160);
}

// Whether the user lets an existing file be replaced; Esc counts as No.
bool mayreplace(const char* path) {
    return showalert("A file of this name exists:", path, "Replace it?", "Yes", "No") == 1;
}

// Reset, and a change of the machine, which starts it afresh as switching the power would.
int restartmachine() {
    markmachine();
    resetz80();
    rebuildmem();
    return D_CLOSE;
}

int setmodel(int model) {
    spec128 = model;
    return restartmachine();
}

// A switch of the Video or Tape menu; its check mark follows on the next visit.
int flipped(int& setting) {
    setting ^= 1;
    return D_CLOSE;
}

// A mode that cannot be set leaves the choice as it was. The larger windows are kept as the
// double-size window with their size, so that the video mode byte alone still gives a window.
int choosevideo(int mode, int windowsize) {
    const int before = winsize;
    winsize = windowsize;
    if (switchmode(mode & 1, (mode >> 1) & 1))
        vidmode = mode;
    else
        winsize = before;
    markvideo();
    return D_CLOSE;
}

} // namespace

MENU filemenu[] = {
    {label("Load snapshot"), loadsnap, nullptr, 0, nullptr},
    {label("Save snapshot"), savesnap, nullptr, 0, nullptr},
    {label("Save screenshot"), screenshot, nullptr, 0, nullptr},
    {label("Quit"), quitvost, nullptr, 0, nullptr},
    endofmenu,
};

MENU hwmenu[] = {
    {label("Spectrum 48k"), s48k, nullptr, 0, nullptr},
    {label("Spectrum 128k"), s128k, nullptr, 0, nullptr},
    {label("Reset"), sreset, nullptr, 0, nullptr},
    {label("Kempston joystick"), skempston, nullptr, 0, nullptr},
    {label("Exact machine"), sexact, nullptr, 0, nullptr},
    endofmenu,
};

// In vidmode order (bit 0 double size, bit 1 full screen), then the larger windows and the switches.
MENU vidmenu[] = {
    {label("Windowed low"), wl, nullptr, 0, nullptr},
    {label("Windowed high"), wh, nullptr, 0, nullptr},
    {label("Fullscreen low"), fl, nullptr, 0, nullptr},
    {label("Fullscreen high"), fh, nullptr, 0, nullptr},
    {label("Windowed x3"), wx3, nullptr, 0, nullptr},
    {label("Windowed x4"), wx4, nullptr, 0, nullptr},
    {label("Border"), vborder, nullptr, 0, nullptr},
    {label("Scanlines"), vscanlines, nullptr, 0, nullptr},
    {label("Save power"), vsavepower, nullptr, 0, nullptr},
    endofmenu,
};

MENU sndmenu[] = {
    {label("Sound enabled"), sena, nullptr, 0, nullptr},
    {label("Sound chip"), schip, nullptr, 0, nullptr},
    endofmenu,
};

MENU tapemenu[] = {
    {label("Insert tape"), tapeinsert, nullptr, 0, nullptr},
    {label("Eject tape"), tapeeject, nullptr, 0, nullptr},
    {label("Play"), tapeplay, nullptr, 0, nullptr},
    {label("Rewind"), taperewind, nullptr, 0, nullptr},
    {label("Fast loading"), tapefast, nullptr, 0, nullptr},
    {label("Auto-play"), tapeauto, nullptr, 0, nullptr},
    {label("Record..."), taperecord, nullptr, 0, nullptr},
    {label("Stop recording"), tapestoprecord, nullptr, 0, nullptr},
    {label("Auto-record"), tapeautorecord, nullptr, 0, nullptr},
    endofmenu,
};

MENU mainmenu[] = {
    {label("File"), nullptr, filemenu, 0, nullptr},
    {label("Hardware"), nullptr, hwmenu, 0, nullptr},
    {label("Video"), nullptr, vidmenu, 0, nullptr},
    {label("Sound"), nullptr, sndmenu, 0, nullptr},
    {label("Tape"), nullptr, tapemenu, 0, nullptr},
    endofmenu,
};

// The bar sizes itself; colour 255 is bright white and 0 black in the Spectrum palette.
DIALOG vostgui[] = {
    {d_menu_proc, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, mainmenu, nullptr, nullptr},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr},
};

// The check mark of the mode chosen, and of the switches.
void markvideo() {
    const int chosen = winsize > 2 && vidmode == 1 ? windowedx3 + winsize - 3 : vidmode;
    for (int item = 0; item < borderitem; ++item) vidmenu[item].flags = item == chosen ? D_SELECTED : 0;
    vidmenu[borderitem].flags = showborder ? D_SELECTED : 0;
    vidmenu[scanlinesitem].flags = scanlines ? D_SELECTED : 0;
    vidmenu[savepoweritem].flags = savepower ? D_SELECTED : 0;
}

void entergui() {
    markmachine();
    hwmenu[kempstonjoystick].flags = kempston ? D_SELECTED : 0;
    sndmenu[soundenabled].flags = soundon ? D_SELECTED : 0;
    marksoundchip();
    if (soundon) stopsound();
    markvideo();
    marktape();
    gui_fg_color = makecol(255, 255, 255); // for the engine's own windows: selector, alerts
    // Keys pressed while the machine ran wait in Allegro's buffer; the dialog would take them
    // as its own, and an Esc among them would close the menu as soon as it opens.
    clear_keybuf();
    {
        const MenuFont narrowed;
        do_dialog(vostgui, 0);
    }
    // The key that closed the dialog (Enter in the file selector or an alert, Esc) is still down:
    // the Spectrum is not to see it, nor any other key held now, until it is let go.
    maskheldkeys();
    if (soundon) startsound();
    clear_bitmap(screen);
}

int loadsnap() {
    char path[1024];
    if (!chooser("Choose snapshot", path, sizeof path, "SNA;Z80")) return D_CLOSE;
    const SnapshotResult result = loadsnapshot(path);
    if (result.status == SnapshotStatus::unopenable)
        showalert("File not found :", path, "");
    else if (result.status == SnapshotStatus::refused)
        showalert("Not a snapshot that can be loaded :", path, result.reason);
    return D_CLOSE;
}

int savesnap() {
    char path[1024];
    // With the one type given, the selector adds ".Z80" to a name typed without an extension,
    // so that loading finds the format by name.
    if (!chooser("Save snapshot", path, sizeof path, "Z80")) return D_CLOSE;
    std::error_code unknown;
    if (std::filesystem::exists(path, unknown) && !mayreplace(path)) return D_CLOSE;
    const SnapshotResult result = savez80(path);
    if (result.status != SnapshotStatus::done) showalert("Cannot save the snapshot :", path, result.reason);
    return D_CLOSE;
}

int quitchosen;

int quitvost() {
    quitchosen = 1;
    return D_CLOSE;
}

int s48k() { return setmodel(0); }
int s128k() { return setmodel(1); }

int sreset() { return restartmachine(); }

int skempston() {
    kempston ^= 1;
    hwmenu[kempstonjoystick].flags ^= D_SELECTED;
    return D_CLOSE;
}

int sexact() {
    exactmachine ^= 1;
    realula(exactmachine);
    return restartmachine();
}

int wl() { return choosevideo(0, 0); }
int wh() { return choosevideo(1, 0); }
int fl() { return choosevideo(2, 0); }
int fh() { return choosevideo(3, 0); }
int wx3() { return choosevideo(1, 3); }
int wx4() { return choosevideo(1, 4); }

// The window takes the picture's new size.
int vborder() {
    showborder ^= 1;
    switchmode(size, fs);
    return D_CLOSE;
}

// The original double size leaves the lines it does not draw as they are: black once cleared.
int vscanlines() {
    scanlines ^= 1;
    clear_bitmap(b);
    return D_CLOSE;
}

int vsavepower() { return flipped(savepower); }

int screenshot() {
    takescreenshot();
    return D_CLOSE;
}

bool takescreenshot() {
    const Screenshot shot = savescreenshot();
    if (shot.name.empty()) {
        std::fprintf(stderr, "Cannot save the screenshot: %s\n", shot.failure.c_str());
        showalert("Cannot save the screenshot :", "", shot.failure);
        return false;
    }
    std::printf("Screenshot %s\n", shot.name.c_str());
    return true;
}

int sena() {
    soundon ^= 1;
    sndmenu[soundenabled].flags ^= D_SELECTED;
    return D_CLOSE;
}

bool switchmode(int newsize, int newfs) {
    const std::string reason = updatemode(newsize, newfs);
    if (!reason.empty()) showalert("Cannot set the video mode :", "", reason);
    return reason.empty();
}

// The chip comes into the machine, or leaves it, reset: silent until a program writes to it.
int schip() {
    aychip ^= 1;
    marksoundchip();
    resetay();
    return D_CLOSE;
}

int tapeinsert() {
    char path[1024];
    if (!chooser("Choose tape", path, sizeof path, "TAP;TZX;WAV")) return D_CLOSE;
    TapeRead read = readtapepath(path);
    if (read.tape)
        inserttape(std::move(*read.tape));
    else
        showalert("Cannot insert the tape :", path, read.refusal);
    return D_CLOSE;
}

int tapeeject() {
    ejecttape();
    stoprecording();
    return D_CLOSE;
}

int tapeplay() { return flipped(tapeon); }

int taperewind() {
    rewindtape();
    return D_CLOSE;
}

int tapefast() { return flipped(fastload); }
int tapeauto() { return flipped(autoplay); }

int taperecord() {
    char path[1024];
    if (!chooser("Record into", path, sizeof path, "TAP;TZX")) return D_CLOSE;
    std::string name = path;
    const std::string extension = lowercaseextension(name);
    if (extension != "tap" && extension != "tzx") name += ".tap";
    std::error_code unknown;
    if (std::filesystem::exists(name, unknown) &&
        showalert("A file of this name exists:", name, "Add the blocks saved to it?", "Yes", "No") != 1)
        return D_CLOSE;
    const std::string refusal = startrecording(name);
    if (!refusal.empty()) showalert("Cannot record into the file :", name, refusal);
    return D_CLOSE;
}

int tapestoprecord() {
    stoprecording();
    return D_CLOSE;
}

int tapeautorecord() { return flipped(autorecord); }
