// Snapshots as a whole: the machine state they carry, the choice of format, reading and
// writing files, and the pieces both formats share.
#include "snapshot/snapshotformat.h"

#include "files/files.h"
#include "sound/sound.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

namespace {

// The globals behind each Reg, in the order of Reg.
RegPair* const registers[] = {&af, &bc, &de, &hl, &ix, &iy, &sp, &pc, &ir, &saf, &sbc, &sde, &shl};
static_assert(std::size(registers) == size_t(Reg::count));

constexpr size_t ramsize = 0x20000;
constexpr size_t sna48size = 49179;
constexpr size_t sna128size = 131103;
constexpr size_t sna128withrepeatsize = 147487;

int bankinslot(int slot) { return int((readarray[slot] - ram) / slotsize); }

// The paging value whose 128K map the page tables show. It differs from mmv after a reset
// (the tables go back to the reset map, mmv stays) and after a 48K SNA in the 128K model
// (ROM 1 in slot 0, mmv 0); a snapshot must resume with the map the program ran under. The exact
// machine keeps bank 5 at 0x4000 whatever bit 3 is: there the screen shown tells it.
uint8_t pagingoftables() {
    uint8_t value = uint8_t((mmv & 0xE0) | bankinslot(3));
    if (exactmachine ? (mmv & 0x08) != 0 : bankinslot(1) == 7) value |= 0x08;
    if (readarray[0] != rom128) value |= 0x10;
    return value;
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// The text after the last "." of the last path component, in lower case; empty without one.
std::string extension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == path.npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == name.npos ? std::string() : lowercase(name.substr(dot + 1));
}

bool lookslikesna(std::span<const uint8_t> file) {
    return file.size() == sna48size || file.size() == sna128size ||
           file.size() == sna128withrepeatsize;
}

// A Z80 file of a later version: program counter 0 and a known additional header length.
bool lookslikelaterz80(std::span<const uint8_t> file) {
    if (file.size() < 32 || fileword(file, 6) != 0) return false;
    const uint16_t length = fileword(file, 30);
    return length == 23 || length == 54 || length == 55;
}

// The chip takes a snapshot's registers as a program's writes reach it, so its envelope starts
// again. Without the chip in the machine, or from a file that carries none, it is left reset. A
// state that has the chip fits it; one without leaves the choice as it is.
void loadsoundchip(const MachineState& state) {
    if (state.soundchip) aychip = 1;
    resetay();
    if (!soundchipfitted()) return;
    for (size_t r = 0; r < state.ayregs.size(); ++r) {
        selectay(uint8_t(r));
        writeay(state.ayregs[r], 0);
    }
    selectay(state.aylatch);
}

} // namespace

MachineState capturestate() {
    MachineState state;
    for (size_t i = 0; i < state.regs.size(); ++i) state.regs[i] = registers[i]->w;
    // The exact machine in a HALT has PC past it; the files keep PC at the HALT, as the
    // documented machine has it, so that the HALT runs again after a load.
    if (halted) state.regs[size_t(Reg::pc)] = uint16_t(pc.w - 1);
    state.iff1 = iff1;
    state.iff2 = iff2;
    state.im = im;
    state.spec128 = spec128;
    state.mmv = mmv;
    if (spec128) state.pagemap = pagingoftables();
    state.ram.assign(ram, ram + ramsize);
    state.aylatch = aylatch;
    std::copy(std::begin(ayregs), std::end(ayregs), state.ayregs.begin());
    state.soundchip = soundchipfitted();
    return state;
}

void applystate(const MachineState& state) {
    for (size_t i = 0; i < state.regs.size(); ++i) registers[i]->w = state.regs[i];
    iff1 = state.iff1;
    iff2 = state.iff2;
    im = state.im;
    halted = 0; // no file keeps the exact machine's halted state: PC is at the HALT (capturestate)
    std::copy(state.ram.begin(), state.ram.end(), ram);
    spec128 = state.spec128;
    if (state.pagemap) {
        rebuildmem();
        mmv = uint8_t(mmv & ~paginglock); // a locked port takes the file's paging all the same
        memmapwrite(*state.pagemap); // nothing in the 48K model
    }
    mmv = state.mmv;
    loadsoundchip(state);
}

void readfields(std::span<const RegField> fields, std::span<const uint8_t> header, MachineState& state) {
    for (const RegField& field : fields) {
        uint16_t& pair = state.reg(field.reg);
        const uint8_t byte = header[field.offset];
        switch (field.part) {
        case RegField::word: pair = fileword(header, field.offset); break;
        case RegField::high: pair = uint16_t((pair & 0x00FF) | byte << 8); break;
        case RegField::low: pair = uint16_t((pair & 0xFF00) | byte); break;
        }
    }
}

