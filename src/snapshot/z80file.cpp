// Z80 snapshots. Version 1: a 30-byte header and one image of the 48K memory, raw or run-length
// coded. Later versions: the same header with pc 0, an additional header that names the
// hardware and the paging, then one block per 16 KB page. Read in every version; written in
// the version with the 54-byte additional header and packed blocks.
#include <algorithm>

#include "snapshot/snapshotformat.h"

namespace {

// ---- Main header ----
constexpr int rbyte = 11;
constexpr RegField mainheader[] = {
    {0, Reg::af, RegField::high},  // A
    {1, Reg::af, RegField::low},   // F
    {2, Reg::bc, RegField::word},
    {4, Reg::hl, RegField::word},
    {6, Reg::pc, RegField::word},  // 0 in the later versions
    {8, Reg::sp, RegField::word},
    {10, Reg::ir, RegField::high}, // I
    {rbyte, Reg::ir, RegField::low}, // R, bits 0 to 6; bit 7 is in flagsbyte
    {13, Reg::de, RegField::word},
    {15, Reg::sbc, RegField::word},
    {17, Reg::sde, RegField::word},
    {19, Reg::shl, RegField::word},
    {21, Reg::saf, RegField::high}, // A'
    {22, Reg::saf, RegField::low},  // F'
    {23, Reg::iy, RegField::word},
    {25, Reg::ix, RegField::word},
};
constexpr size_t flagsbyte = 12;  // bit 0: bit 7 of R; bits 1-3: border; bit 5: version 1 image packed
constexpr uint8_t flagspacked = 0x20;
constexpr size_t iff1byte = 27;   // bit 0
constexpr size_t iff2byte = 28;   // bit 0
constexpr size_t modebyte = 29;   // im in bits 0 and 1
constexpr size_t mainsize = 30;

// ---- Additional header (later versions) ----
constexpr size_t extralengthoffset = 30; // bytes of additional header from offset 32 on
constexpr size_t extrastart = 32;
constexpr size_t extrapcoffset = 32;
constexpr size_t hardwareoffset = 34;
constexpr size_t pagingoffset = 35;      // the last paging value, 128K hardware only
constexpr size_t emulationoffset = 37;   // bit 2: the sound chip is in use, on a 48K too
constexpr uint8_t emulationsoundchip = 0x04;
constexpr size_t aylatchoffset = 38;     // the sound chip's selected register, then its 16 registers
constexpr size_t ayregsoffset = 39;
constexpr size_t romflagsoffset = 61;    // two bytes, 0xFF: 0x0000-0x3FFF is ROM
constexpr uint16_t firstlaterlength = 23; // the first later version numbers the hardware differently
constexpr uint16_t savedlength = 54;
constexpr uint8_t saved48hardware = 0;
constexpr uint8_t saved128hardware = 4;

// ---- Memory blocks: length (0xFFFF = 16384 raw bytes, else packed), page number, data ----
constexpr size_t blockheadersize = 3;
constexpr uint16_t rawblock = 0xFFFF;
constexpr int firstbankpage = 3; // pages 3 to 10 are the 128K banks 0 to 7
constexpr int flatpages[3] = {8, 4, 5}; // the 48K pages of 0x4000, 0x8000 and 0xC000

bool is128(uint16_t extralength, uint8_t hardware) {
    return hardware >= (extralength == firstlaterlength ? 3 : 4);
}

// Where a page goes: a bank in the 128K model (bank 0 for an unknown page), a part of the flat
// image in the 48K model (0x4000 for any page but 4 and 5).
size_t pageoffset(int page, int model128) {
    if (model128) return page >= firstbankpage && page < firstbankpage + 8 ? size_t(page - firstbankpage) * slotsize : 0;
    if (page == flatpages[1]) return 0x8000;
    if (page == flatpages[2]) return 0xC000;
    return 0x4000;
}

void readsoundchip(std::span<const uint8_t> file, MachineState& state) {
    state.aylatch = file[aylatchoffset];
    std::copy_n(file.begin() + ayregsoffset, state.ayregs.size(), state.ayregs.begin());
}

// The two ways on after the main header fill in the read and give why the file is refused, or
// nothing when it is not.

// Version 1: one image of 0x4000 to 0xFFFF, raw or packed. It comes from a 48K machine only, so
// it is loaded as a 48K file of a later version is: into the 48K model and its map.
std::string readversion1(std::span<const uint8_t> file, bool packed, SnapshotRead& read) {
    MachineState& state = *read.state;
    state.spec128 = 0;
    state.pagemap = 0;
    const std::span<uint8_t> area = std::span<uint8_t>(state.ram).subspan(0x4000, 0xC000);
    const auto data = file.subspan(mainsize);
    appendf(read.progress, "extended 0 compressed %i\n", packed ? 1 : 0);
    if (!packed) {
        if (data.size() < area.size()) return "The memory image is cut short";
        std::copy_n(data.begin(), area.size(), area.begin());
        // A raw version 1 file is loaded without the register lines.
        return {};
    }
    if (!unpack(data, area, true)) return "The packed memory image ends before its area is full";
    read.registerlines = true;
    return {};
}

// Later versions: the additional header, then 3 blocks (48K) or 8 (128K).
std::string readlater(std::span<const uint8_t> file, bool packed, SnapshotRead& read) {
    MachineState& state = *read.state;
    if (file.size() < extrastart) return "The additional header is cut short";
    const uint16_t extralength = fileword(file, extralengthoffset);
    if (extralength < pagingoffset + 1 - extrastart) return "The additional header is damaged";
    if (file.size() < extrastart + extralength) return "The additional header is cut short";
    state.reg(Reg::pc) = fileword(file, extrapcoffset);
    const uint8_t hardware = file[hardwareoffset];
    state.spec128 = is128(extralength, hardware) ? 1 : 0;
    appendf(read.progress, "Mode %i %i\n", hardware, state.spec128);
    state.pagemap = 0;
    if (state.spec128) {
        state.mmv = file[pagingoffset];
        state.pagemap = state.mmv;
        appendf(read.progress, "mmv %02X\n", state.mmv);
    }
    if (extralength >= firstlaterlength) {
        state.soundchip = (file[emulationoffset] & emulationsoundchip) != 0;
        if (state.spec128 || state.soundchip) readsoundchip(file, state);
    }
    appendf(read.progress, "extended 1 compressed %i\n", packed ? 1 : 0);
    size_t at = extrastart + extralength;
    for (int block = 0; block < (state.spec128 ? 8 : 3); ++block) {
        if (file.size() < at + blockheadersize) return "A memory block header is cut short";
        const uint16_t length = fileword(file, at);
        const int page = file[at + 2];
        at += blockheadersize;
        const size_t offset = pageoffset(page, state.spec128);
        appendf(read.progress, "length %i page %i\n", length, page);
        if (state.spec128) appendf(read.progress, "page %i mem %05zX\n", page, offset);
        const auto area = std::span<uint8_t>(state.ram).subspan(offset, slotsize);
        const size_t stored = length == rawblock ? slotsize : length;
        if (file.size() < at + stored) return "A memory block is cut short";
        const auto data = file.subspan(at, stored);
        if (length == rawblock)
            std::copy(data.begin(), data.end(), area.begin());
        else if (!unpack(data, area, false))
            return "A packed memory block does not fill its 16 KB";
        at += stored;
    }
    read.registerlines = true;
    return {};
}

} // namespace

