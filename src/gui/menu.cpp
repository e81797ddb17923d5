// The menu bar: loading and saving snapshots, quitting, model, reset, video mode and sound.
#include "gui/gui.h"

#include <allegro.h>

void sortvidmenu(int) {}

void entergui() {}
