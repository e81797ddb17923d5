// The framed picture, headless: the border drawn where the beam was at each change, the sizes
// with and without scanlines, full screen, the original modes left to their own renderers, and
// the PNG screenshots.
#include <allegro.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "headless.h"
#include "tempdir.h"
#include "ula/ula.h"
#include "z80/z80.h"

namespace {

constexpr int picturetop = 64; // line of the frame with the picture's first row, 48K timing
constexpr int linelength = 224;

// The T-state at which the beam draws a pixel of the framed picture.
int beammoment(int x, int y) { return (picturetop - borderheight + y) * linelength + (x - borderwidth) / 2; }

class Picture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startheadless(); }

    // The frame bitmap goes with the suite: the other picture tests make their own.
    static void TearDownTestSuite() {
        destroy_bitmap(b);
        b = nullptr;
    }

    void SetUp() override {
        screen = create_bitmap(4 * framedwidth + 8, 4 * framedheight); // room right of the largest
        clear_bitmap(b);
        spec128 = 0;
        exactmachine = 0;
        mmv = 0;
        flashon = 0;
        // A screen with every cell different: pixel bytes and attributes from their offsets.
        for (int i = 0; i < 6144; ++i) ram[0x4000 + i] = uint8_t(i * 37 + (i >> 8));
        for (int i = 0; i < 768; ++i) ram[0x4000 + 6144 + i] = uint8_t((i * 13) & 0x7F);
        borderrecord.first = 1;
        borderrecord.count = 0;
    }

    void TearDown() override {
        destroy_bitmap(screen);
        screen = nullptr;
        setmode(0, 0, 0, 1, 0);
    }

    static void setmode(int doublesize, int fullscreen, int border, int withscanlines, int windowsize) {
        size = doublesize;
        fs = fullscreen;
        showborder = border;
        scanlines = withscanlines;
        winsize = windowsize;
    }

    static void change(int moment, uint8_t colour) {
        borderrecord.changes[size_t(borderrecord.count++)] = {moment, colour};
    }

    // The colour a pixel of the picture shows, worked out from screen memory pixel by pixel.
    static int screenpixel(int x, int y) {
        const int pixel = 2048 * (y / 64) + 256 * (y % 8) + 32 * ((y / 8) % 8) + x / 8;
        const int attribute = ram[0x4000 + 6144 + 32 * (y / 8) + x / 8] & 0x7F;
        return 2 * attribute + ((ram[0x4000 + pixel] >> (7 - x % 8)) & 1);
    }

    // The framed picture's pixel: the screen, or the border colour in force when the beam
    // reached the first pixel of its group of eight.
    static int expectedpixel(int x, int y) {
        if (x >= borderwidth && x < borderwidth + screenwidth && y >= borderheight && y < borderheight + screenheight)
            return screenpixel(x - borderwidth, y - borderheight);
        const int moment = beammoment(x - x % 8, y);
        int colour = borderrecord.first;
        for (int i = 0; i < borderrecord.count; ++i)
            if (borderrecord.changes[size_t(i)].moment <= moment) colour = borderrecord.changes[size_t(i)].colour;
        return 2 * colour + 1;
    }
};

TEST_F(Picture, BorderChangesShowWhereTheBeamWas) {
    struct Case {
        const char* name;
        int moment;   // T-state of the write
        int x, y;     // first pixel of the framed picture in the new colour
        int beforex, beforey; // the border pixel the beam drew last in the old one
    };
    const Case cases[] = {
        {"mid-line in the top border, on a group's moment", beammoment(152, 5), 152, 5, 151, 5},
        {"between two groups' moments: from the next group", beammoment(8, 60) + 1, 16, 60, 15, 60},
        {"while the screen is drawn: from the right border", beammoment(100, 110), 288, 110, 31, 110},
        {"after a line's right border: from the next line's left", beammoment(319, 130) + 20, 0, 131, 319, 130},
        {"in the last line", beammoment(312, 239), 312, 239, 311, 239},
    };
    uint8_t colour = 1;
    for (const Case& c : cases) change(c.moment, colour = uint8_t(colour % 7 + 1));
    composeframe();
    colour = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = colour;
        colour = colour % 7 + 1;
        EXPECT_EQ(frame->line[c.y][c.x], 2 * colour + 1);
        EXPECT_EQ(frame->line[c.beforey][c.beforex], 2 * before + 1);
    }
    int wrong = 0;
    for (int y = 0; y < framedheight; ++y)
        for (int x = 0; x < framedwidth; ++x) wrong += frame->line[y][x] != expectedpixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(Picture, EachSizeWithAndWithoutScanlines) {
    change(beammoment(0, 100), 6);
    for (const int border : {0, 1})
        for (const int withscanlines : {0, 1})
            for (int scale = 1; scale <= 4; ++scale) {
                SCOPED_TRACE("border " + std::to_string(border) + ", scanlines " + std::to_string(withscanlines) +
                             ", size " + std::to_string(scale));
                setmode(scale > 1, 0, border, withscanlines, scale);
                clear_bitmap(screen);
                drawframed();
                const PictureSize expected = picturesize(scale);
                ASSERT_EQ(shown->w, expected.width);
                ASSERT_EQ(shown->h, expected.height);
                const int left = border ? 0 : borderwidth, top = border ? 0 : borderheight;
                const int lit = withscanlines ? (scale + 1) / 2 : scale;
                int wrong = 0;
                for (int y = 0; y < expected.height; ++y)
                    for (int x = 0; x < expected.width; ++x) {
                        const int want = y % scale < lit ? frame->line[top + y / scale][left + x / scale] : 0;
                        wrong += shown->line[y][x] != want || screen->line[y][x] != want;
                    }
                EXPECT_EQ(wrong, 0);
                EXPECT_EQ(screen->line[0][expected.width], 0) << "nothing right of the picture";
            }
}

