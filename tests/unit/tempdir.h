// A fresh folder of the test's own under the temporary directory, removed again with the object,
// so that tests run in parallel never share a file and leave nothing behind.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vost-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // A file of `size` bytes, byte i being (i * step) mod 256.
    void write(const char* name, size_t size, int step) const {
        std::ofstream out(path / name, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(char(i * step));
    }
    std::vector<uint8_t> read(const char* name) const {
        std::ifstream in(path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path path;
};

// Runs the test inside a directory of its own and comes back to where it was.
class InTempDir {
public:
    explicit InTempDir(const TempDir& dir) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path);
    }
    ~InTempDir() { std::filesystem::current_path(previous); }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

private:
    std::filesystem::path previous;
};