SnapshotRead openz80(std::span<const uint8_t> file, const MachineState& current) {
    if (file.size() < mainsize) return refuse("The header is cut short");
    SnapshotRead read;
    read.state = current;
    MachineState& state = *read.state;
    readfields(mainheader, file, state);
    state.resetsoundchip(); // a 128K file of a later version sets it again
    const uint8_t flags = file[flagsbyte] == 0xFF ? 0x01 : file[flagsbyte];
    state.reg(Reg::ir) = uint16_t((state.reg(Reg::ir) & 0xFF7F) | (flags & 0x01) << 7);
    state.iff1 = file[iff1byte] & 1;
    state.iff2 = file[iff2byte] & 1;
    state.im = file[modebyte] & 3;
    if (state.im > lastmode) return refusemode(state.im);
    const bool packed = flags & flagspacked;
    const std::string refusal =
        state.reg(Reg::pc) != 0 ? readversion1(file, packed, read) : readlater(file, packed, read);
    if (!refusal.empty()) return refuse(refusal);
    return read;
}

std::vector<uint8_t> writez80(const MachineState& state) {
    std::vector<uint8_t> file(extrastart + savedlength);
    MachineState header = state;
    header.reg(Reg::pc) = 0; // marks a later version; the real pc goes in the additional header
    writefields(mainheader, header, file);
    const uint16_t r = state.reg(Reg::ir);
    file[rbyte] = uint8_t(r & 0x7F);
    file[flagsbyte] = uint8_t(r >> 7 & 1);
    // A pending EI (iff1 2 or 3) is saved as enabled: the program asked for interrupts.
    file[iff1byte] = state.iff1 ? 1 : 0;
    file[iff2byte] = uint8_t(state.iff2 & 1);
    file[modebyte] = uint8_t(state.im & 3);
    file[extralengthoffset] = uint8_t(savedlength);
    file[extralengthoffset + 1] = uint8_t(savedlength >> 8);
    file[extrapcoffset] = uint8_t(state.reg(Reg::pc));
    file[extrapcoffset + 1] = uint8_t(state.reg(Reg::pc) >> 8);
    file[hardwareoffset] = state.spec128 ? saved128hardware : saved48hardware;
    file[pagingoffset] = state.spec128 ? state.pagemap.value_or(state.mmv) : 0;
    file[romflagsoffset] = file[romflagsoffset + 1] = 0xFF;
    if (state.soundchip) file[emulationoffset] = emulationsoundchip;
    file[aylatchoffset] = state.aylatch;
    std::copy(state.ayregs.begin(), state.ayregs.end(), file.begin() + ayregsoffset);

    std::vector<int> pages(std::begin(flatpages), std::end(flatpages));
    if (state.spec128) {
        pages.clear();
        for (int bank = 0; bank < 8; ++bank) pages.push_back(firstbankpage + bank);
    }
    for (const int page : pages) {
        const auto area = std::span<const uint8_t>(state.ram).subspan(pageoffset(page, state.spec128), slotsize);
        std::vector<uint8_t> data = pack(area);
        uint16_t length = uint16_t(data.size());
        if (data.size() >= slotsize) {
            data.assign(area.begin(), area.end());
            length = rawblock;
        }
        file.insert(file.end(), {uint8_t(length), uint8_t(length >> 8), uint8_t(page)});
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}
