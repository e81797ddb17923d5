// Alerts: a title, the file concerned and the reason, broken into lines that fit the narrowest
// window, in a box laid out as Allegro's own alert lays out its three lines.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <vector>

#include "gui/gui.h"

namespace {

// The narrowest screen an alert can appear on: the 256 x 192 "Windowed low".
constexpr int narrowestscreen = 256;
// A file name, however long, takes at most this many lines; a longer one ends in "...".
constexpr int filenamelines = 2;
const std::string ellipsis = "...";

// The box leaves two spaces of room on each side of its widest line.
int spacewidth() { return text_length(font, " "); }
int textwidth(const std::string& text) { return text_length(font, text.c_str()); }

// The length in bytes of the longest start of text, whole characters, at most width wide.
size_t fittingprefix(const std::string& text, int width) {
    size_t fits = 0;
    for (size_t end = 1; end <= text.size(); ++end) {
        const bool characterends = end == text.size() || (uint8_t(text[end]) & 0xC0) != 0x80;
        if (!characterends) continue; // inside a UTF-8 sequence
        if (textwidth(text.substr(0, end)) > width) break;
        fits = end;
    }
    return fits;
}

// A word wider than a line goes into pieces of the line's width.
void addword(std::vector<std::string>& lines, std::string word, int width) {
    while (textwidth(word) > width) {
        const size_t piece = std::max<size_t>(fittingprefix(word, width), 1);
        lines.push_back(word.substr(0, piece));
        word.erase(0, piece);
    }
    lines.push_back(word);
}

// The text's lines, broken between words, each at most width wide.
std::vector<std::string> breaklines(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (!lines.empty() && textwidth(lines.back() + " " + word) <= width)
            lines.back() += " " + word;
        else
            addword(lines, word, width);
    }
    return lines;
}

// The file by its name alone: its folder is where the selector just was, and a long path
// would push the name off the screen.
std::vector<std::string> filenamelinesfor(const std::string& path, int width) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) name = path;
    std::vector<std::string> lines;
    addword(lines, name, width);
    if (int(lines.size()) > filenamelines) {
        lines.resize(filenamelines);
        std::string& last = lines.back();
        last.resize(fittingprefix(last, width - textwidth(ellipsis)));
        last += ellipsis;
    }
    return lines;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

// Allegro's alert layout, with as many text lines as needed: a line of room above the text and
// one below it, two lines of button, one of room beneath.
constexpr int roomlines = 5;

DIALOG box(int width, int height) {
    return {d_shadow_box_proc, 0, 0, width, height, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
}

DIALOG textline(const std::string& text, int centre, int y, int height) {
    return {d_ctext_proc, centre, y, 0, height, 0, 0, 0, 0, 0, 0, const_cast<char*>(text.c_str()), nullptr,
            nullptr};
}

DIALOG button(const char* label, int key, int x, int y, int width, int height) {
    return {d_button_proc, x, y, width, height, 0, 0, key, D_EXIT, 0, 0, const_cast<char*>(label), nullptr,
            nullptr};
}

// Enter chooses the first button wherever the pointer is: the dialog's focus follows the pointer,
// and over the text it leaves every button.
constexpr int enterkey = '\r';

constexpr DIALOG endofdialog = {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};

} // namespace

int alerttextwidth() { return narrowestscreen - 4 * spacewidth(); }

std::vector<std::string> alertlines(const std::string& title, const std::string& path,
                                    const std::string& reason) {
    const int width = alerttextwidth();
    std::vector<std::string> lines = breaklines(title, width);
    if (!path.empty()) append(lines, filenamelinesfor(path, width));
    append(lines, breaklines(reason, width));
    return lines;
}

int showalert(const std::string& title, const std::string& path, const std::string& reason,
              const char* first, const char* second) {
    const StandardFont ownfont; // opened from the menu, it still reads as every alert does
    const std::vector<std::string> lines = alertlines(title, path, reason);
    const int space = spacewidth();
    const int lineheight = text_height(font);
    const int buttonwidth = std::max(textwidth(first), second ? textwidth(second) : 0) + 3 * space;
    const int buttons = second ? 2 : 1;
    int widest = buttonwidth * buttons;
    for (const std::string& line : lines) widest = std::max(widest, textwidth(line));
    const int width = widest + 4 * space;
    const int height = lineheight * (int(lines.size()) + roomlines);
    const int buttonsy = lineheight * (int(lines.size()) + 2);

    std::vector<DIALOG> dialog{box(width, height)};
    for (size_t i = 0; i < lines.size(); ++i)
        dialog.push_back(textline(lines[i], width / 2, lineheight * int(i + 1), lineheight));
    const int firstbutton = int(dialog.size());
    // One button sits in the middle; two share the width, each in the middle of its half.
    for (int i = 0; i < buttons; ++i) {
        const int centre = width * (2 * i + 1) / (2 * buttons);
        dialog.push_back(button(i == 0 ? first : second, i == 0 ? enterkey : 0, centre - buttonwidth / 2,
                                buttonsy, buttonwidth, 2 * lineheight));
    }
    dialog.push_back(endofdialog);

    centre_dialog(dialog.data());
    set_dialog_color(dialog.data(), gui_fg_color, gui_bg_color);
    for (size_t i = 1; i <= lines.size(); ++i) dialog[i].bg = -1; // text over the box's own colour
    clear_keybuf();
    // Esc, or closing in any other way, is the last button: "OK", or the "no" of a question.
    const int chosen = popup_dialog(dialog.data(), firstbutton);
    return chosen == firstbutton ? 1 : buttons;
}
