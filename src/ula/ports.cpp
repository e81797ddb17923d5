// The ULA's port: the keyboard matrix read through the high address byte, the border and
// sound bits written, and their capture at every line start.
#include <allegro.h>
#include <cstdio>

#include "ula.h"

uint8_t uladat;
int aychip;
int kempston;
int border[312];
int speakerstat[312];
int tstat[312];

// Row r is the half-row selected by address bit 8 + r; column i is data bit i.
const int keys[8][5] = {
    {KEY_LSHIFT, KEY_Z, KEY_X, KEY_C, KEY_V}, // CAPS SHIFT on the left Shift key
    {KEY_A, KEY_S, KEY_D, KEY_F, KEY_G},
    {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T},
    {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5},
    {KEY_0, KEY_9, KEY_8, KEY_7, KEY_6},
    {KEY_P, KEY_O, KEY_I, KEY_U, KEY_Y},
    {KEY_ENTER, KEY_L, KEY_K, KEY_J, KEY_H},
    {KEY_SPACE, KEY_LCONTROL, KEY_M, KEY_N, KEY_B}, // SYMBOL SHIFT on the left Control key
};

uint8_t scan(int row) {
    uint8_t held = 0;
    for (int column = 0; column < 5; ++column)
        if (key[keys[row][column]]) held |= uint8_t(1 << column);
    return held;
}

uint8_t readula(uint16_t port, int moment) {
    if (tapeon) runtape(moment);
    uint8_t value = 0x1F;
    for (int row = 0; row < 8; ++row)
        if (!(port & (0x100 << row))) value &= uint8_t(~scan(row));
    return value | tapestat;
}

void writeula(uint8_t value) {
    if ((value ^ uladat) & 7) std::printf("Border now %i\n", value & 7);
    uladat = value;
}

void pollline(int line, int moment) {
    if (tapeon) runtape(moment);
    border[line] = uladat & 7;
    speakerstat[line] = uladat & 0x18;
    tstat[line] = tapestat;
}
