// Any text as the monitor's input, a line at a time, on a machine that stands stopped as a
// script's does and runs a frame after each line that lets it go on, a few to an input: no
// command may crash or reach outside the buffers, a command that fails says why on one line, and
// the page tables stay sound. The files the commands name stay in the run's own folder:
// a slash is kept only in a line whose first word begins with p (port masks, as in port fe/ff).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzmachine.h"
#include "monitor/monitor.h"

namespace {

// A frame under the monitor steps one instruction at a time, looking at every breakpoint, and
// costs as much as hundreds of commands: an input runs this many, then the machine is stopped
// and its further lines run on the stopped machine.
constexpr int framesperinput = 2;
int framesleft = 0;

std::string confined(std::string line) {
    std::string plain;
    for (const char c : line)
        if (c != '"') plain += c;
    const size_t first = plain.find_first_not_of(" \t\r\f\v");
    const bool port = first != std::string::npos && std::tolower(static_cast<unsigned char>(plain[first])) == 'p';
    if (!port) std::replace(line.begin(), line.end(), '/', '_');
    return line;
}

void startfrom(const uint8_t* data, size_t size) {
    spec128 = data[0] & 1;
    rebuildmem();
    fuzz::repeat(ram, 0x20000, data, size);
    for (RegPair* pair : {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl}) pair->w = 0;
    iff1 = iff2 = im = 0;
    fuzz::resetframe();
    resetmonitor();
    machinestopped = 1;
    framesleft = framesperinput;
}

void letrun() {
    if (framesleft == 0) {
        monitorcommand("stop");
        return;
    }
    --framesleft;
    runframe();
    intreq = 1;
}

void runline(const std::string& line) {
    const size_t before = monitorout.size();
    monitorcommand(confined(line));
    const std::string said = monitorout.substr(before);
    if (said.starts_with("error: "))
        fuzz::check(std::count(said.begin(), said.end(), '\n') == 1, "a failed command says why on one line");
    if (monitorout.size() > 1 << 20) monitorout.clear();
    if (!machinestopped) letrun();
    fuzz::checkpagetables();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::startmachine();
    static const bool inside = [] {
        std::filesystem::current_path(fuzz::workfolder());
        return true;
    }();
    (void)inside;
    if (size == 0) return 0;
    startfrom(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        runline(text.substr(start, end - start));
        start = end + 1;
    }
    resetmonitor();
    monitorout.clear();
    return 0;
}
