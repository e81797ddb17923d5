// The host's keyboard and joystick as the Spectrum sees them: the 40 keys of the matrix by their
// place on the host keyboard, the host's editing keys as the Spectrum's shifted keys, the
// punctuation the host types as SYMBOL SHIFT and the Spectrum key that bears it, and the
// Kempston joystick from the numeric keypad and a host joystick.
#include <allegro.h>

#include "ula/ula.h"

static_assert(hostkeycount == KEY_MAX);

TypedKeys typedchar;
HostKeys keymasked;
uint8_t gamepad;
uint8_t gamepadmasked;

// Row r is the half-row selected by address bit 8 + r; column i is data bit i.
constexpr int keys[8][5] = {
    {KEY_LSHIFT, KEY_Z, KEY_X, KEY_C, KEY_V}, // CAPS SHIFT on the left Shift key
    {KEY_A, KEY_S, KEY_D, KEY_F, KEY_G},
    {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T},
    {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5},
    {KEY_0, KEY_9, KEY_8, KEY_7, KEY_6},
    {KEY_P, KEY_O, KEY_I, KEY_U, KEY_Y},
    {KEY_ENTER, KEY_L, KEY_K, KEY_J, KEY_H},
    {KEY_SPACE, KEY_LCONTROL, KEY_M, KEY_N, KEY_B}, // SYMBOL SHIFT on the left Control key
};

namespace {

// The Spectrum's keys are named below by the host key that stands for them in keys.
constexpr int capsshift = KEY_LSHIFT;
constexpr int symbolshift = KEY_LCONTROL;

// A Spectrum key by its half-row and column; row -1 for none.
struct Place {
    int row = -1, column = 0;
};

constexpr Place placeof(int spectrumkey) {
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 5; ++column)
            if (keys[row][column] == spectrumkey) return {row, column};
    return {};
}

// A host key outside the matrix that presses one or two Spectrum keys.
struct Combination {
    int hostkey;
    Place first, second;
    constexpr Combination(int host, int firstkey, int secondkey = 0)
        : hostkey(host), first(placeof(firstkey)), second(placeof(secondkey)) {}
};

constexpr Combination editingkeys[] = {
    {KEY_RSHIFT, capsshift},
    {KEY_RCONTROL, symbolshift},
    {KEY_BACKSPACE, capsshift, KEY_0}, // DELETE
    {KEY_LEFT, capsshift, KEY_5},
    {KEY_DOWN, capsshift, KEY_6},
    {KEY_UP, capsshift, KEY_7},
    {KEY_RIGHT, capsshift, KEY_8},
    {KEY_CAPSLOCK, capsshift, KEY_2},
    {KEY_TAB, capsshift, symbolshift}, // extended mode
    {KEY_ESC, capsshift, KEY_SPACE},   // BREAK
};

// The characters printed on the Spectrum's keys in red, typed with SYMBOL SHIFT.
struct Symbol {
    int character;
    int spectrumkey;
};

const Symbol symbols[] = {
    {'!', KEY_1}, {'@', KEY_2}, {'#', KEY_3}, {'$', KEY_4}, {'%', KEY_5},
    {'_', KEY_0}, {')', KEY_9}, {'(', KEY_8}, {'\'', KEY_7}, {'&', KEY_6},
    {'<', KEY_R}, {'>', KEY_T}, {';', KEY_O}, {'"', KEY_P},
    {'^', KEY_H}, {'-', KEY_J}, {'+', KEY_K}, {'=', KEY_L},
    {':', KEY_Z}, {0xA3, KEY_X}, {'?', KEY_C}, {'/', KEY_V}, // 0xA3: the pound sign
    {'*', KEY_B}, {',', KEY_N}, {'.', KEY_M},
};

// The Spectrum key that bears the character, 0 when none does.
int symbolkey(int character) {
    for (const Symbol& symbol : symbols)
        if (symbol.character == character) return symbol.spectrumkey;
    return 0;
}

