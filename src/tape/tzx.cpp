// The TAP and TZX readers. A TAP file is a row of blocks, each a length word and that many bytes,
// saved as the ROM saves them. A TZX file (version 1, up to 1.20) is its signature and version,
// then blocks, each an ID byte and a body whose size the ID tells; every block becomes one
// TapeBlock, so that the relative jumps and calls of the format count blocks alike.
#include <algorithm>
#include <bit>
#include <cstring>
#include <zlib.h>

#include "tape/tapeimage.h"

namespace {

// The ROM's timings in T-states, which TAP files and TZX standard speed blocks use.
struct Timings {
    uint32_t pilot = 2168, firstsync = 667, secondsync = 735, zero = 855, one = 1710;
    uint32_t pilots = 3223; // pulses of the pilot tone of a data block; a header's is longer
};
constexpr uint32_t headerpilots = 8063;
constexpr uint32_t tappause = 1000; // milliseconds of silence after each TAP block

constexpr char signature[] = "ZXTape!\x1A";
constexpr size_t signaturesize = 8;

// The file as it is read: the tape being built, the place of the next byte, and the refusal.
struct Reading {
    Tape tape;
    uint64_t at = 0;
    std::string refusal;
    std::string block; // "block n (ID 0xNN) at offset m", for messages

    size_t size() const { return tape.bytes.size(); }
    uint8_t byte(uint64_t offset) const { return tape.bytes[offset]; }
    uint32_t number(uint64_t offset, int bytes) const {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = value << 8 | byte(offset + uint64_t(i));
        return value;
    }
    // True when `count` more bytes are there from `at` on; else the block is cut short.
    bool has(uint64_t count) {
        if (count <= size() - at) return true;
        refusal = block + " is cut short";
        return false;
    }
    uint32_t take(int bytes) {
        const uint32_t value = number(at, bytes);
        at += uint64_t(bytes);
        return value;
    }
    bool fail(const std::string& why) {
        refusal = block + " " + why;
        return false;
    }
};

std::string hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4 & 15] + digits[value & 15];
}

void addblock(Reading& r, TapeBlock::Kind kind, uint8_t id, uint32_t target = 0) {
    r.tape.blocks.push_back({kind, id, 0, 0, target});
}

uint32_t firstpart(const Reading& r) { return uint32_t(r.tape.parts.size()); }

void endsignal(Reading& r, uint8_t id, uint32_t first) {
    r.tape.blocks.push_back({TapeBlock::signal, id, first, firstpart(r), 0});
}

void addpart(Reading& r, TapePart part) { r.tape.parts.push_back(part); }

void addtone(Reading& r, uint32_t length, uint32_t count) {
    if (count > 0) addpart(r, {TapePart::tone, 0, length, count, 0, 0, 0});
}

void addpulses(Reading& r, std::initializer_list<uint32_t> lengths) {
    addpart(r, {TapePart::runs, 0, 0, uint32_t(lengths.size()), r.tape.runs.size(), 0, 0});
    r.tape.runs.insert(r.tape.runs.end(), lengths);
}

void addpause(Reading& r, uint32_t milliseconds) {
    if (milliseconds > 0) addpart(r, {TapePart::pause, 0, milliseconds * (tzxclock / 1000), 0, 0, 0, 0});
}

// Bytes as the ROM saves them: two pulses of the zero or the one length a bit, the most
// significant bit first, all bits of the bytes but the last, of which `lastbits`.
void addbytes(Reading& r, uint64_t offset, uint32_t count, uint32_t lastbits, const Timings& t) {
    if (count == 0) return;
    const auto alphabet = uint32_t(r.tape.symbols.size());
    r.tape.symbols.push_back({TapeSymbol::flip, {t.zero, t.zero}});
    r.tape.symbols.push_back({TapeSymbol::flip, {t.one, t.one}});
    if (lastbits == 0 || lastbits > 8) lastbits = 8;
    addpart(r, {TapePart::data, 1, 0, (count - 1) * 8 + lastbits, offset * 8, alphabet, 2});
}

// A block as the ROM saves it: pilot tone, two sync pulses, the bytes, the pause.
void addrombytes(Reading& r, uint8_t id, uint64_t offset, uint32_t count, const Timings& t,
                 uint32_t lastbits, uint32_t pause) {
    const uint32_t first = firstpart(r);
    addtone(r, t.pilot, t.pilots);
    addpulses(r, {t.firstsync, t.secondsync});
    addbytes(r, offset, count, lastbits, t);
    addpause(r, pause);
    endsignal(r, id, first);
}

