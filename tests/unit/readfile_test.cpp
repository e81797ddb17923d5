// Reading outside files whole: what is read, and what is refused before any byte is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "z80/readfile.h"

namespace {

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() /
                    ("vost-readfile-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string file(const char* name, size_t size) const {
        const std::string path = (directory / name).string();
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(char(i * 7));
        return path;
    }

    std::filesystem::path directory;
};

TEST_F(ReadFile, ReadsRegularFilesUpToTheLimitWhole) {
    for (const size_t size : {size_t(0), size_t(1), size_t(4096), size_t(100000)}) {
        const FileData data = readfile(file("data.bin", size).c_str(), 100000);
        ASSERT_TRUE(data.ok()) << size << ": " << data.reason;
        ASSERT_EQ(data.bytes.size(), size);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(data.bytes[i], uint8_t(i * 7)) << i;
    }
}

TEST_F(ReadFile, RefusesWhatIsNoFileToReadWhole) {
    const std::string pipe = (directory / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_directory(directory / "folder");
    struct Case {
        const char* name;
        std::string path;
        FileData::Status status;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", (directory / "missing").string(), FileData::unopenable, "No such file"},
        {"folder", (directory / "folder").string(), FileData::refused, "Not a regular file"},
        // Opening a pipe with no writer must not wait for one.
        {"named pipe", pipe, FileData::refused, "Not a regular file"},
        {"device", "/dev/zero", FileData::refused, "Not a regular file"},
        {"one byte over the limit", file("large.bin", 1001), FileData::refused, "1000 bytes at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileData data = readfile(c.path.c_str(), 1000);
        EXPECT_EQ(data.status, c.status);
        EXPECT_TRUE(data.bytes.empty());
        EXPECT_NE(data.reason.find(c.reason), std::string::npos) << data.reason;
    }
}

} // namespace