void writefields(std::span<const RegField> fields, const MachineState& state, std::span<uint8_t> header) {
    for (const RegField& field : fields) {
        const uint16_t pair = state.reg(field.reg);
        switch (field.part) {
        case RegField::word:
            header[field.offset] = uint8_t(pair);
            header[field.offset + 1] = uint8_t(pair >> 8);
            break;
        case RegField::high: header[field.offset] = uint8_t(pair >> 8); break;
        case RegField::low: header[field.offset] = uint8_t(pair); break;
        }
    }
}

bool unpack(std::span<const uint8_t> data, std::span<uint8_t> area, bool stopatzerorun) {
    size_t in = 0;
    size_t out = 0;
    while (out < area.size()) {
        if (in == data.size()) return false;
        const uint8_t byte = data[in++];
        // An ED in the last byte of the area is taken as it is: the byte after it already
        // belongs to what follows the area.
        const bool startsrun = byte == 0xED && out + 1 < area.size() && in < data.size() && data[in] == 0xED;
        if (!startsrun) {
            area[out++] = byte;
            continue;
        }
        if (in + 2 > data.size()) return false;
        const uint8_t count = data[in + 1];
        in += 2;
        if (count == 0 && stopatzerorun) return true;
        if (in == data.size()) return false;
        const uint8_t value = data[in++];
        const size_t stored = std::min<size_t>(count, area.size() - out);
        std::fill_n(area.begin() + ptrdiff_t(out), stored, value);
        out += stored;
    }
    return true;
}

std::vector<uint8_t> pack(std::span<const uint8_t> area) {
    std::vector<uint8_t> data;
    size_t i = 0;
    while (i < area.size()) {
        const uint8_t byte = area[i];
        size_t run = 1;
        while (run < 255 && i + run < area.size() && area[i + run] == byte) ++run;
        if (run >= 5 || (byte == 0xED && run >= 2)) {
            data.insert(data.end(), {0xED, 0xED, uint8_t(run), byte});
            i += run;
            continue;
        }
        data.push_back(byte);
        ++i;
        // After a lone ED the next byte must not start a run, or the two would read as ED ED.
        if (byte == 0xED && i < area.size()) data.push_back(area[i++]);
    }
    return data;
}

SnapshotRead refuse(std::string reason) {
    SnapshotRead read;
    read.refusal = std::move(reason);
    return read;
}

SnapshotRead refusemode(int mode) {
    std::string reason;
    appendf(reason, "Interrupt mode %d: the processor has modes 0, 1 and 2", mode);
    return refuse(reason);
}

SnapshotRead opensnapshot(std::string_view path, std::span<const uint8_t> file, const MachineState& current) {
    const std::string type = extension(path);
    if (type == "z80") return openz80(file, current);
    if (type == "sna") return opensna(file, current);
    if (lookslikesna(file)) return opensna(file, current);
    if (lookslikelaterz80(file)) return openz80(file, current);
    return refuse("Neither an SNA nor a Z80 snapshot");
}

namespace {

SnapshotResult load(const char* path) {
    const FileData file = readfile(path, largestsnapshot);
    if (file.status == FileData::unopenable) return {SnapshotStatus::unopenable, file.reason};
    if (!file.ok()) return {SnapshotStatus::refused, file.reason};
    const SnapshotRead read = opensnapshot(path, file.bytes, capturestate());
    if (!read.state) return {SnapshotStatus::refused, read.refusal};
    std::fputs(read.progress.c_str(), stdout);
    applystate(*read.state);
    if (read.registerlines) dumpregs();
    return {SnapshotStatus::done, {}};
}

SnapshotResult save(const char* path) {
    const std::string failure = writefile(path, writez80(capturestate()));
    if (!failure.empty()) return {SnapshotStatus::refused, failure};
    return {SnapshotStatus::done, {}};
}

// A snapshot takes a few copies of the machine's 128 KB of memory; when the host cannot give
// them, the file is refused and the machine goes on unchanged.
SnapshotResult unlessmemoryfails(SnapshotResult (*action)(const char*), const char* path) {
    try {
        return action(path);
    } catch (const std::bad_alloc&) {
        return {SnapshotStatus::refused, "Not enough memory"};
    }
}

} // namespace

SnapshotResult loadsnapshot(const char* path) { return unlessmemoryfails(load, path); }

SnapshotResult savez80(const char* path) { return unlessmemoryfails(save, path); }
