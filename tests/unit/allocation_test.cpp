// A host that cannot give the memory a snapshot needs: loading or saving it is refused with a
// reason, the machine goes on unchanged and no file is touched. While a test asks for it, every
// allocation of at least a given size fails, as it does when the host's memory runs out.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "machine_fixture.h"
#include "tempdir.h"
#include "snapshot/snapshot.h"

namespace {

size_t failfrom = 0; // allocations of this many bytes or more fail; 0: none does

} // namespace

// The program's allocations, replaced for this test program only; the array forms call these.
void* operator new(size_t size) {
    if (failfrom != 0 && size >= failfrom) throw std::bad_alloc();
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace {

// Larger than any file these tests read, smaller than the machine's 128 KB of memory.
constexpr size_t largeallocation = 0x10000;

class FailingAllocations : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        for (size_t i = 0; i < 0x20000; ++i) ram[i] = uint8_t(i * 3 + (i >> 12));
        pc.w = 0x1234;
    }
    void TearDown() override { failfrom = 0; }

    // Runs the action while large allocations fail.
    template <class Action>
    static SnapshotResult withoutmemory(Action action) {
        failfrom = largeallocation;
        const SnapshotResult result = action();
        failfrom = 0;
        return result;
    }

    TempDir directory;
};

TEST_F(FailingAllocations, LoadingRefusesTheSnapshotAndChangesNothing) {
    std::vector<uint8_t> sna(27 + 0xC000, 0x5A);
    sna[25] = 1; // interrupt mode 1
    const std::string path = (directory.path / "game.sna").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sna.data()), std::streamsize(sna.size()));
    const std::vector<uint8_t> before(ram, ram + 0x20000);

    const SnapshotResult result = withoutmemory([&] { return loadsnapshot(path.c_str()); });

    EXPECT_EQ(result.status, SnapshotStatus::refused);
    EXPECT_EQ(result.reason, "Not enough memory");
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
    EXPECT_EQ(pc.w, 0x1234);
}

TEST_F(FailingAllocations, SavingRefusesAndWritesNothing) {
    const std::string path = (directory.path / "saved.z80").string();

    const SnapshotResult result = withoutmemory([&] { return savez80(path.c_str()); });

    EXPECT_EQ(result.status, SnapshotStatus::refused);
    EXPECT_EQ(result.reason, "Not enough memory");
    EXPECT_TRUE(std::filesystem::is_empty(directory.path));
}

} // namespace
