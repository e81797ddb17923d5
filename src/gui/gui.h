// The front end: the menu bar with its commands, and the configuration file.
#pragma once

#include <allegro.h>

#include <string>
#include <vector>


// ---- Menu bar ----
extern MENU mainmenu[];        // the bar: File, Hardware, Video, Sound, Tape
extern MENU filemenu[];        // Load snapshot, Save snapshot, Save screenshot, Quit
extern MENU hwmenu[];          // Spectrum 48k, Spectrum 128k (checked: the model), Reset,
                               // Kempston joystick (checked while plugged in),
                               // Exact machine (checked while the real Z80 runs)
extern MENU vidmenu[];         // the four video modes and Windowed x3 and x4, the one chosen checked;
                               // Border, Scanlines and Save power, checked while set
extern MENU sndmenu[];         // Sound enabled, checked while soundon; Sound chip, while it is fitted
extern MENU tapemenu[];        // Insert tape, Eject tape, Play, Rewind, Fast loading, Auto-play,
                               // Record..., Stop recording, Auto-record
extern DIALOG vostgui[];       // the dialog that holds the bar

void entergui();               // shows the menu bar until a command closes it or Esc dismisses it
void markvideo();              // check marks of the Video menu from vidmode, winsize and the switches
bool switchmode(int size, int fs); // updatemode; when the mode fails, an alert says why (false)

// The commands; each returns D_CLOSE, so one visit to the menu runs at most one.
int loadsnap();                // file selector, then the snapshot loaded; an alert when it cannot be
int savesnap();                // file selector, then the machine saved as a Z80 snapshot
int screenshot();              // takescreenshot
bool takescreenshot();         // the picture into the next "vost0001.png"; false, with an alert, when not
int quitvost();                // sets quitchosen
extern int quitchosen;         // File > "Quit" was chosen: the main loop ends after its pass
int s48k();                    // 48K model, reset
int s128k();                   // 128K model, reset
int sreset();                  // reset and the model's page map
int skempston();               // Kempston joystick plugged in or out
int sexact();                  // the real Z80 or the documented one, reset either way
int wl();                      // Windowed low
int wh();                      // Windowed high
int fl();                      // Fullscreen low
int fh();                      // Fullscreen high
int wx3();                     // Windowed x3
int wx4();                     // Windowed x4
int vborder();                 // the border shown or not; the window follows
int vscanlines();              // black lines between picture lines from double size up, or none
int vsavepower();              // the main loop waits for the timer between frames, or never waits
int sena();                    // sound on or off; the stream follows when the menu closes
int schip();                   // the sound chip chosen or not (aychip), reset either way

int tapeinsert();              // file selector, then the tape in the deck; an alert when it cannot be
int tapeeject();               // the deck empty, recording stopped; F8 plays the recording again
int tapeplay();                // the tape started or stopped, as F8 does
int taperewind();              // the inserted tape back to its start
int tapefast();                // fast loading on or off
int tapeauto();                // auto-play on or off
int taperecord();              // file selector, then blocks saved go into the file (added to one
                               // that exists, when the user agrees); ".tap" added to other names
int tapestoprecord();          // the recording ends
int tapeautorecord();          // auto-record on or off

// ---- The menus' font ----
// The menu bar is laid out and drawn all the time its dialog runs, so the font is set around it.
struct MenuFont {              // a font narrow enough for the bar to fit the 256-pixel window, while it lives
    MenuFont();
    ~MenuFont();
    MenuFont(const MenuFont&) = delete;
    MenuFont& operator=(const MenuFont&) = delete;
    FONT* kept;                // the font before
};
struct StandardFont {          // Allegro's own font while it lives: for dialogs opened from the menu
    StandardFont();
    ~StandardFont();
    StandardFont(const StandardFont&) = delete;
    StandardFont& operator=(const StandardFont&) = delete;
    FONT* kept;                // the font before
};

// ---- Alerts ----
// Every message box of the program: the title, the file by its name alone (none when the path is
// empty) and the reason, broken into lines that fit the narrowest window.
int alerttextwidth();          // widest line an alert holds, in pixels of Allegro's font
std::vector<std::string> alertlines(const std::string& title, const std::string& path,
                                    const std::string& reason); // the alert's lines of text
int showalert(const std::string& title, const std::string& path, const std::string& reason,
              const char* first = "OK", const char* second = nullptr); // 1 or 2: the button chosen; Esc is the last

// ---- Configuration ----
// Bytes 13 to 15 of "vost.cfg" belong to settings a later version keeps there. This one holds them
// as it read them and writes them back unchanged, so that a file of that version keeps its
// settings through a run of this one; each starts at its setting's default.
struct ReservedSettings {
    int rewind = 1;            // rewinding the machine's recent past: on by default
    int highqualitysound = 0;  // the sound at a higher rate: off by default
    int stereo = 0;            // the sound chip's channels in stereo: off by default
};
extern ReservedSettings reservedsettings;
extern int savepower;          // Video > "Save power": 0 the main loop never waits, 1 it waits for the
                               // timer and draws after frames

void loadconfig();             // the settings from "vost.cfg", when there
void saveconfig();             // the settings into "vost.cfg"
