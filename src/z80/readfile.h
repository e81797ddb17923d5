// Reading an outside file whole, the one way every reader of the program's input does it: only a
// regular file, only up to a size its format can have, and never more memory than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What reading a file gave: its bytes, or why there are none.
struct FileData {
    enum Status { read, unopenable, refused } status; // refused: opened, but not a file to read
    std::vector<uint8_t> bytes;   // the whole file, when read
    std::string reason;           // why not, otherwise

    bool ok() const { return status == read; }
};

// Reads the file at path whole. Anything but a regular file (a folder, a pipe, a device) and a
// file larger than limit bytes are refused before a byte is read, so that neither can hang the
// program or exhaust its memory; a failed allocation is refused the same way.
FileData readfile(const char* path, size_t limit);
