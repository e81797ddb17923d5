// The host keyboard as the Spectrum's matrix: editing keys, punctuation as the host types it,
// the keys held when a dialog or a hot key ends, and the Kempston joystick on port 0x1F.
#include <allegro.h>

#include <initializer_list>
#include <string>

#include "machine_fixture.h"

using namespace testmachine;

namespace {

// Spectrum keys are named by the host key that stands for them in the matrix.
constexpr int capsshift = KEY_LSHIFT;
constexpr int symbolshift = KEY_LCONTROL;

// The matrix with the given Spectrum keys held.
KeyMatrix holding(std::initializer_list<int> spectrumkeys) {
    KeyMatrix matrix{};
    for (const int spectrumkey : spectrumkeys)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 5; ++column)
                if (keys[row][column] == spectrumkey) matrix[row] |= uint8_t(1 << column);
    return matrix;
}

std::string shown(const KeyMatrix& matrix) {
    std::string text;
    for (const uint8_t row : matrix) text += std::to_string(row) + ' ';
    return text;
}

struct Typing {
    const char* what;
    std::initializer_list<int> down;   // host keys held
    int hostkey = 0, character = 0;    // the character the key buffer gave for a key
    std::initializer_list<int> seen;   // the Spectrum keys held
};

TEST(KeyMatrix, HostKeysAndTypedCharacters) {
    const Typing cases[] = {
        {"nothing", {}, 0, 0, {}},
        {"left Shift and a letter", {KEY_LSHIFT, KEY_A}, KEY_A, 'A', {capsshift, KEY_A}},
        {"Space, Enter", {KEY_SPACE, KEY_ENTER}, 0, 0, {KEY_SPACE, KEY_ENTER}},
        {"Backspace", {KEY_BACKSPACE}, KEY_BACKSPACE, 8, {capsshift, KEY_0}},
        {"left arrow", {KEY_LEFT}, 0, 0, {capsshift, KEY_5}},
        {"down arrow", {KEY_DOWN}, 0, 0, {capsshift, KEY_6}},
        {"up arrow", {KEY_UP}, 0, 0, {capsshift, KEY_7}},
        {"right arrow", {KEY_RIGHT}, 0, 0, {capsshift, KEY_8}},
        {"right Shift", {KEY_RSHIFT}, 0, 0, {capsshift}},
        {"right Control", {KEY_RCONTROL}, 0, 0, {symbolshift}},
        {"Caps Lock", {KEY_CAPSLOCK}, 0, 0, {capsshift, KEY_2}},
        {"Tab", {KEY_TAB}, KEY_TAB, '\t', {capsshift, symbolshift}},
        {"Esc", {KEY_ESC}, KEY_ESC, 27, {capsshift, KEY_SPACE}},
        {"quote", {KEY_QUOTE}, KEY_QUOTE, '\'', {symbolshift, KEY_7}},
        {"Shift and quote", {KEY_LSHIFT, KEY_QUOTE}, KEY_QUOTE, '"', {symbolshift, KEY_P}},
        {"right Shift and comma", {KEY_RSHIFT, KEY_COMMA}, KEY_COMMA, '<', {symbolshift, KEY_R}},
        {"semicolon", {KEY_SEMICOLON}, KEY_SEMICOLON, ';', {symbolshift, KEY_O}},
        {"Shift and semicolon", {KEY_LSHIFT, KEY_SEMICOLON}, KEY_SEMICOLON, ':', {symbolshift, KEY_Z}},
        {"Shift and slash", {KEY_LSHIFT, KEY_SLASH}, KEY_SLASH, '?', {symbolshift, KEY_C}},
        {"equals", {KEY_EQUALS}, KEY_EQUALS, '=', {symbolshift, KEY_L}},
        {"Shift and minus", {KEY_LSHIFT, KEY_MINUS}, KEY_MINUS, '_', {symbolshift, KEY_0}},
        {"keypad plus", {KEY_PLUS_PAD}, KEY_PLUS_PAD, '+', {symbolshift, KEY_K}},
        {"keypad star", {KEY_ASTERISK}, KEY_ASTERISK, '*', {symbolshift, KEY_B}},
        // A German layout: the key right of P types + and, shifted, *.
        {"German plus", {KEY_CLOSEBRACE}, KEY_CLOSEBRACE, '+', {symbolshift, KEY_K}},
        {"German Shift and plus", {KEY_LSHIFT, KEY_CLOSEBRACE}, KEY_CLOSEBRACE, '*', {symbolshift, KEY_B}},
        // A French layout: Shift and the dollar key type the pound sign.
        {"French pound", {KEY_LSHIFT, KEY_CLOSEBRACE}, KEY_CLOSEBRACE, 0xA3, {symbolshift, KEY_X}},
        // Letters and digits stay where they are, whatever the layout makes of them.
        {"US Shift and 2", {KEY_LSHIFT, KEY_2}, KEY_2, '@', {capsshift, KEY_2}},
        {"German Shift and 7", {KEY_LSHIFT, KEY_7}, KEY_7, '/', {capsshift, KEY_7}},
        {"AltGr and Q", {KEY_ALTGR, KEY_Q}, KEY_Q, '@', {KEY_Q}},
        // A character the Spectrum has no key for types nothing, and Shift is CAPS SHIFT again.
        {"Shift and backslash", {KEY_LSHIFT, KEY_BACKSLASH}, KEY_BACKSLASH, '|', {capsshift}},
        {"keypad digit", {KEY_8_PAD}, KEY_8_PAD, '8', {}},
        {"character of a key let go", {}, KEY_QUOTE, '\'', {}},
    };
    for (const Typing& c : cases) {
        SCOPED_TRACE(c.what);
        HostKeys down{};
        for (const int k : c.down) down[k] = true;
        TypedKeys typed{};
        typed[0] = {c.hostkey, c.character};
        EXPECT_EQ(shown(keymatrix(down, typed)), shown(holding(c.seen)));
    }
}

