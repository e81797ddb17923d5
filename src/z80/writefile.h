// Writing a file whole, the one way the program replaces its files: a failed write (a full disk,
// a folder it cannot write to) leaves the old file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Replaces the file at path with bytes: they go to a new file in the same folder, which is
// flushed to the disk and then renamed over the old one, so that the name holds either the old
// file or the whole new one. The result is empty when that was done, else the reason it was not;
// the new file is then removed again.
std::string writefile(const char* path, std::span<const uint8_t> bytes);

// Writes bytes as a new file at path, whole as writefile does; a file of that name already there
// is never replaced: the write then fails and leaves it as it was.
std::string writenewfile(const char* path, std::span<const uint8_t> bytes);
