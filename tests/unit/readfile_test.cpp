// Reading outside files whole: what is read, and what is refused before any byte is read; writing
// them whole: the old file is replaced by the whole new one, or stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "filesizelimit.h"
#include "files/files.h"

namespace {

// Runs readfile, writefile and writenewfile on real files and checks both the result they report
// and what is left on disk. Each test gets an empty directory of its own, fills it with files of a
// predictable byte pattern, makes the call, then compares the contents and, for writes, the
// directory listing. The listing is what exposes a leftover temporary file, so it depends on the
// directory starting empty. ReadFile and WriteFile are aliases of this one fixture, so they differ
// only in the suite name, which becomes part of the directory's name.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates concurrent runs, and the suite and test names separate tests
        // within one run.
        directory = std::filesystem::temp_directory_path() /
                    ("vost-files-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed skips TearDown, and its process id can come round again, so leftovers
        // are cleared first; remove_all accepts a path that does not exist.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Byte i is i * 7 modulo 256, so byte 37 is 259 - 256 = 3; the pattern repeats only every 256
    // bytes, which shows up shifted or missing data. The stream closes on return, so the caller
    // finds the bytes written out. A folder within the name must already exist.
    std::string file(const char* name, size_t size) const {
        const std::string path = (directory / name).string();
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) out.put(char(i * 7));
        return path;
    }

    // The names in the folder, to show that nothing was left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            found.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, and the callers compare against a sorted list.
        // It does not descend into subfolders.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::filesystem::path directory;
};
using ReadFile = Files;
using WriteFile = Files;

TEST_F(ReadFile, ReadsRegularFilesUpToTheLimitWhole) {
    // 0 shows that an empty file is a success, and 100000 that a file of exactly the limit is
    // still accepted.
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
    // Only the missing path counts as unopenable; the others exist but are refused. /dev/zero
    // never ends, so reading it whole could not finish, and 1001 bytes is the smallest size over
    // the limit of 1000 used below.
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

// A file that cannot be opened gives an empty vector, so comparing it with non-empty bytes fails.
std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(WriteFile, CreatesOrReplacesTheFileWhole) {
    const std::string path = (directory / "out.bin").string();
    // The second content is far shorter than the first, so overwriting in place without truncating
    // would leave 99997 old bytes behind.
    const std::vector<uint8_t> first(100000, 0x11), second = {1, 2, 3};
    EXPECT_EQ(writefile(path.c_str(), first), "");
    EXPECT_EQ(contents(path), first);
    EXPECT_EQ(writefile(path.c_str(), second), "");
    EXPECT_EQ(contents(path), second);
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
    struct stat about {};
    ASSERT_EQ(::stat(path.c_str(), &about), 0);
    // The mask can only be read by setting it, so the next call puts it straight back. With a mask
    // of 022 the expected mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(about.st_mode & 0777, 0666 & ~mask) << "the permissions of a file fopen creates";
}

TEST_F(WriteFile, AFailedWriteLeavesTheOldFileAndNothingElse) {
    const std::string old = file("old.bin", 500);
    const std::vector<uint8_t> before = contents(old);
    std::filesystem::create_directory(directory / "folder");
    file("folder/inside.bin", 10);
    const std::vector<uint8_t> bytes(20000, 0x55);
    {
        // A disk that fills up while the new file is written.
        const FileSizeLimit full(1000);
        // The 20000 bytes pass the limit of 1000, so the write has to fail partway, while the old
        // file's 500 bytes lie below it.
        const std::string reason = writefile(old.c_str(), bytes);
        EXPECT_NE(reason.find("too large"), std::string::npos) << reason;
    }
    EXPECT_EQ(contents(old), before);
    // A folder in the way of the rename.
    EXPECT_NE(writefile((directory / "folder").c_str(), bytes), "");
    EXPECT_TRUE(std::filesystem::exists(directory / "folder" / "inside.bin"));
    // A folder that is not there.
    EXPECT_NE(writefile((directory / "missing" / "new.bin").c_str(), bytes), "");
    // The missing folder is absent from the list too, so writefile did not create it.
    EXPECT_EQ(names(), (std::vector<std::string>{"folder", "old.bin"}));
}

TEST_F(WriteFile, ANewFileNeverReplacesOneThere) {
    const std::string path = (directory / "new.bin").string();
    const std::vector<uint8_t> first = {1, 2, 3}, second(5000, 0x22);
    EXPECT_EQ(writenewfile(path.c_str(), first), "");
    EXPECT_EQ(contents(path), first);
    const std::string reason = writenewfile(path.c_str(), second);
    EXPECT_NE(reason.find("exists"), std::string::npos) << reason;
    EXPECT_EQ(contents(path), first);
    // Checked after both calls, so it covers the successful write and the refused one.
    EXPECT_EQ(names(), std::vector<std::string>{"new.bin"}) << "the temporary file is gone either way";
}

} // namespace