// The pilot tone of a standard block is longer before a header (flag byte below 128).
Timings standardtimings(const Reading& r, uint64_t offset, uint32_t count) {
    Timings timings;
    if (count > 0 && r.byte(offset) < 128) timings.pilots = headerpilots;
    return timings;
}

// ---- TZX blocks; each starts with `at` after its ID ----

bool standardblock(Reading& r) {
    if (!r.has(4)) return false;
    const uint32_t pause = r.take(2), count = r.take(2);
    if (!r.has(count)) return false;
    addrombytes(r, 0x10, r.at, count, standardtimings(r, r.at, count), 8, pause);
    r.at += count;
    return true;
}

bool turboblock(Reading& r) {
    if (!r.has(18)) return false;
    Timings t;
    for (uint32_t* field : {&t.pilot, &t.firstsync, &t.secondsync, &t.zero, &t.one, &t.pilots})
        *field = r.take(2);
    const uint32_t lastbits = r.take(1), pause = r.take(2), count = r.take(3);
    if (!r.has(count)) return false;
    addrombytes(r, 0x11, r.at, count, t, lastbits, pause);
    r.at += count;
    return true;
}

bool toneblock(Reading& r) {
    if (!r.has(4)) return false;
    const uint32_t first = firstpart(r);
    const uint32_t length = r.take(2);
    addtone(r, length, r.take(2));
    endsignal(r, 0x12, first);
    return true;
}

bool pulsesblock(Reading& r) {
    if (!r.has(1)) return false;
    const uint32_t count = r.take(1);
    if (!r.has(2 * count)) return false;
    const uint32_t first = firstpart(r);
    addpart(r, {TapePart::runs, 0, 0, count, r.tape.runs.size(), 0, 0});
    for (uint32_t i = 0; i < count; ++i) r.tape.runs.push_back(r.take(2));
    endsignal(r, 0x13, first);
    return true;
}

bool pureblock(Reading& r) {
    if (!r.has(10)) return false;
    Timings t;
    t.zero = r.take(2);
    t.one = r.take(2);
    const uint32_t lastbits = r.take(1), pause = r.take(2), count = r.take(3);
    if (!r.has(count)) return false;
    const uint32_t first = firstpart(r);
    addbytes(r, r.at, count, lastbits, t);
    addpause(r, pause);
    endsignal(r, 0x14, first);
    r.at += count;
    return true;
}

bool directblock(Reading& r) {
    if (!r.has(8)) return false;
    const uint32_t length = r.take(2), pause = r.take(2), lastbits = r.take(1), count = r.take(3);
    if (!r.has(count)) return false;
    const uint32_t first = firstpart(r);
    if (count > 0) {
        const uint32_t used = lastbits == 0 || lastbits > 8 ? 8 : lastbits;
        addpart(r, {TapePart::samples, 0, length, (count - 1) * 8 + used, r.at * 8, 0, 0});
    }
    addpause(r, pause);
    endsignal(r, 0x15, first);
    r.at += count;
    return true;
}

// A block whose body size is the number of `bytes` bytes after its ID; `at` left at the body.
bool sizedbody(Reading& r, int bytes, uint64_t& end) {
    if (!r.has(uint64_t(bytes))) return false;
    const uint32_t size = r.take(bytes);
    if (!r.has(size)) return false;
    end = r.at + size;
    return true;
}

bool skipblock(Reading& r, uint8_t id, int bytes) {
    uint64_t end = 0;
    if (!sizedbody(r, bytes, end)) return false;
    r.at = end;
    addblock(r, TapeBlock::skip, id);
    return true;
}

bool fixedskip(Reading& r, uint8_t id, uint64_t size) {
    if (!r.has(size)) return false;
    r.at += size;
    addblock(r, TapeBlock::skip, id);
    return true;
}

// ---- CSW recordings (0x18): pulse lengths in samples, run-length coded, maybe deflated ----

constexpr uint64_t largestinflated = 256u << 20;

