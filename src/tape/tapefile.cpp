// A tape file read from a path, as the command line and the Tape menu insert it.
#include "files/files.h"
#include "tape/tape.h"

TapeRead readtapepath(const char* path) {
    if (!istapename(path)) return readtapefile(path, {}); // its refusal names the kinds taken
    FileData file = readfile(path, largesttapefileof(path));
    if (!file.ok()) return {std::nullopt, file.reason};
    return readtapefile(path, std::move(file.bytes));
}
