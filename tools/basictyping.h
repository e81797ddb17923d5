// The keys that type a line into OpenSE BASIC, which takes keywords letter by letter, for the
// benchmark and the tests that drive the ROM headless.
#pragma once

#include <allegro.h>

#include <string>
#include <vector>

// The host keys held together for a character: a lower-case letter, a digit, a space, and " and
// , with SYMBOL SHIFT (left Control).
inline std::vector<int> keysfor(char c) {
    if (c >= 'a' && c <= 'z') return {KEY_A + (c - 'a')};
    if (c >= '0' && c <= '9') return {KEY_0 + (c - '0')};
    if (c == '"') return {KEY_LCONTROL, KEY_P};
    if (c == ',') return {KEY_LCONTROL, KEY_N};
    return {KEY_SPACE};
}

// Types the text by holding each character's keys with `hold`, which takes a vector of key codes.
template <class Hold>
void typeinto(const std::string& text, Hold hold) {
    for (const char c : text) hold(keysfor(c));
}