// The deflated stream inflated, up to a size no real recording needs; false if it is damaged.
bool inflate(std::span<const uint8_t> packed, std::vector<uint8_t>& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status == Z_OK && out.size() < largestinflated) {
        const size_t had = out.size();
        out.resize(had + (1 << 16));
        stream.next_out = out.data() + had;
        stream.avail_out = 1 << 16;
        status = ::inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

// Run-length coded pulses: a byte is a length in samples, a 0 byte puts a 32-bit length after it.
// Each pulse's T-states come from its end's exact time, so that rounding never builds up.
bool cswpulses(Reading& r, std::span<const uint8_t> coded, uint32_t rate) {
    uint64_t samples = 0, lastedge = 0;
    for (size_t at = 0; at < coded.size();) {
        uint32_t pulse = coded[at++];
        if (pulse == 0) {
            if (coded.size() - at < 4) return r.fail("has a CSW pulse cut short");
            pulse = coded[at] | uint32_t(coded[at + 1]) << 8 | uint32_t(coded[at + 2]) << 16 |
                    uint32_t(coded[at + 3]) << 24;
            at += 4;
        }
        samples += pulse;
        const uint64_t edge = samples * tzxclock / rate;
        r.tape.runs.push_back(uint32_t(std::min<uint64_t>(edge - lastedge, UINT32_MAX)));
        lastedge = edge;
    }
    return true;
}

bool cswblock(Reading& r) {
    uint64_t end = 0;
    if (!sizedbody(r, 4, end)) return false;
    if (end - r.at < 10) return r.fail("is cut short");
    const uint32_t pause = r.take(2), rate = r.take(3), compression = r.take(1);
    r.take(4); // the pulse count, which the data tells anyway
    if (rate == 0) return r.fail("has a sample rate of 0");
    const std::span<const uint8_t> body(r.tape.bytes.data() + r.at, size_t(end - r.at));
    std::vector<uint8_t> inflated;
    if (compression == 2 && !inflate(body, inflated)) return r.fail("has damaged compressed data");
    if (compression != 1 && compression != 2) return r.fail("has an unknown compression " + hex(compression));
    const uint32_t first = firstpart(r);
    const uint64_t firstrun = r.tape.runs.size();
    if (!cswpulses(r, compression == 2 ? std::span<const uint8_t>(inflated) : body, rate)) return false;
    addpart(r, {TapePart::runs, 0, 0, uint32_t(r.tape.runs.size() - firstrun), firstrun, 0, 0});
    addpause(r, pause);
    endsignal(r, 0x18, first);
    r.at = end;
    return true;
}

// ---- Generalized data (0x19): alphabets of symbols, a run-length coded pilot and packed data ----

// An alphabet of `count` symbols of `pulses` words each, after a byte of how the symbol starts.
uint32_t readalphabet(Reading& r, uint32_t count, uint32_t pulses) {
    const auto first = uint32_t(r.tape.symbols.size());
    for (uint32_t i = 0; i < count; ++i) {
        TapeSymbol symbol{TapeSymbol::Start(r.take(1) & 3), {}};
        for (uint32_t p = 0; p < pulses; ++p) {
            const uint32_t length = r.take(2);
            if (length == 0) { // a zero length ends the symbol early
                r.at += 2 * uint64_t(pulses - p - 1);
                break;
            }
            symbol.pulses.push_back(length);
        }
        r.tape.symbols.push_back(std::move(symbol));
    }
    return first;
}

bool fits(Reading& r, uint64_t end, uint64_t bytes) {
    return bytes <= end - r.at || r.fail("is cut short");
}

bool generalpilot(Reading& r, uint64_t end, uint32_t entries, uint32_t pulses, uint32_t symbols) {
    if (entries == 0) return true;
    if (!fits(r, end, uint64_t(symbols) * (1 + 2 * pulses) + 3 * uint64_t(entries))) return false;
    const uint32_t alphabet = readalphabet(r, symbols, pulses);
    addpart(r, {TapePart::repeats, 0, 0, entries, r.at, alphabet, symbols});
    r.at += 3 * uint64_t(entries);
    return true;
}

bool generaldata(Reading& r, uint64_t end, uint32_t count, uint32_t pulses, uint32_t symbols) {
    if (count == 0) return true;
    const auto bits = uint8_t(std::bit_width(symbols - 1)); // enough for every symbol
    const uint64_t databytes = (uint64_t(bits) * count + 7) / 8;
    if (!fits(r, end, uint64_t(symbols) * (1 + 2 * pulses) + databytes)) return false;
    const uint32_t alphabet = readalphabet(r, symbols, pulses);
    addpart(r, {TapePart::data, bits, 0, count, r.at * 8, alphabet, symbols});
    r.at += databytes;
    return true;
}

bool generalblock(Reading& r) {
    uint64_t end = 0;
    if (!sizedbody(r, 4, end)) return false;
    if (!fits(r, end, 14)) return false;
    const uint32_t pause = r.take(2), pilots = r.take(4), pilotpulses = r.take(1);
    const uint32_t pilotsymbols = r.take(1), datas = r.take(4), datapulses = r.take(1);
    const uint32_t datasymbols = r.take(1);
    const uint32_t first = firstpart(r);
    if (!generalpilot(r, end, pilots, pilotpulses, pilotsymbols ? pilotsymbols : 256)) return false;
    if (!generaldata(r, end, datas, datapulses, datasymbols ? datasymbols : 256)) return false;
    addpause(r, pause);
    endsignal(r, 0x19, first);
    r.at = end;
    return true;
}

// ---- Control blocks ----

// A jump's target is kept relative until every block is known; one before the first block
// becomes a number no tape reaches.
uint32_t relative(const Reading& r, uint32_t word) {
    const int64_t target = int64_t(r.tape.blocks.size()) + int16_t(uint16_t(word));
    return target < 0 || target > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(target);
}

bool pauseblock(Reading& r) {
    if (!r.has(2)) return false;
    const uint32_t pause = r.take(2);
    if (pause == 0) {
        addblock(r, TapeBlock::stop, 0x20);
        return true;
    }
    const uint32_t first = firstpart(r);
    addpause(r, pause);
    endsignal(r, 0x20, first);
    return true;
}

bool jumpblock(Reading& r) {
    if (!r.has(2)) return false;
    addblock(r, TapeBlock::jump, 0x23, relative(r, r.take(2)));
    return true;
}

bool loopblock(Reading& r) {
    if (!r.has(2)) return false;
    addblock(r, TapeBlock::loopstart, 0x24, r.take(2));
    return true;
}

bool callblock(Reading& r) {
    if (!r.has(2)) return false;
    const uint32_t count = r.take(2);
    if (!r.has(2 * uint64_t(count))) return false;
    const auto first = uint32_t(r.tape.targets.size());
    for (uint32_t i = 0; i < count; ++i) r.tape.targets.push_back(relative(r, r.take(2)));
    r.tape.blocks.push_back({TapeBlock::call, 0x26, first, uint32_t(r.tape.targets.size()), 0});
    return true;
}

// The deck takes the first of the choices offered, as a jump; with none it goes on.
bool selectblock(Reading& r) {
    uint64_t end = 0;
    if (!sizedbody(r, 2, end)) return false;
    if (end - r.at >= 3 && r.byte(r.at) > 0)
        addblock(r, TapeBlock::jump, 0x28, relative(r, r.number(r.at + 1, 2)));
    else
        addblock(r, TapeBlock::skip, 0x28);
    r.at = end;
    return true;
}

bool stop48kblock(Reading& r) {
    uint64_t end = 0;
    if (!sizedbody(r, 4, end)) return false;
    r.at = end;
    addblock(r, TapeBlock::stop48k, 0x2A);
    return true;
}

bool levelblock(Reading& r) {
    uint64_t end = 0;
    if (!sizedbody(r, 4, end)) return false;
    if (end == r.at) return r.fail("is cut short");
    const uint32_t first = firstpart(r);
    addpart(r, {TapePart::level, 0, 0, uint32_t(r.byte(r.at) != 0), 0, 0, 0});
    endsignal(r, 0x2B, first);
    r.at = end;
    return true;
}

bool textblock(Reading& r, uint8_t id) {
    if (!r.has(2)) return false;
    r.at += 1; // the seconds the text is to show
    return skipblock(r, id, 1);
}

bool hardwareblock(Reading& r) {
    if (!r.has(1)) return false;
    return fixedskip(r, 0x33, 3 * uint64_t(r.take(1)));
}

bool customblock(Reading& r) {
    if (!r.has(16)) return false;
    r.at += 16; // the identification string
    return skipblock(r, 0x35, 4);
}

bool tzxblock(Reading& r, uint8_t id) {
    switch (id) {
    case 0x10: return standardblock(r);
    case 0x11: return turboblock(r);
    case 0x12: return toneblock(r);
    case 0x13: return pulsesblock(r);
    case 0x14: return pureblock(r);
    case 0x15: return directblock(r);
    case 0x18: return cswblock(r);
    case 0x19: return generalblock(r);
    case 0x20: return pauseblock(r);
    case 0x21: return skipblock(r, id, 1);
    case 0x22: return fixedskip(r, id, 0);
    case 0x23: return jumpblock(r);
    case 0x24: return loopblock(r);
    case 0x25: addblock(r, TapeBlock::loopend, id); return true;
    case 0x26: return callblock(r);
    case 0x27: addblock(r, TapeBlock::back, id); return true;
    case 0x28: return selectblock(r);
    case 0x2A: return stop48kblock(r);
    case 0x2B: return levelblock(r);
    case 0x30: return skipblock(r, id, 1);
    case 0x31: return textblock(r, id);
    case 0x32: return skipblock(r, id, 2);
    case 0x33: return hardwareblock(r);
    case 0x34: return fixedskip(r, id, 8);
    case 0x35: return customblock(r);
    case 0x5A: return fixedskip(r, id, 9);
    default: return skipblock(r, id, 4); // later blocks all tell their size this way
    }
}

// Every jump, call and select lands on a block of the tape, and loops neither nest nor stay open.
bool checkflow(Reading& r) {
    const auto count = uint32_t(r.tape.blocks.size());
    bool inloop = false;
    for (uint32_t i = 0; i < count; ++i) {
        const TapeBlock& block = r.tape.blocks[i];
        r.block = "block " + std::to_string(i + 1) + " (ID " + hex(block.id) + ")";
        const bool jumpsout = block.kind == TapeBlock::jump && block.target >= count;
        const bool callsout = block.kind == TapeBlock::call &&
                              std::any_of(r.tape.targets.begin() + block.first, r.tape.targets.begin() + block.end,
                                          [&](uint32_t target) { return target >= count; });
        if (jumpsout || callsout) return r.fail("leads outside the tape");
        if (block.kind == TapeBlock::loopstart && inloop) return r.fail("starts a loop inside a loop");
        if (block.kind == TapeBlock::loopend && !inloop) return r.fail("ends a loop that did not start");
        if (block.kind == TapeBlock::loopstart) inloop = true;
        if (block.kind == TapeBlock::loopend) inloop = false;
    }
    if (inloop) return r.fail("starts a loop that never ends");
    return true;
}

TapeRead refused(const std::string& kind, const std::string& why) {
    return {std::nullopt, "Not a " + kind + " file: " + why};
}

} // namespace