// Host keys of fixed meaning: the matrix's 40 and the editing keys. They mean the same whatever
// character the host's layout and Shift make of them, as games reading the matrix expect.
bool fixedkey(int hostkey) {
    for (const auto& row : keys)
        for (const int k : row)
            if (k == hostkey) return true;
    for (const Combination& combination : editingkeys)
        if (combination.hostkey == hostkey) return true;
    return false;
}

// The host's Shift while a typed symbol is held: the host used it to choose the character.
bool hostshift(int hostkey) { return hostkey == KEY_LSHIFT || hostkey == KEY_RSHIFT; }

// The half-rows in rows (bit r for row r) of the matrix, for the host keys that held(k) says
// are down. The port read, which a tape loader makes thousands of times a frame, selects one
// half-row at a time, so only the keys that reach a selected half-row are asked about.
template <class Held>
KeyMatrix matrixof(Held held, const TypedKeys& typed, uint8_t rows) {
    KeyMatrix matrix{};
    const auto press = [&](Place place) {
        if (place.row >= 0 && (rows >> place.row & 1)) matrix[place.row] |= uint8_t(1 << place.column);
    };
    bool symbolheld = false;
    for (const TypedKey& entry : typed) {
        if (!entry.hostkey || fixedkey(entry.hostkey) || !held(entry.hostkey)) continue;
        if (const int spectrumkey = symbolkey(entry.character)) {
            press(placeof(symbolshift));
            press(placeof(spectrumkey));
            symbolheld = true;
        }
    }
    const auto pressif = [&](int hostkey, Place place) {
        if (place.row < 0 || !(rows >> place.row & 1)) return;
        if (held(hostkey) && !(symbolheld && hostshift(hostkey))) press(place);
    };
    for (int row = 0; row < 8; ++row)
        if (rows >> row & 1)
            for (int column = 0; column < 5; ++column) pressif(keys[row][column], {row, column});
    for (const Combination& combination : editingkeys) {
        pressif(combination.hostkey, combination.first);
        pressif(combination.hostkey, combination.second);
    }
    return matrix;
}

// A key held now that the Spectrum is to see.
bool seen(int hostkey) { return key[hostkey] && !keymasked[hostkey]; }

} // namespace

KeyMatrix keymatrix(const HostKeys& down, const TypedKeys& typed) {
    return matrixof([&](int hostkey) { return down[hostkey]; }, typed, 0xFF);
}

KeyMatrix hostmatrix(uint8_t rows) { return matrixof(seen, typedchar, rows); }

uint8_t scan(int row) { return hostmatrix(uint8_t(1 << row))[row]; }

uint8_t readkempston() {
    struct Direction {
        int hostkey;
        uint8_t bit;
    };
    static constexpr Direction keypad[] = {
        {KEY_6_PAD, kempstonright}, {KEY_4_PAD, kempstonleft}, {KEY_2_PAD, kempstondown},
        {KEY_8_PAD, kempstonup},    {KEY_0_PAD, kempstonfire}, {KEY_5_PAD, kempstonfire},
    };
    uint8_t bits = gamepad & ~gamepadmasked;
    for (const Direction& direction : keypad)
        if (seen(direction.hostkey)) bits |= direction.bit;
    return bits;
}

void keytyped(int hostkey, int character) {
    if (hostkey <= 0 || hostkey >= hostkeycount || fixedkey(hostkey)) return;
    TypedKey* empty = nullptr;
    for (TypedKey& entry : typedchar) {
        if (entry.hostkey == hostkey) {
            entry.character = character; // the same key again, perhaps with Shift now
            return;
        }
        if (!entry.hostkey && !empty) empty = &entry;
    }
    if (empty) *empty = {hostkey, character}; // with every entry taken, the key types nothing
}

void forgetreleased() {
    for (int k = 0; k < hostkeycount; ++k)
        if (!key[k]) keymasked[k] = false;
    for (TypedKey& entry : typedchar)
        if (!key[entry.hostkey]) entry = {};
    gamepadmasked &= gamepad;
}

void maskheldkeys() {
    for (int k = 0; k < hostkeycount; ++k) keymasked[k] = key[k];
    // The joystick is read once a pass: whatever it holds at the next reading stays unseen.
    gamepadmasked = kempstonbits;
}
