// The beeper's samples of a frame and the rules for reading and writing "vost.cfg".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "gui/gui.h"
#include "main/main.h"
#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace {

// Captures each line with the port value the frame had at its start, as the frame loop does.
std::vector<uint8_t> samplesfor(uint8_t (*portvalue)(int line)) {
    for (int line = 0; line < linesperframe; ++line) {
        // The write has to come before pollline() captures the line, so that sample n comes from
        // portvalue(n).
        writeula(portvalue(line), line * tstatesperline);
        pollline(line, line * tstatesperline);
    }
    std::vector<uint8_t> samples(linesperframe);
    makesamples(samples.data());
    return samples;
}

TEST(Beeper, EarDrivesTheSampleFromTheLineAfterTheWrite) {
    // EAR set from line 0 until a write during line 155: lines 0-155 high, 156 on low.
    const auto samples = samplesfor([](int line) { return uint8_t(line <= 155 ? 0x17 : 0x07); });
    EXPECT_EQ(samples[0], 0xE0);
    EXPECT_EQ(samples[155], 0xE0);
    EXPECT_EQ(samples[156], 0x00);
    EXPECT_EQ(samples[311], 0x00);
}

TEST(Beeper, LevelsOfTheFourSpeakerStates) {
    struct Case {
        // The levels add up: EAR 0xE0 and MIC 0x1F make 0xFF. 0xE7 sets every bit but those two,
        // and must stay silent.
        uint8_t port, sample;
    };
    // MIC alone is faint; EAR toggled with MIC held high, as the ROM's BEEP does, still swings.
    const Case cases[] = {{0x00, 0x00}, {0x08, 0x1F}, {0x10, 0xE0}, {0x18, 0xFF}, {0xE7, 0x00}};
    for (const Case& c : cases) {
        // As an int, because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(c.port));
        writeula(c.port, 0);
        pollline(0, 0);
        std::vector<uint8_t> samples(linesperframe);
        makesamples(samples.data());
        EXPECT_EQ(samples[0], c.sample);
    }
}

