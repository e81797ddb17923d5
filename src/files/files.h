// Outside files, read and written whole: the one way every reader of the program's input takes
// a file in and the one way the program replaces its own files. Reading takes only a regular file,
// only up to a size its format can have, and never more memory than that; writing never leaves a
// file half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---- Reading ----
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

// ---- Writing ----
// Replaces the file at path with bytes: they go to a new file in the same folder, which is
// flushed to the disk and then renamed over the old one, so that the name holds either the old
// file or the whole new one. The result is empty when that was done, else the reason it was not;
// the new file is then removed again.
std::string writefile(const char* path, std::span<const uint8_t> bytes);

// Writes bytes as a new file at path, whole as writefile does; a file of that name already there
// is never replaced: the write then fails and leaves it as it was.
std::string writenewfile(const char* path, std::span<const uint8_t> bytes);

// ---- What is said about a file ----
// printf into the end of a string, of any length: what a reader has to say about a file is
// collected while the file is checked and printed only when it is accepted; the monitor collects
// what it says the same way.
void appendf(std::string& text, const char* format, ...);
