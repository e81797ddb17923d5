#include "writefile.h"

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

std::string replace(const char* path, std::span<const uint8_t> bytes) {
    std::string temporary = std::string(path) + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) return std::strerror(errno);
    if (fill(file, bytes) && rename(temporary.c_str(), path) == 0) return {};
    const int error = errno;
    unlink(temporary.c_str());
    return std::strerror(error);
}

} // namespace

std::string writefile(const char* path, std::span<const uint8_t> bytes) {
    try {
        return replace(path, bytes);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to write it";
    }
}
