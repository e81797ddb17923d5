// Any content as "vost.cfg" (an empty input: no file at all), read as start-up reads it. The
// settings must come out in range, with the meaning the bytes give them: any non-zero byte of a
// switch is 1, a video mode above 3 is 0, a window size above 4 is 0, the bytes held for a later
// version's settings are kept as they are, and what a short file leaves out keeps the start-up
// value. Writing them and reading them back gives the same settings.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzzmachine.h"
#include "gui/gui.h"
#include "main/main.h"

namespace {

using fuzz::check;

constexpr const char* configname = "vost.cfg";

// The settings in file order: model, sound, video mode, then the switches sound chip, Kempston
// joystick, fast loading, auto-play, exact machine, border and scanlines, the window size, the
// switch auto-record, the three bytes held for a later version, and the switch save power.
constexpr size_t videomode = 2;
constexpr size_t windowsize = 10;
constexpr size_t firstreserved = 12, lastreserved = 14;
using Settings = std::array<int, 16>;

int* const settings[] = {&spec128,      &soundon,    &vidmode,   &aychip,  &kempston,  &fastload,
                         &autoplay,     &exactmachine, &showborder, &scanlines, &winsize, &autorecord,
                         &reservedsettings.rewind, &reservedsettings.highqualitysound, &reservedsettings.stereo,
                         &savepower};

// The largest value of each setting that is not a switch; a held byte may be any.
int largest(size_t i) {
    if (i >= firstreserved && i <= lastreserved) return 255;
    return i == videomode ? 3 : i == windowsize ? 4 : 1;
}

Settings settingsnow() {
    Settings now{};
    for (size_t i = 0; i < now.size(); ++i) now[i] = *settings[i];
    return now;
}

// What start-up holds before the file is read.
constexpr Settings startvalues = {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0};

Settings meaningof(const uint8_t* data, size_t size) {
    Settings meant = startvalues;
    for (size_t i = 0; i < meant.size() && i < size; ++i)
        meant[i] = largest(i) == 1 ? data[i] != 0 : data[i] <= largest(i) ? data[i] : 0;
    return meant;
}

void placefile(const uint8_t* data, size_t size) {
    std::filesystem::remove(configname);
    if (size == 0) return;
    std::ofstream file(configname, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void loadfromstart() {
    for (size_t i = 0; i < startvalues.size(); ++i) *settings[i] = startvalues[i];
    loadconfig();
}
// The file is read from the working directory, which is the run's own folder while an input is
// tried; libFuzzer's own paths may be relative to the one it started in.
class InWorkFolder {
public:
    InWorkFolder() : home(std::filesystem::current_path()) { std::filesystem::current_path(fuzz::workfolder()); }
    ~InWorkFolder() { std::filesystem::current_path(home); }

private:
    std::filesystem::path home;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InWorkFolder folder;
    placefile(data, size);
    loadfromstart();
    const Settings read = settingsnow();
    for (size_t i = 0; i < read.size(); ++i)
        check(read[i] >= 0 && read[i] <= largest(i), "every setting is in range");
    check(read == meaningof(data, size), "the settings mean what the bytes say");

    saveconfig();
    std::ifstream file(configname, std::ios::binary);
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    check(saved == std::vector<uint8_t>(read.begin(), read.end()), "the file holds the settings in order");
    loadfromstart();
    check(settingsnow() == read, "the settings read back the same");
    return 0;
}