TapeRead readtzx(std::vector<uint8_t> file) {
    Reading r;
    r.tape.bytes = std::move(file);
    if (r.size() < signaturesize + 2 || std::memcmp(r.tape.bytes.data(), signature, signaturesize) != 0)
        return refused("TZX", "no \"ZXTape!\" signature");
    if (r.byte(signaturesize) != 1)
        return refused("TZX", "version " + std::to_string(r.byte(signaturesize)) + " is not 1.x");
    r.at = signaturesize + 2;
    while (r.at < r.size()) {
        const uint8_t id = r.byte(r.at);
        r.block = "block " + std::to_string(r.tape.blocks.size() + 1) + " (ID " + hex(id) + ") at offset " +
                  std::to_string(r.at);
        ++r.at;
        if (!tzxblock(r, id)) return refused("TZX", r.refusal);
    }
    if (!checkflow(r)) return refused("TZX", r.refusal);
    return {std::move(r.tape), {}};
}

TapeRead readtap(std::vector<uint8_t> file) {
    Reading r;
    r.tape.bytes = std::move(file);
    if (r.size() == 0) return refused("TAP", "it is empty");
    while (r.at < r.size()) {
        r.block = "block " + std::to_string(r.tape.blocks.size() + 1) + " at offset " + std::to_string(r.at);
        if (!r.has(2)) return refused("TAP", r.refusal);
        const uint32_t count = r.take(2);
        if (count == 0) return refused("TAP", r.block + " is empty");
        if (!r.has(count)) return refused("TAP", r.refusal);
        addrombytes(r, 0x10, r.at, count, standardtimings(r, r.at, count), 8, tappause);
        r.at += count;
    }
    return {std::move(r.tape), {}};
}

std::string lowercaseextension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension;
}

bool istapename(const std::string& name) {
    const std::string extension = lowercaseextension(name);
    return extension == "tap" || extension == "tzx" || extension == "wav";
}

size_t largesttapefileof(const std::string& name) {
    return lowercaseextension(name) == "wav" ? largestwavfile : largesttapefile;
}

TapeRead readtapefile(const std::string& name, std::vector<uint8_t> file) {
    const std::string extension = lowercaseextension(name);
    if (extension == "tap") return readtap(std::move(file));
    if (extension == "tzx") return readtzx(std::move(file));
    if (extension == "wav") return readwav(std::move(file));
    return {std::nullopt, "Not a tape file: its name does not end in .tap, .tzx or .wav"};
}