TEST(KeyMatrix, TwoTypedSymbolsAndAnEditingKeyTogether) {
    HostKeys down{};
    TypedKeys typed{};
    for (const int k : {KEY_LSHIFT, KEY_QUOTE, KEY_STOP, KEY_LEFT}) down[k] = true;
    typed[0] = {KEY_QUOTE, '"'};
    typed[1] = {KEY_STOP, '>'};
    // The arrow presses CAPS SHIFT itself; only the host's Shift is held back.
    EXPECT_EQ(shown(keymatrix(down, typed)),
              shown(holding({symbolshift, KEY_P, KEY_T, capsshift, KEY_5})));
}

// The live keyboard through readula and port 0x1F: the key array, the key buffer's characters
// and the joystick as the main loop hands them over.
class HostInput : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        clear();
    }
    void TearDown() override { clear(); }
    static void clear() {
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
        typedchar = {};
        keymasked = {};
        gamepad = gamepadmasked = 0;
        kempston = 0;
    }
    static void hold(std::initializer_list<int> hostkeys) {
        for (const int k : hostkeys) key[k] = 1;
    }
    // The main loop's pass: characters typed, joystick polled, released keys forgotten.
    static void pass(uint8_t joystick = 0) {
        gamepad = joystick;
        forgetreleased();
    }
};

