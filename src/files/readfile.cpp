#include "files/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileData failure(FileData::Status status, std::string reason) {
    return {status, {}, std::move(reason)};
}

// The file's size, or why it is not a file to read whole.
FileData checkopened(int file, size_t limit, size_t& size) {
    struct stat about {};
    if (fstat(file, &about) != 0) return failure(FileData::refused, std::strerror(errno));
    if (!S_ISREG(about.st_mode)) return failure(FileData::refused, "Not a regular file");
    if (uint64_t(about.st_size) > limit)
        return failure(FileData::refused, "Larger than any file of its kind (" +
                                              std::to_string(limit) + " bytes at most)");
    size = size_t(about.st_size);
    return {FileData::read, {}, {}};
}

// Up to size bytes; fewer only where the file ends early.
bool readfully(int file, uint8_t* target, size_t size, size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t part = read(file, target + got, size - got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return false;
        if (part == 0) break;
        got += size_t(part);
    }
    return true;
}

FileData readopened(int file, size_t limit) {
    size_t size = 0;
    FileData data = checkopened(file, limit, size);
    if (!data.ok()) return data;
    try {
        // One byte more than the size tells a file that grew since it was looked at.
        data.bytes.resize(size + 1);
    } catch (const std::bad_alloc&) {
        return failure(FileData::refused, "Not enough memory to read it");
    }
    size_t got = 0;
    if (!readfully(file, data.bytes.data(), size + 1, got)) return failure(FileData::refused, std::strerror(errno));
    if (got != size) return failure(FileData::refused, "Changed while it was read");
    data.bytes.pop_back();
    return data;
}

} // namespace

FileData readfile(const char* path, size_t limit) {
    // Opening a pipe for reading would wait for a writer; opened without waiting, the check
    // that follows refuses it before any read. A regular file reads the same either way.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return failure(FileData::unopenable, std::strerror(errno));
    FileData data = readopened(file, limit);
    close(file);
    return data;
}
