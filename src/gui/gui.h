// The front end: the menu bar with its commands, and the configuration file.
#pragma once

#include <allegro.h>

// ---- Menu bar ----
extern MENU mainmenu[];        // the bar: File, Hardware, Video, Sound
extern MENU filemenu[];        // Load snapshot, Save snapshot, Quit
extern MENU hwmenu[];          // Spectrum 48k, Spectrum 128k (checked: the model), Reset,
                               // Kempston joystick (checked while plugged in)
extern MENU vidmenu[];         // the four video modes, the one of vidmode checked
extern MENU sndmenu[];         // Sound enabled, checked while soundon
extern DIALOG vostgui[];       // the dialog that holds the bar

void entergui();               // shows the menu bar until a command closes it or Esc dismisses it
void sortvidmenu(int mode);    // check mark of the Video menu on the item for mode 0 to 3

// The commands; each returns D_CLOSE, so one visit to the menu runs at most one.
int loadsnap();                // file selector, then the snapshot loaded; an alert when it cannot be
int savesnap();                // file selector, then the machine saved as a Z80 snapshot
int quitvost();                // ends the main loop after its pass
int s48k();                    // 48K model, reset
int s128k();                   // 128K model, reset
int sreset();                  // reset and the model's page map
int skempston();               // Kempston joystick plugged in or out
int wl();                      // Windowed low
int wh();                      // Windowed high
int fl();                      // Fullscreen low
int fh();                      // Fullscreen high
int sena();                    // sound on or off; the stream follows when the menu closes

// ---- Configuration ----
void loadconfig();             // model, sound switch and video mode from "vost.cfg", when there
void saveconfig();             // the three settings into "vost.cfg"