TEST_F(HostInput, TypedCharacterLastsWhileItsKeyIsDown) {
    hold({KEY_LSHIFT, KEY_QUOTE});
    EXPECT_TRUE(hexeq(z80in(0xFEFE), 0x1E)); // before the character arrives: the Shift alone
    keytyped(KEY_QUOTE, '"');
    pass();
    EXPECT_TRUE(hexeq(z80in(0xFEFE), 0x1F));
    EXPECT_TRUE(hexeq(z80in(0xDFFE), 0x1E)); // P
    EXPECT_TRUE(hexeq(z80in(0x7FFE), 0x1D)); // SYMBOL SHIFT
    key[KEY_QUOTE] = 0;
    pass();
    key[KEY_QUOTE] = 1; // pressed again: nothing until its new character arrives
    EXPECT_TRUE(hexeq(z80in(0x00FE), 0x1E));
    keytyped(KEY_QUOTE, '\''); // then the key repeats without Shift
    keytyped(KEY_QUOTE, '\'');
    key[KEY_LSHIFT] = 0;
    pass();
    EXPECT_TRUE(hexeq(z80in(0xEFFE), 0x17)); // 7
    keytyped(KEY_QUOTE, '"');                // and with Shift again
    EXPECT_TRUE(hexeq(z80in(0xEFFE), 0x1F));
    EXPECT_TRUE(hexeq(z80in(0xDFFE), 0x1E));
}

TEST_F(HostInput, KeysHeldWhenMaskedStayUnseenUntilLetGo) {
    hold({KEY_ENTER, KEY_LSHIFT, KEY_8_PAD});
    keytyped(KEY_QUOTE, '"');
    kempston = 1;
    maskheldkeys();
    pass(kempstonfire);
    EXPECT_TRUE(hexeq(z80in(0x00FE), 0x1F));
    EXPECT_TRUE(hexeq(z80in(0x001F), 0x00));

    key[KEY_A] = 1; // pressed after the mask: seen at once
    EXPECT_TRUE(hexeq(z80in(0xFDFE), 0x1E));

    key[KEY_ENTER] = 0;
    pass(kempstonfire);
    key[KEY_ENTER] = 1; // let go and pressed again
    EXPECT_TRUE(hexeq(z80in(0xBFFE), 0x1E));
    EXPECT_TRUE(hexeq(z80in(0xFEFE), 0x1F)); // the Shift is still held from before

    key[KEY_8_PAD] = 0;
    pass(0);
    key[KEY_8_PAD] = 1;
    pass(kempstonfire);
    EXPECT_TRUE(hexeq(z80in(0x001F), kempstonup | kempstonfire));
}

TEST_F(HostInput, KempstonBitsFromKeypadAndJoystick) {
    struct Case {
        std::initializer_list<int> keypad;
        uint8_t joystick, value;
    };
    const Case cases[] = {
        {{KEY_6_PAD}, 0, 0x01}, {{KEY_4_PAD}, 0, 0x02}, {{KEY_2_PAD}, 0, 0x04},
        {{KEY_8_PAD}, 0, 0x08}, {{KEY_0_PAD}, 0, 0x10}, {{KEY_5_PAD}, 0, 0x10},
        {{KEY_8_PAD, KEY_6_PAD, KEY_0_PAD}, 0, 0x19},
        {{}, kempstonleft, 0x02}, {{}, kempstondown | kempstonfire, 0x14},
        {{KEY_8_PAD}, kempstonright, 0x09}, {{}, 0, 0x00},
    };
    kempston = 1;
    for (const Case& c : cases) {
        for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
        hold(c.keypad);
        pass(c.joystick);
        for (const uint16_t port : {0x001F, 0xFF1F, 0x0001, 0x011F}) // lines 5, 6 and 7 low
            EXPECT_TRUE(hexeq(z80in(port), c.value)) << "port " << std::hex << port;
        for (const uint16_t port : {0x003F, 0x005F, 0x009F, 0x00FF, 0xFFFD, 0x7FFD})
            EXPECT_TRUE(hexeq(z80in(port), 0x00)) << "port " << std::hex << port;
    }
}

TEST_F(HostInput, WithoutTheJoystickEveryOddPortReadsZero) {
    hold({KEY_8_PAD, KEY_6_PAD, KEY_0_PAD});
    pass(kempstonbits);
    for (const uint16_t port : {0x001F, 0x0001, 0xFFFD})
        EXPECT_TRUE(hexeq(z80in(port), 0x00)) << "port " << std::hex << port;
    // The keypad is not part of the keyboard matrix either.
    EXPECT_TRUE(hexeq(z80in(0x00FE), 0x1F));
}

} // namespace
