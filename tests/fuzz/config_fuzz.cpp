// Any content as "vost.cfg" (an empty input: no file at all), read as start-up reads it. The
// settings must come out in range, with the meaning the bytes give them: any non-zero model or
// sound byte is 1, a video mode above 3 is 0, and what a short file leaves out keeps the start-up
// value. Writing them and reading them back gives the same settings.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzzmachine.h"
#include "gui/gui.h"

namespace {

using fuzz::check;

constexpr const char* configname = "vost.cfg";

struct Settings {
    int spec128, soundon, vidmode;
    bool operator==(const Settings&) const = default;
};

Settings settingsnow() { return {spec128, soundon, vidmode}; }

// What start-up holds before the file is read.
constexpr Settings startvalues = {1, 0, 0};

Settings meaningof(const uint8_t* data, size_t size) {
    Settings meant = startvalues;
    if (size > 0) meant.spec128 = data[0] != 0;
    if (size > 1) meant.soundon = data[1] != 0;
    if (size > 2) meant.vidmode = data[2] <= 3 ? data[2] : 0;
    return meant;
}

void placefile(const uint8_t* data, size_t size) {
    std::filesystem::remove(configname);
    if (size == 0) return;
    std::ofstream file(configname, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void loadfromstart() {
    spec128 = startvalues.spec128;
    soundon = startvalues.soundon;
    vidmode = startvalues.vidmode;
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
    check(read.spec128 == 0 || read.spec128 == 1, "the model is 0 or 1");
    check(read.soundon == 0 || read.soundon == 1, "the sound switch is 0 or 1");
    check(read.vidmode >= 0 && read.vidmode <= 3, "the video mode is 0 to 3");
    check(read == meaningof(data, size), "the settings mean what the bytes say");

    saveconfig();
    std::ifstream file(configname, std::ios::binary);
    const std::vector<uint8_t> saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    check(saved == std::vector<uint8_t>{uint8_t(read.spec128), uint8_t(read.soundon), uint8_t(read.vidmode)},
          "the file holds the three settings");
    loadfromstart();
    check(settingsnow() == read, "the settings read back the same");
    return 0;
}
