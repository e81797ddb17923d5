// The four video modes, the size of the picture and the screen in each, and the order in which
// to try them when one cannot be set.
#include <allegro.h>

#include <algorithm>
#include <string>

#include "ula/ula.h"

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

// Full screen keeps its two resolutions; a window above normal size is double, or the larger
// size chosen in the Video menu.
int scalefor(int doublesize, int fullscreen) {
    if (fullscreen || !doublesize) return doublesize ? 2 : 1;
    return winsize > 2 ? winsize : 2;
}

int picturescale() { return scalefor(size, fs); }

PictureSize picturesize(int scale) {
    if (showborder) return {framedwidth * scale, framedheight * scale};
    return {screenwidth * scale, screenheight * scale};
}

PictureSize screensize(int mode) {
    const bool fullscreen = mode & 2;
    if (fullscreen) return {videomodes[mode].width, videomodes[mode].height};
    return picturesize(scalefor(mode & 1, 0));
}

std::string modename(int mode) {
    const int scale = scalefor(mode & 1, mode & 2);
    return scale > 2 ? "Windowed x" + std::to_string(scale) : videomodes[mode].name;
}
