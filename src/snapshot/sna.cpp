// SNA snapshots. The 48K form is a 27-byte register header and the 48 KB from 0x4000, with
// the program counter pushed on the emulated stack. The 128K form goes on with the program
// counter, the paging value and the banks that the 48 KB part leaves out.
#include <algorithm>

#include "snapshot/snapshotformat.h"

namespace {

// The register header; words low byte first.
constexpr RegField header[] = {
    {0, Reg::ir, RegField::high}, // I
    {1, Reg::shl, RegField::word},
    {3, Reg::sde, RegField::word},
    {5, Reg::sbc, RegField::word},
    {7, Reg::saf, RegField::word},
    {9, Reg::hl, RegField::word},
    {11, Reg::de, RegField::word},
    {13, Reg::bc, RegField::word},
    {15, Reg::iy, RegField::word},
    {17, Reg::ix, RegField::word},
    {20, Reg::ir, RegField::low}, // R, all eight bits
    {21, Reg::af, RegField::word},
    {23, Reg::sp, RegField::word},
};
constexpr size_t interruptbyte = 19; // bit 2 sets iff1 and iff2
constexpr size_t modebyte = 25;      // im, the whole byte
// Byte 26 holds the border colour, which is not loaded.
constexpr size_t headersize = 27;
constexpr size_t imagesize = 3 * slotsize;             // 0x4000 to 0xFFFF
constexpr size_t size48 = headersize + imagesize;      // 49179
constexpr size_t pcoffset = size48;                    // 128K form: pc, a word
constexpr size_t pagingoffset = pcoffset + 2;          // the last paging value
constexpr size_t otherbanksoffset = pagingoffset + 2;  // after one byte of other hardware

// Where the three 16 KB parts of the 48K image go, and so which bank each of slots 1 to 3
// shows while the program runs: the flat image in the 48K model, banks 5, 2 and 0 behind the
// 48K BASIC ROM in the 128K model.
constexpr int flatparts[3] = {1, 2, 3};
constexpr int banked48parts[3] = {5, 2, 0};
constexpr uint8_t banked48paging = 0x10; // the 128K map of banks 5, 2, 0 and ROM 1

void readregisters(std::span<const uint8_t> file, MachineState& state) {
    readfields(header, file, state);
    state.resetsoundchip(); // an SNA file carries no sound chip
    state.iff1 = state.iff2 = (file[interruptbyte] & 0x04) ? 1 : 0;
    state.im = file[modebyte];
}

void placepart(std::span<const uint8_t> file, size_t offset, int bank, MachineState& state) {
    const auto part = file.subspan(offset, slotsize);
    std::copy(part.begin(), part.end(), state.ram.begin() + ptrdiff_t(bank) * slotsize);
}

// The 48K form keeps the program counter on the stack: pop it through the map the program
// will run under, then clear the two bytes as the program's own return would leave them.
// Reads of slot 0 see the ROM; writes there reach the flat image under it in the 48K model, and
// nothing that any read sees in the 128K model.
void resumefromstack(MachineState& state, const int (&parts)[3], const uint8_t* rom) {
    auto ramoffset = [&](uint16_t a) { return size_t(parts[a / slotsize - 1]) * slotsize + (a % slotsize); };
    auto read = [&](uint16_t a) { return a < slotsize ? rom[a] : state.ram[ramoffset(a)]; };
    auto clear = [&](uint16_t a) {
        if (a >= slotsize) state.ram[ramoffset(a)] = 0;
        else if (!state.spec128) state.ram[a] = 0;
    };
    uint16_t& stack = state.reg(Reg::sp);
    const uint16_t high = uint16_t(stack + 1);
    state.reg(Reg::pc) = uint16_t(read(stack) | read(high) << 8);
    clear(stack);
    clear(high);
    stack = uint16_t(stack + 2);
}

// The 48K form keeps the current model; in the 128K model it takes the map the 48K BASIC
// ROM runs under.
SnapshotRead open48(std::span<const uint8_t> file, MachineState state) {
    readregisters(file, state);
    const int(&parts)[3] = state.spec128 ? banked48parts : flatparts;
    for (int i = 0; i < 3; ++i) placepart(file, headersize + size_t(i) * slotsize, parts[i], state);
    if (state.spec128) {
        state.pagemap = banked48paging;
        state.mmv = 0;
    }
    resumefromstack(state, parts, state.spec128 ? rom128 + slotsize : lorom);
    SnapshotRead read;
    read.state = std::move(state);
    return read;
}

// The 128K form: the 48 KB part is banks 5, 2 and the bank paged in at 0xC000, then come the
// other banks in ascending order (six of them when the paged bank is 5 or 2, else five).
SnapshotRead open128(std::span<const uint8_t> file, MachineState state) {
    const uint8_t paging = file[pagingoffset];
    const int paged = paging & 7;
    std::vector<int> banks = {5, 2, paged};
    for (int bank = 0; bank < 8; ++bank)
        if (bank != 5 && bank != 2 && bank != paged) banks.push_back(bank);
    const size_t expected = otherbanksoffset + (banks.size() - 3) * slotsize;
    if (file.size() != expected) {
        std::string reason;
        appendf(reason, "%zu bytes: with bank %d paged in, a 128K SNA has %zu", file.size(), paged, expected);
        return refuse(reason);
    }
    readregisters(file, state);
    for (size_t i = 0; i < banks.size(); ++i)
        placepart(file, i < 3 ? headersize + i * slotsize : otherbanksoffset + (i - 3) * slotsize, banks[i], state);
    state.reg(Reg::pc) = fileword(file, pcoffset);
    state.spec128 = 1;
    state.mmv = paging;
    state.pagemap = paging;
    SnapshotRead read;
    read.state = std::move(state);
    return read;
}

} // namespace

SnapshotRead opensna(std::span<const uint8_t> file, const MachineState& current) {
    if (file.size() != size48 && file.size() <= otherbanksoffset) {
        std::string reason;
        appendf(reason, "%zu bytes: an SNA snapshot has %zu (48K) or more (128K)", file.size(), size48);
        return refuse(reason);
    }
    if (file[modebyte] > lastmode) return refusemode(file[modebyte]);
    return file.size() == size48 ? open48(file, current) : open128(file, current);
}
