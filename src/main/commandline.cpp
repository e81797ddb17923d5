// The command line: `vost` alone starts the machine; `vost FILE` also inserts a tape (TAP, TZX,
// WAV) or loads a snapshot (SNA, Z80) once it has started. The file is read and checked before
// anything starts, so that a bad one ends the program before its window opens, writing nothing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/gui.h"
#include "main/main.h"
#include "z80/readfile.h"
#include "z80/snapshots.h"
#include "z80/z80.h"

namespace {

constexpr const char* usage =
    "usage: vost [--monitor] [FILE]\n"
    "Starts the ZX Spectrum. With FILE, once it has started:\n"
    "  FILE.tap, FILE.tzx, FILE.wav  the tape goes into the deck (Tape menu, F8)\n"
    "  FILE.sna, FILE.z80            the snapshot is loaded\n"
    "The extension may be in any letter case.\n"
    "  --monitor                     a command prompt on standard input to stop, step and look\n"
    "                                inside the machine (it writes to standard error; F9 stops,\n"
    "                                `help` lists the commands, `quit` ends as F10)\n"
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

} // namespace

Launch readcommandline(int argc, char** argv) {
    Launch launch;
    if (argc > 1 && std::string(argv[1]) == "--monitor") {
        launch.monitor = true;
        --argc;
        ++argv;
    }
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--help" && !launch.monitor) {
        std::fputs(usage, stdout);
        std::exit(0);
    }
    if (argc > 2 || (first.size() > 1 && first[0] == '-')) {
        std::fputs(usage, stderr);
        std::exit(2);
    }
    if (argc < 2) return launch;
    launch.path = first;
    if (issnapshotname(first)) {
        checksnapshot(argv[1]);
        return launch;
    }
    TapeRead read = readtapepath(argv[1]);
    if (!read.tape) refuse(argv[1], istapename(first) ? read.refusal : "not a tape or snapshot file (TAP, TZX, WAV, SNA or Z80)");
    launch.tape = std::move(read.tape);
    return launch;
}

void startwith(Launch& launch) {
    if (launch.tape) {
        inserttape(std::move(*launch.tape));
        return;
    }
    if (launch.path.empty()) return;
    const SnapshotResult result = loadsnapshot(launch.path.c_str());
    if (result.status != SnapshotStatus::done)
        std::fprintf(stderr, "vost: %s: %s\n", launch.path.c_str(), result.reason.c_str());
}
