// The picture without a window: Allegro started with no system driver, 8-bit colour, the 512 x 384
// frame bitmap, the renderer's tables and the machine's memory.
#pragma once

#include <allegro.h>

#include <cerrno>
#include <cstdlib>

#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

// Allegro, the tables and memory, for the framed picture, which makes its own bitmap.
inline void startrenderer() {
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(8);
    maketables();
    allocmemory();
}

inline void startheadless() {
    startrenderer();
    b = create_bitmap(512, 384);
}
