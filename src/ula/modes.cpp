// The four video modes and the order in which to try them when one cannot be set.
#include <allegro.h>

#include <algorithm>

#include "ula.h"

const VideoMode videomodes[4] = {
    {"Windowed low", GFX_AUTODETECT_WINDOWED, 256, 192},
    {"Windowed high", GFX_AUTODETECT_WINDOWED, 512, 384},
    {"Fullscreen low", GFX_AUTODETECT_FULLSCREEN, 320, 200},
    {"Fullscreen high", GFX_AUTODETECT_FULLSCREEN, 640, 480},
};

// A failed set_gfx_mode leaves no mode at all, so something must be set after it: first the mode
// that was on the screen, since it worked, then a window of the same size and the other window,
// which a desktop can nearly always open. Before the first mode there is no working one.
std::vector<int> modestotry(int wanted, int working) {
    std::vector<int> order;
    for (const int mode : {wanted, working, wanted & 1, (wanted & 1) ^ 1})
        if (mode >= 0 && std::find(order.begin(), order.end(), mode) == order.end()) order.push_back(mode);
    return order;
}
