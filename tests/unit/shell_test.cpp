// The front end's rules that need no window: how much of a stall the main loop catches up, when a
// pass waits for the timer and draws, which video mode it falls back to when one cannot be set,
// and how an alert's text is laid out.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "main/main.h"
#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"

namespace {

TEST(Pacing, OwedFramesBeyondFiveSecondsAreDropped) {
    struct Case {
        int owed, kept;
    };
    // Two seconds of F8 held (some 100 frames) is caught up in full; minutes of a stopped
    // process are not.
    const Case cases[] = {{0, 0}, {2, 2}, {100, 100}, {250, 250}, {251, 250}, {15000, 250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owed);
        std::atomic<int> owed = c.owed;
        dropexcess(owed);
        EXPECT_EQ(owed, c.kept);
    }
}

// A timer that ticks only while the pass waits for it, or while the picture is drawn, and a
// machine that runs every frame owed.
struct FakeLoop final : PassParts {
    int owed = 0;
    int ticksduringdraw = 0;
    int framesrun = 0, drawn = 0, waits = 0;

    bool runmachine() override {
        framesrun += owed;
        const bool ran = owed > 0;
        owed = 0;
        return ran;
    }
    void drawpicture() override {
        ++drawn;
        owed += ticksduringdraw;
    }
    bool due() override { return owed > 0; }
    void waittick() override {
        ++waits;
        ++owed;
    }
};

TEST(Pacing, WithSavePowerAPassWaitsWhenNothingIsOwedAndDrawsOnlyAfterFrames) {
    struct Case {
        const char* name;
        int savepower, owed, ticksduringdraw;
        int framesrun, drawn, waits, owedafter;
    };
    const Case cases[] = {
        {"off, nothing owed: the picture again, no wait", 0, 0, 0, 0, 1, 0, 0},
        {"off, a burst", 0, 3, 0, 3, 1, 0, 0},
        {"on, nothing owed: a wait and no picture", 1, 0, 0, 0, 0, 1, 1},
        {"on, a burst: drawn once, then a wait", 1, 3, 0, 3, 1, 1, 1},
        {"on, a tick during the drawing: no wait", 1, 1, 1, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        savepower = c.savepower;
        FakeLoop loop;
        loop.owed = c.owed;
        loop.ticksduringdraw = c.ticksduringdraw;
        pace(loop);
        EXPECT_EQ(loop.framesrun, c.framesrun);
        EXPECT_EQ(loop.drawn, c.drawn);
        EXPECT_EQ(loop.waits, c.waits);
        EXPECT_EQ(loop.owed, c.owedafter);
    }
    savepower = 0;
}

TEST(VideoModes, AFailedModeGoesBackToTheOneThatWorked) {
    struct Case {
        const char* name;
        int wanted, working;
        std::vector<int> order;
    };
    const Case cases[] = {
        // At start-up no mode has worked yet: a window of the same size, then the other one.
        {"start-up, full screen high", 3, -1, {3, 1, 0}},
        {"start-up, windowed low", 0, -1, {0, 1}},
        // While running, the mode on the screen comes first; the windows only if it fails too.
        {"full screen high from windowed low", 3, 0, {3, 0, 1}},
        {"full screen low from windowed high", 2, 1, {2, 1, 0}},
        {"windowed high from full screen low", 1, 2, {1, 2, 0}},
        {"the same mode again", 1, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modestotry(c.wanted, c.working), c.order);
    }
}

// The box's width for these lines: two spaces of room on each side, as Allegro's alert has.
int boxwidth(const std::vector<std::string>& lines) {
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, text_length(font, line.c_str()));
    return widest + 4 * text_length(font, " ");
}

// A line of room above the text and one below, two of button, one beneath.
int boxheight(const std::vector<std::string>& lines) { return text_height(font) * (int(lines.size()) + 5); }

TEST(Alerts, EveryAlertFitsTheNarrowestWindow) {
    // Allegro's font is 8 pixels a character: 28 characters fit between the box's edges.
    ASSERT_EQ(text_length(font, "M"), 8);
    EXPECT_EQ(alerttextwidth(), 256 - 4 * 8);
    struct Case {
        const char* name;
        std::string title, path, reason;
    };
    const Case cases[] = {
        {"refused snapshot", "Not a snapshot that can be loaded :", "/home/user/games/spectrum/images.sna",
         "the file ends before the 49152 bytes of memory it must hold"},
        {"no file", "File not found :", "/tmp/gone.z80", ""},
        {"long name without spaces", "Cannot save the snapshot :",
         "/a/" + std::string(200, 'x') + ".z80", "No space left on device"},
        {"a word wider than a line", "Cannot set the video mode :", "",
         "Fullscreen high: " + std::string(40, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = alertlines(c.title, c.path, c.reason);
        EXPECT_LE(boxwidth(lines), 256);
        EXPECT_LE(boxheight(lines), 192);
        for (const std::string& line : lines) EXPECT_LE(text_length(font, line.c_str()), alerttextwidth()) << line;
    }
}

TEST(Alerts, NamesTheFileAloneAndBreaksTheTextBetweenWords) {
    const std::vector<std::string> lines =
        alertlines("Not a snapshot that can be loaded :", "/home/user/games/images.sna",
                   "the file ends before the 49152 bytes of memory it must hold");
    const std::vector<std::string> expected = {"Not a snapshot that can be", "loaded :", "images.sna",
                                               "the file ends before the", "49152 bytes of memory it",
                                               "must hold"};
    EXPECT_EQ(lines, expected);
}

TEST(Alerts, ALongFileNameIsCutOnTwoLines) {
    const std::vector<std::string> lines = alertlines("File not found :", "/d/" + std::string(100, 'n') + ".sna", "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], std::string(28, 'n'));
    EXPECT_EQ(lines[2], std::string(25, 'n') + "...");
}

TEST(Alerts, AWordIsBrokenBetweenCharactersNotInsideOne) {
    // "é" is two bytes in UTF-8, Allegro's text format: 30 of them take 30 places, not 60.
    std::string name;
    for (int i = 0; i < 30; ++i) name += "\xc3\xa9";
    const std::vector<std::string> lines = alertlines("File not found :", name, "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].size(), 2u * 28);
    EXPECT_EQ(lines[2].size(), 2u * 2);
}

} // namespace
