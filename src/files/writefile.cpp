#include "files/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The permissions a newly created file gets, as fopen would give them.
mode_t newfilemode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool writefully(int file, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t part = write(file, bytes.data() + done, bytes.size() - done);
        if (part < 0 && errno == EINTR) continue;
        if (part <= 0) return false;
        done += size_t(part);
    }
    return true;
}

// Writes the bytes into the new file and closes it; false with errno set when any step fails.
bool fill(int file, std::span<const uint8_t> bytes) {
    const bool written = fchmod(file, newfilemode()) == 0 && writefully(file, bytes) && fsync(file) == 0;
    const int error = errno;
    const bool closed = close(file) == 0;
    if (!written) errno = error;
    return written && closed;
}

// The whole new file takes the name: renamed over an old file, or linked to the name, which
// fails when it is taken, and its temporary name then removed.
std::string place(const char* path, std::span<const uint8_t> bytes, bool keepold) {
    std::string temporary = std::string(path) + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) return std::strerror(errno);
    const bool named = fill(file, bytes) && (keepold ? link(temporary.c_str(), path) : rename(temporary.c_str(), path)) == 0;
    const int error = errno;
    if (!named || keepold) unlink(temporary.c_str());
    return named ? std::string() : std::strerror(error);
}

std::string written(const char* path, std::span<const uint8_t> bytes, bool keepold) {
    try {
        return place(path, bytes, keepold);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to write it";
    }
}

} // namespace

std::string writefile(const char* path, std::span<const uint8_t> bytes) { return written(path, bytes, false); }

std::string writenewfile(const char* path, std::span<const uint8_t> bytes) { return written(path, bytes, true); }