// Runs each test in an empty directory of its own, with the settings at their start values.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        // The process number and test name keep tests that run at the same time out of each
        // other's directory.
        directory = std::filesystem::temp_directory_path() /
                    ("vost-config-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a directory of the same name, and the tests count on
        // an empty one.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        startvalues();
    }

    // Apart from SetUp(), the tests with several cases call this before each one, since the
    // settings are globals that keep what the last case loaded.
    static void startvalues() {
        spec128 = 1;
        soundon = 0;
        vidmode = 0;
        aychip = 0;
        kempston = 0;
        fastload = 1;
        autoplay = 1;
        exactmachine = 0;
        showborder = 0;
        scanlines = 1;
        winsize = 0;
        autorecord = 1;
        // Not all zero: the defaults that come back are 1, 0, 0, as the bytes saved below show.
        reservedsettings = {};
        savepower = 0;
    }

    void TearDown() override {
        // The working directory belongs to the whole process, so it is put back for later tests,
        // and before the directory it points to is removed.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }

    static void writefile(const std::vector<uint8_t>& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller goes on. Opening it also cuts off any longer content.
        std::ofstream("vost.cfg", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    }

    static std::vector<uint8_t> readfile() {
        std::ifstream file("vost.cfg", std::ios::binary);
        // Stream buffer iterators take each byte as it is, where formatted reading would skip
        // those that look like white space, such as 0x09. A missing file gives an empty vector.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path previous, directory;
};

TEST_F(Config, ReadingKeepsStartValuesForWhatTheFileLacks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // Needed because an empty vector alone can't tell a missing file from one of no bytes.
        bool present;                // false: no file at all
        int model, sound, mode;
        // These defaults equal startvalues(), so a row lists settings only as far as its file
        // reaches.
        int chip = 0, joystick = 0, fast = 1, autostart = 1;
        int exact = 0, border = 0, lines = 1, windowsize = 0, record = 1;
        int power = 0;
    };
    // The values follow the file's order up to autorecord, byte 11; bytes 12 to 14 have no column,
    // and byte 15 is save power. A switch reads any non-zero byte as 1, but a mode above 3 or a
    // window size above 4 falls back to 0. A six-byte file of zeros turns fast loading off and
    // leaves autoplay, the seventh, at 1.
    const Case cases[] = {
        {"missing", {}, false, 1, 0, 0},
        {"empty", {}, true, 1, 0, 0},
        {"model only", {0x00}, true, 0, 0, 0},
        {"model and sound", {0x00, 0x01}, true, 0, 1, 0},
        {"all three", {0x01, 0x00, 0x01}, true, 1, 0, 1},
        {"48K with sound, full screen low", {0x00, 0x01, 0x02}, true, 0, 1, 2},
        {"mode above 3", {0x00, 0x00, 0x04}, true, 0, 0, 0},
        {"any non-zero model or sound byte is 1", {0x07, 0x02, 0x03}, true, 1, 1, 3},
        {"sound chip", {0x01, 0x00, 0x01, 0x01}, true, 1, 0, 1, 1},
        {"chip and joystick", {0x01, 0x00, 0x01, 0x00, 0x05}, true, 1, 0, 1, 0, 1},
        {"fast loading off", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, true, 0, 0, 0, 0, 0, 0, 1},
        {"all seven", {0x00, 0x01, 0x03, 0x02, 0x01, 0x00, 0x00}, true, 0, 1, 3, 1, 1, 0, 0},
        {"exact machine", {0, 0, 1, 1, 0, 1, 1, 9}, true, 0, 0, 1, 1, 0, 1, 1, 1},
        {"all twelve", {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 3, 0}, true, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 3, 0},
        {"window size above 4", {0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 5}, true, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
        {"save power", {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 1, 0, 0, 1}, true, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 1},
        {"any non-zero save power byte is 1", {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0x80}, true,
         0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1},
        {"up to the bytes before save power", {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1}, true,
         0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0},
        {"bytes past the sixteenth", {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 1, 0, 0, 1, 7}, true,
         0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startvalues();
        // Without this, a case with no file would read the one the case before it wrote.
        std::filesystem::remove("vost.cfg");
        if (c.present) writefile(c.file);
        loadconfig();
        EXPECT_EQ(spec128, c.model);
        EXPECT_EQ(soundon, c.sound);
        EXPECT_EQ(vidmode, c.mode);
        EXPECT_EQ(aychip, c.chip);
        EXPECT_EQ(kempston, c.joystick);
        EXPECT_EQ(fastload, c.fast);
        EXPECT_EQ(autoplay, c.autostart);
        EXPECT_EQ(exactmachine, c.exact);
        EXPECT_EQ(showborder, c.border);
        EXPECT_EQ(scanlines, c.lines);
        EXPECT_EQ(winsize, c.windowsize);
        EXPECT_EQ(autorecord, c.record);
        EXPECT_EQ(savepower, c.power);
    }
}

TEST_F(Config, WritingStoresTheLowBytesInOrder) {
    spec128 = 0;
    soundon = 1;
    vidmode = 2;
    saveconfig();
    EXPECT_EQ(readfile(), (std::vector<uint8_t>{0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x01, 0, 0, 1, 0, 1, 1, 0, 0, 0}));
    // Seventeen bytes, one more than saveconfig() writes, so a file overwritten in place would
    // show a leftover 9 at its end.
    writefile({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    // The low byte is 0x01. Sound and video mode aren't set again and keep 1 and 2 from the first
    // save.
    spec128 = 0x101;
    aychip = 1;
    autoplay = 0;
    winsize = 3;
    autorecord = 0;
    savepower = 1;
    saveconfig();
    EXPECT_EQ(readfile(), (std::vector<uint8_t>{0x01, 0x01, 0x02, 0x01, 0x00, 0x01, 0x00, 0, 0, 1, 3, 0, 1, 0, 0, 1}));
}

TEST_F(Config, BytesOfALaterVersionsSettingsAreWrittenBackAsRead) {
    struct Case {
        const char* name;
        // What the file holds before loading, and what it must hold after saving with no setting
        // changed in between.
        std::vector<uint8_t> file, written;
    };
    const Case cases[] = {
        // Rewind off, high-quality sound and stereo on, set by a later version; this one's own
        // switches are written back as 0 or 1.
        {"all three set", {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 2},
         {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1}},
        {"values other than 0 and 1", {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 2, 0xFF, 7, 0},
         {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 2, 0xFF, 7, 0}},
        {"an older file: their defaults", {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1},
         {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The older file has no bytes 12 to 14, so without this it would save those the case
        // before it loaded.
        startvalues();
        writefile(c.file);
        loadconfig();
        saveconfig();
        EXPECT_EQ(readfile(), c.written);
    }
}

TEST_F(Config, UnwritableFileIsReported) {
    std::filesystem::create_directory("vost.cfg"); // a name no file can be written under
    testing::internal::CaptureStderr();
    saveconfig();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot write \"vost.cfg\""),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("vost.cfg"));
    // The one entry is the directory "vost.cfg" itself; a temporary file not cleaned up would make
    // it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "a file was left behind";
}

TEST_F(Config, AWriteThatFailsKeepsTheOldFile) {
    const std::vector<uint8_t> old = {0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x01};
    writefile(old);
    // Makes the new settings differ from the old file, whose mode byte is 2, so a save that went
    // through couldn't pass for the old content.
    vidmode = 3;
    {
        // Six bytes, one less than the old file and well short of the sixteen a full save needs.
        // The block ends the limit before the check below, because it holds for every file the
        // process writes, a log of the test's output included.
        const FileSizeLimit full(old.size() - 1); // the disk fills up before the new file is whole
        saveconfig();
    }
    EXPECT_EQ(readfile(), old);
}

} // namespace
