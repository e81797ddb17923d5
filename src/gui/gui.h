// The front end: the menu bar with its commands, and the configuration file.
#pragma once

// ---- Menu bar ----
void entergui();               // shows the menu bar until a command closes it or Esc dismisses it
void sortvidmenu(int mode);    // check mark of the Video menu on the item for mode 0 to 3

// ---- Configuration ----
void loadconfig();             // model, sound switch and video mode from "vost.cfg", when there
void saveconfig();             // the three settings into "vost.cfg"
