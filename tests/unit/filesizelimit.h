// A limit on the size of the files this process writes, for as long as it is in scope: a write
// past it fails as on a full disk, whoever runs the test (root included).
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        // The write then fails with EFBIG instead of the signal ending the process.
        previoushandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {bytes, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previoushandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previoushandler)(int) = nullptr;
};