TEST_F(Picture, FullScreenShowsTheMiddleOfWhatDoesNotFit) {
    struct Case {
        int doublesize, width, height; // the full-screen mode's resolution
        int sourcex, sourcey, screenx, screeny;
    };
    const Case cases[] = {
        {0, 320, 200, 0, 20, 0, 0}, // 320 x 240 in 320 x 200: 20 lines off the top and bottom
        {1, 640, 480, 0, 0, 0, 0},  // 640 x 480: fits exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        destroy_bitmap(screen);
        screen = create_bitmap(c.width, c.height);
        setmode(c.doublesize, 1, 1, 0, 0);
        drawframed();
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += screen->line[c.screeny + y][c.screenx + x] != shown->line[c.sourcey + y][c.sourcex + x];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Picture, TheOriginalModesKeepTheirRenderers) {
    struct Case {
        int doublesize, fullscreen, border, withscanlines, windowsize;
        bool framed;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, false}, {1, 0, 0, 1, 0, false}, {0, 1, 0, 1, 0, false}, {1, 1, 0, 1, 0, false},
        {0, 0, 0, 0, 0, false}, // normal size has no scanlines to leave out
        {1, 0, 0, 0, 0, true},  {1, 1, 0, 0, 0, true}, {0, 0, 1, 1, 0, true}, {0, 1, 1, 1, 0, true},
        {1, 0, 0, 1, 3, true},  {0, 0, 0, 1, 4, false}, // a larger window size waits for double size
        {1, 1, 0, 1, 4, false}, // full screen keeps its resolution
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.doublesize << c.fullscreen << c.border << c.withscanlines << c.windowsize);
        setmode(c.doublesize, c.fullscreen, c.border, c.withscanlines, c.windowsize);
        EXPECT_EQ(framedpicture(), c.framed);
    }
    // With the settings at their defaults, drawpicture is the renderer of the mode.
    for (const int doublesize : {0, 1}) {
        setmode(doublesize, 0, 0, 1, 0);
        clear_bitmap(b);
        doublesize ? drawscrdbl() : drawscr();
        std::vector<uint8_t> own(512 * 384);
        for (int y = 0; y < 384; ++y) std::memcpy(&own[size_t(512 * y)], b->line[y], 512);
        clear_bitmap(b);
        drawpicture();
        int wrong = 0;
        for (int y = 0; y < 384; ++y) wrong += std::memcmp(&own[size_t(512 * y)], b->line[y], 512) != 0;
        EXPECT_EQ(wrong, 0) << "double size " << doublesize;
    }
}

TEST_F(Picture, AWindowIsThePictureTimesItsSizeAndFullScreenKeepsItsResolution) {
    struct Case {
        int mode, border, windowsize;
        PictureSize screen;
    };
    const Case cases[] = {
        {0, 0, 0, {256, 192}},  {1, 0, 0, {512, 384}},  {2, 0, 0, {320, 200}}, {3, 0, 0, {640, 480}},
        {0, 1, 0, {320, 240}},  {1, 1, 0, {640, 480}},  {2, 1, 0, {320, 200}}, {3, 1, 0, {640, 480}},
        {1, 0, 3, {768, 576}},  {1, 1, 3, {960, 720}},  {1, 1, 4, {1280, 960}},
        {0, 1, 4, {320, 240}},  // the larger size is the double-size window's
        {3, 1, 4, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " border " << c.border << " size " << c.windowsize);
        setmode(0, 0, c.border, 1, c.windowsize);
        const PictureSize screensized = screensize(c.mode);
        EXPECT_EQ(screensized.width, c.screen.width);
        EXPECT_EQ(screensized.height, c.screen.height);
    }
}

// A PNG file's pixels as RGB, and its size.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Decoded decodepng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded decoded;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return decoded;
    image.format = PNG_FORMAT_RGB;
    decoded.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) return decoded;
    decoded.width = int(image.width);
    decoded.height = int(image.height);
    return decoded;
}

TEST_F(Picture, ScreenshotsAreTheShownPictureWithoutScanlinesUnderNewNames) {
    TempDir directory;
    const InTempDir inside(directory);
    setmode(1, 0, 1, 1, 3); // the border, three times the size, scanlines
    change(beammoment(40, 3), 2);
    const Screenshot first = savescreenshot();
    EXPECT_EQ(first.name, "vost0001.png");
    EXPECT_EQ(first.failure, "");
    const Decoded png = decodepng(directory.path / "vost0001.png");
    ASSERT_EQ(png.width, 3 * framedwidth);
    ASSERT_EQ(png.height, 3 * framedheight);
    int wrong = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const RGB& colour = pal[expectedpixel(x / 3, y / 3)];
            const uint8_t* at = &png.rgb[size_t(3 * (y * png.width + x))];
            wrong += at[0] != colour.r * 255 / 63 || at[1] != colour.g * 255 / 63 || at[2] != colour.b * 255 / 63;
        }
    EXPECT_EQ(wrong, 0);

    // A name taken is passed over and its file kept; the next free one is used.
    directory.write("vost0002.png", 10, 1);
    EXPECT_EQ(savescreenshot().name, "vost0003.png");
    EXPECT_EQ(directory.read("vost0002.png").size(), 10u);
}

TEST_F(Picture, AScreenshotInAGoneDirectorySaysWhy) {
    TempDir directory;
    const InTempDir inside(directory);
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(directory.path / "gone");
    const Screenshot shot = savescreenshot();
    EXPECT_EQ(shot.name, "");
    EXPECT_NE(shot.failure.find("No such file"), std::string::npos) << shot.failure;
}

} // namespace
