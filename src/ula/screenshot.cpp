// Screenshots: the picture as the window shows it (border and size, without the scanlines) as a
// PNG file of 256 palette colours, under the next free name "vost0001.png", "vost0002.png"...
#include <allegro.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <sys/stat.h>

#include "ula/ula.h"
#include "files/files.h"

namespace {

constexpr int lastnumber = 9999;

// Allegro's colours are 6 bits a component; PNG's are 8.
uint8_t eightbit(unsigned char sixbit) { return uint8_t(sixbit * 255 / 63); }

std::array<uint8_t, 3 * 256> pngpalette() {
    std::array<uint8_t, 3 * 256> colours{};
    for (size_t i = 0; i < 256; ++i) {
        colours[3 * i] = eightbit(pal[i].r);
        colours[3 * i + 1] = eightbit(pal[i].g);
        colours[3 * i + 2] = eightbit(pal[i].b);
    }
    return colours;
}

std::string numbered(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "vost%04d.png", number);
    return name;
}

// A name that cannot be looked at is left to the write, which says why it fails.
bool taken(const std::string& name) {
    struct stat status;
    return lstat(name.c_str(), &status) == 0;
}

} // namespace

std::vector<uint8_t> picturepng(int scale) {
    composeframe();
    const PictureSize picture = picturesize(scale);
    std::vector<uint8_t> pixels(size_t(picture.width) * size_t(picture.height));
    std::vector<uint8_t*> rows(size_t(picture.height));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * size_t(picture.width);
    enlargeframe(rows.data(), scale, false);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    const std::array<uint8_t, 3 * 256> colours = pngpalette();
    png_alloc_size_t length = 0;
    if (!png_image_write_get_memory_size(image, length, 0, pixels.data(), picture.width, colours.data()))
        return {};
    std::vector<uint8_t> png(length);
    if (!png_image_write_to_memory(&image, png.data(), &length, 0, pixels.data(), picture.width, colours.data()))
        return {};
    png.resize(length);
    return png;
}

Screenshot savescreenshot() {
    const std::vector<uint8_t> png = picturepng(picturescale());
    if (png.empty()) return {"", "The picture cannot be made into a PNG file"};
    for (int number = 1; number <= lastnumber; ++number) {
        const std::string name = numbered(number);
        if (taken(name)) continue;
        const std::string failure = writenewfile(name.c_str(), png);
        if (failure.empty()) return {name, ""};
        return {"", failure};
    }
    return {"", "Every name from vost0001.png to vost9999.png is taken"};
}
