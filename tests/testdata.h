// Where the shared test data is: the folder named by the environment variable VOST_TESTDATA, or
// else the one beside the checkout (../shared/testdata, compiled in as VOST_TESTDATA). A checkout
// cloned on its own has neither, so the tests that read it skip, each with one line naming the
// folder it needs, rather than fail:
//
//     TEST(Tapes, RealRecording) {
//         SKIP_WITHOUT_TESTDATA("software");
//         const auto wav = testdata::folder() / "software/tmsim/tmsim.wav";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testdata {

inline std::filesystem::path folder() {
    const char* chosen = std::getenv("VOST_TESTDATA");
    return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(VOST_TESTDATA);
}

// A part of the test data ("software", "z80-singlestep") is there.
inline bool present(const char* part) { return std::filesystem::is_directory(folder() / part); }

// The skip line; scripts/test.sh counts the tests that printed it.
inline std::string missing(const char* part) {
    return "needs the test data folder " + (folder() / part).string() + " (VOST_TESTDATA names another)";
}

} // namespace testdata

// Returns from the test as skipped when its part of the test data is absent.
#define SKIP_WITHOUT_TESTDATA(part)                                                                \
    do {                                                                                           \
        if (!testdata::present(part)) GTEST_SKIP() << testdata::missing(part);                     \
    } while (false)
