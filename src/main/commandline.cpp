// The command line: `vost` alone starts the machine; `vost FILE` also inserts a tape (TAP, TZX,
// WAV) or loads a snapshot (SNA, Z80) once it has started, and `--record FILE` records what the
// machine saves into a TAP or TZX file. Files are read and checked before anything starts, so
// that a bad one ends the program before its window opens, writing nothing.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "gui/gui.h"
#include "main/main.h"
#include "files/files.h"
#include "snapshot/snapshot.h"
#include "tape/tape.h"
#include "z80/z80.h"

namespace {

constexpr const char* usage =
    "usage: vost [--monitor] [--record RECORDING] [FILE]\n"
    "Starts the ZX Spectrum. With FILE, once it has started:\n"
    "  FILE.tap, FILE.tzx, FILE.wav  the tape goes into the deck (Tape menu, F8)\n"
    "  FILE.sna, FILE.z80            the snapshot is loaded (a Z80 file whose flag says a sound\n"
    "                                chip is in use fits one, on the 48K too: Sound menu)\n"
    "The extension may be in any letter case.\n"
    "  --monitor                     a command prompt on standard input to stop, step and look\n"
    "                                inside the machine (it writes to standard error; F9 stops,\n"
    "                                `help` lists the commands, `quit` ends as F10)\n"
    "  --record RECORDING            what the machine saves goes into RECORDING, a .tap or .tzx\n"
    "                                file, after the blocks it holds when it exists\n"
    "  --help                        this text\n";

[[noreturn]] void refuse(const char* path, const std::string& reason) {
    std::fprintf(stderr, "vost: %s: %s\n", path, reason.c_str());
    std::exit(1);
}

bool issnapshotname(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = char(c | 0x20);
    return extension == "sna" || extension == "z80";
}

// A snapshot is checked as the menu would load it into the configured model.
void checksnapshot(const char* path) {
    const FileData file = readfile(path, largestsnapshot);
    if (!file.ok()) refuse(path, file.reason);
    loadconfig(); // only read: start-up reads it again
    MachineState current;
    current.spec128 = spec128;
    current.ram.assign(0x20000, 0);
    const SnapshotRead read = opensnapshot(path, file.bytes, current);
    if (!read.state) refuse(path, read.refusal);
}

// A recording is a TAP or TZX file, new, empty, or one that reads whole as its name says.
void checkrecording(const char* path) {
    const std::string extension = lowercaseextension(path);
    if (extension != "tap" && extension != "tzx") refuse(path, "a recording is a .tap or .tzx file");
    std::error_code unknown;
    if (!std::filesystem::exists(path, unknown) || std::filesystem::is_empty(path, unknown)) return;
    const TapeRead read = readtapepath(path);
    if (!read.tape) refuse(path, read.refusal);
}

[[noreturn]] void usageerror() {
    std::fputs(usage, stderr);
    std::exit(2);
}

} // namespace

Launch readcommandline(int argc, char** argv) {
    Launch launch;
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    int next = 1;
    for (; next < argc; ++next) {
        const std::string option = argv[next];
        if (option == "--monitor" && !launch.monitor) {
            launch.monitor = true;
        } else if (option == "--record" && launch.record.empty()) {
            if (next + 1 >= argc) usageerror();
            launch.record = argv[++next];
            checkrecording(launch.record.c_str());
        } else {
            break;
        }
    }
    const std::string first = next < argc ? argv[next] : "";
    if (argc > next + 1 || (first.size() > 1 && first[0] == '-')) usageerror();
    if (next >= argc) return launch;
    launch.path = first;
    if (issnapshotname(first)) {
        checksnapshot(argv[next]);
        return launch;
    }
    TapeRead read = readtapepath(argv[next]);
    if (!read.tape) refuse(argv[next], istapename(first) ? read.refusal : "not a tape or snapshot file (TAP, TZX, WAV, SNA or Z80)");
    launch.tape = std::move(read.tape);
    return launch;
}

void startwith(Launch& launch) {
    if (!launch.record.empty()) {
        const std::string refusal = startrecording(launch.record);
        if (!refusal.empty()) std::fprintf(stderr, "vost: %s: %s\n", launch.record.c_str(), refusal.c_str());
    }
    if (launch.tape) {
        inserttape(std::move(*launch.tape));
        return;
    }
    if (launch.path.empty()) return;
    const SnapshotResult result = loadsnapshot(launch.path.c_str());
    if (result.status != SnapshotStatus::done)
        std::fprintf(stderr, "vost: %s: %s\n", launch.path.c_str(), result.reason.c_str());
}
