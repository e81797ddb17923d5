// Tape images: TZX files the tests build, one for each kind of block, TAP files and WAV
// recordings, decoded to the stretches of one level the deck plays and compared with the lengths
// the formats give; and the files that are refused whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tape/tapeimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Building files ----

Bytes cat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Low byte first: le(300, 2) gives 0x2C, 0x01. Bits above the width asked for are dropped without
// a word, so the caller picks a width that holds the value.
Bytes le(uint32_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}
Bytes w(uint32_t value) { return le(value, 2); }
Bytes w3(uint32_t value) { return le(value, 3); }
Bytes dw(uint32_t value) { return le(value, 4); }

// The signature and version take ten bytes, so the first block stands at offset 10, which the
// offsets in refusal messages count from.
Bytes tzx(std::initializer_list<Bytes> blocks) {
    Bytes out = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}

// The body carries whatever length field the block kind has; nothing is worked out here, so a test
// can write a length that does not fit the data.
Bytes block(uint8_t id, std::initializer_list<Bytes> body) { return cat({{id}, cat(body)}); }
Bytes tone(uint32_t length, uint32_t count) { return block(0x12, {w(length), w(count)}); }
Bytes pulses(std::initializer_list<uint32_t> lengths) {
    // The count is a single byte, so a sequence holds at most 255 pulses.
    Bytes out = {0x13, uint8_t(lengths.size())};
    for (const uint32_t length : lengths) out = cat({out, w(length)});
    return out;
}
Bytes pausems(uint32_t ms) { return block(0x20, {w(ms)}); }
// The offset is signed and counts blocks from the jump itself: 2 passes over one block, 0 leads to
// the jump again, and -1 is stored as 0xFF, 0xFF.
Bytes jump(int offset) { return block(0x23, {w(uint32_t(uint16_t(int16_t(offset))))}); }

// ---- The signal expected ----

struct Stretch {
    int level;
    uint64_t length;
    bool operator==(const Stretch&) const = default;
};

// GoogleTest finds this by its name and signature, so a failed comparison shows "high 3500"
// instead of raw bytes.
void PrintTo(const Stretch& s, std::ostream* out) { *out << (s.level ? "high " : "low ") << s.length; }

// The signal as the formats describe it, built stretch by stretch from the low level.
class Signal {
public:
    // The level flips before the pulse is held, so the first pulse of a new Signal is high:
    // pulse(100).pulse(200) gives high 100, low 200.
    Signal& pulse(uint64_t length, int count = 1) {
        for (int i = 0; i < count; ++i) hold(level ^ 1, length);
        return *this;
    }
    // Adds no stretch: it changes just the level from which the next pulse flips.
    Signal& set(int newlevel) {
        level = newlevel;
        return *this;
    }
    // Each call adds a stretch of its own, even at the level already held. Neighbours of one level
    // stay apart, and the comparison with the player's stretches depends on that.
    Signal& hold(int newlevel, uint64_t length) {
        level = newlevel;
        stretches.push_back({level, length});
        return *this;
    }
    // Bits as pairs of equal pulses, the most significant first.
    Signal& bits(const Bytes& bytes, uint64_t zero, uint64_t one, int lastbits = 8) {
        // The last byte gives its top lastbits bits: with 5, the loop runs from bit 7 down to bit
        // 3. Two pulses a bit bring the level back to where it was before the data.
        for (size_t i = 0; i < bytes.size(); ++i)
            for (int bit = 7; bit >= (i + 1 == bytes.size() ? 8 - lastbits : 0); --bit)
                pulse(bytes[i] >> bit & 1 ? one : zero, 2);
        return *this;
    }
    // The edge that ends the last pulse, then low: a millisecond high first if the edge rose.
    Signal& pause(uint64_t ms) {
        // A millisecond is 3500 T-states. From low, pause(5) gives high 3500 and low 14000; from
        // high, it gives low 17500. Either way the level ends low. From low, ms must be at least
        // 2, as 1 would leave a low stretch of no length and 0 would wrap around.
        if (level == 0) return hold(1, 3500).hold(0, ms * 3500 - 3500);
        return hold(0, ms * 3500);
    }
    Signal& rom(const Bytes& bytes, uint64_t ms) {
        // The first byte picks the pilot, so bytes must not be empty: below 128 the long one,
        // otherwise the short one. Both counts are odd, so from low the pilot ends high, the two
        // sync pulses bring the level back to high, and the pause is then one low stretch.
        pulse(2168, bytes[0] < 128 ? 8063 : 3223).pulse(667).pulse(735).bits(bytes, 855, 1710);
        return pause(ms);
    }
    std::vector<Stretch> stretches;
    int level = 0;
};

// Everything the player gives until a stop or the end, and which of the two it met.
struct Played {
    std::vector<Stretch> stretches;
    TapeEvent last;
};

// Without from, playing begins at the start of the tape. With it, playing goes on from that place
// and the new place is written back, so calls in a row continue past a stop.
Played play(const Tape& tape, bool in48k = false, TapePlace* from = nullptr) {
    TapePlace place = from ? *from : TapePlace{};
    Played played;
    uint64_t length = 0;
    // nextstretch moves the place on and sets its level, so place.level read afterwards belongs to
    // the length just given.
    while ((played.last = nextstretch(tape, place, in48k, length)) == TapeEvent::stretch) {
        played.stretches.push_back({place.level, length});
        EXPECT_GT(length, 0u);
        // Bounds a tape that would play on without end. Leaving here keeps last at
        // TapeEvent::stretch, so a test that expects a stop or the end fails instead of hanging.
        if (played.stretches.size() > 1000000) break;
    }
    if (from) *from = place;
    return played;
}

// A refusal fails the test with the reader's own message, and an empty tape lets the caller run on
// without reading an optional that holds nothing.
Tape accepted(const TapeRead& read) {
    EXPECT_TRUE(read.tape.has_value()) << read.refusal;
    return read.tape ? *read.tape : Tape{};
}

// ---- TZX blocks ----

Bytes deflated(const Bytes& data) {
    // compressBound gives room for the worst case; compress then sets size to the bytes really
    // written, and the resize cuts the buffer to them.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

// A CSW recording at 1750000 samples a second, two T-states a sample: pulses of 10, 20 and 300
// samples, the last in the long form.
const Bytes cswpulses = {10, 20, 0, 0x2C, 0x01, 0x00, 0x00};
// The body is a pause of 0, the sample rate, the compression (1 run-length, 2 deflated), the pulse
// count and the data. The count is fixed at 3 to suit cswpulses, where 0x00 announces a four-byte
// length: 0x0000012C is 300 samples, or 600 T-states.
Bytes cswblock(uint8_t compression, const Bytes& data) {
    const Bytes body = cat({w(0), w3(1750000), {compression}, dw(3), data});
    return block(0x18, {dw(uint32_t(body.size())), body});
}

// Generalized data: a pilot of symbol 0 (one pulse of 600) three times and symbol 1 (300, 300)
// once; then four 2-bit data symbols 0 to 3 that flip, keep, force low and force high.
Bytes generalblock() {
    // Each symbol is a start byte and two pulse lengths, as the body below allows two pulses a
    // pilot symbol. A length of 0 ends symbol 0 after its single pulse of 600.
    const Bytes pilotalphabet = cat({{0}, w(600), w(0), {0}, w(300), w(300)});
    // Runs of a symbol number and a repeat count: symbol 0 three times, then symbol 1 once.
    const Bytes pilot = cat({{0}, w(3), {1}, w(1)});
    // One pulse a symbol here; the start byte says how it begins: 0 flips the level, 1 keeps it, 2
    // forces low and 3 forces high.
    const Bytes dataalphabet = cat({{0}, w(100), {1}, w(200), {2}, w(300), {3}, w(400)});
    // Pause 0; two pilot runs, two pulses a symbol, two symbols; four data symbols, one pulse
    // each, an alphabet of four. Four symbols need two bits each, so 0x1B, binary 00 01 10 11,
    // plays symbols 0, 1, 2 and 3 in order.
    const Bytes body = cat({w(0), dw(2), {2}, {2}, dw(4), {1}, {4}, pilotalphabet, pilot, dataalphabet, {0x1B}});
    return block(0x19, {dw(uint32_t(body.size())), body});
}

struct BlockCase {
    const char* name;
    Bytes file;
    std::vector<Stretch> expected;
};

std::vector<BlockCase> blockcases() {
    // The first byte, 0x00 here and 0xFF in data, decides the pilot length that Signal::rom
    // expects; the other bytes matter just as bits.
    const Bytes header = {0x00, 0x03, 'n', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 0x02, 0x00, 0x00, 0x80};
    const Bytes data = {0xFF, 0x5A, 0xA5};
    // These blocks state their length in different ways: a byte, a word, a double word, a count of
    // three-byte entries, or a fixed size. A wrong step over one of them would make the tone that
    // follows be read from the wrong byte.
    const Bytes infos = cat({block(0x21, {{3}, {'a', 'b', 'c'}}), {0x22}, block(0x30, {{2}, {'h', 'i'}}),
                             block(0x31, {{5}, {1}, {'x'}}), block(0x32, {w(3), {1, 1, 'y'}}),
                             block(0x33, {{1}, {0, 1, 2}}), block(0x35, {Bytes(16, 'i'), dw(2), {7, 7}}),
                             block(0x5A, {Bytes(9, 0)}), block(0x40, {dw(3), {1, 2, 3}})});
    std::vector<BlockCase> cases;
    cases.push_back({"0x10 standard speed: header, then data",
                     tzx({block(0x10, {w(1000), w(uint32_t(header.size())), header}),
                          block(0x10, {w(2000), w(uint32_t(data.size())), data})}),
                     Signal().rom(header, 1000).rom(data, 2000).stretches});
    // Of 0xF8 just the top five bits play, all ones. The pause of 0 adds no stretch, so the signal
    // ends with the last data pulse.
    cases.push_back({"0x11 turbo speed: odd timings, five bits of the last byte, no pause",
                     tzx({block(0x11, {w(1000), w(300), w(400), w(500), w(1100), w(5), {5}, w(0), w3(2),
                                       {0x81, 0xF8}})}),
                     Signal().pulse(1000, 5).pulse(300).pulse(400).bits({0x81, 0xF8}, 500, 1100, 5).stretches});
    // Six pulses come before the data, so it starts and ends low, and the 2 ms pause is 3500 high
    // and then 3500 low.
    cases.push_back({"0x12, 0x13, 0x14: tone, pulse sequence and pure data of a custom loader",
                     tzx({tone(700, 3), pulses({100, 200, 300}), block(0x14, {w(250), w(500), {8}, w(2), w3(1), {0xA0}})}),
                     Signal().pulse(700, 3).pulse(100).pulse(200).pulse(300).bits({0xA0}, 250, 500).pause(2).stretches});
    // 0x0F and the top five bits of 0xC8 read 0000 1111 1100 1: four samples low, six high across
    // the byte border, two low and one high, at 79 T-states each.
    cases.push_back({"0x15 direct recording: samples of one level joined, five of the last byte",
                     tzx({block(0x15, {w(79), w(0), {5}, w3(2), {0x0F, 0xC8}})}),
                     Signal().hold(0, 4 * 79).hold(1, 6 * 79).hold(0, 2 * 79).hold(1, 79).stretches});
    cases.push_back({"0x18 CSW, run-length coded", tzx({cswblock(1, cswpulses)}),
                     Signal().pulse(20).pulse(40).pulse(600).stretches});
    cases.push_back({"0x18 CSW, deflated", tzx({cswblock(2, deflated(cswpulses))}),
                     Signal().pulse(20).pulse(40).pulse(600).stretches});
    // Five pilot pulses end high, so the flipping symbol is low for 100. The keeping and force-low
    // symbols stay low as stretches of their own, 200 and 300, before the high 400.
    cases.push_back({"0x19 generalized data: pilot and data alphabets with every start",
                     tzx({generalblock()}),
                     Signal().pulse(600, 3).pulse(300, 2).pulse(100).hold(0, 200).hold(0, 300).hold(1, 400).stretches});
    // The single pulse leaves the level high, so 5 ms are low throughout. The next two pulses
    // leave it low, so 3 ms begin with a high millisecond.
    cases.push_back({"0x20 pause after a pulse left high, and after one left low",
                     tzx({tone(100, 1), pausems(5), tone(100, 2), pausems(3)}),
                     Signal().pulse(100).pause(5).pulse(100, 2).pause(3).stretches});
    cases.push_back({"0x2B signal level: the next pulse flips from the level set",
                     tzx({block(0x2B, {dw(1), {1}}), tone(100, 2)}),
                     Signal().set(1).pulse(100, 2).stretches});
    cases.push_back({"0x24, 0x25 loop: the blocks between play three times",
                     tzx({tone(100, 1), block(0x24, {w(3)}), tone(200, 1), pulses({300}), {0x25}, tone(400, 1)}),
                     Signal().pulse(100).pulse(200).pulse(300).pulse(200).pulse(300).pulse(200).pulse(300).pulse(400).stretches});
    // Offsets count from the block that holds them: the jump in block 1 leads to block 3, and the
    // first choice of the select in block 4 leads to block 6, so the tones of 999 and 998 are not
    // heard.
    cases.push_back({"0x23 jump forward past a block, and 0x28 select taking its first choice",
                     tzx({jump(2), tone(999, 1), tone(100, 1), block(0x28, {w(9), {2}, w(2), {1}, {'a'}, w(1), {1}, {'b'}}),
                          tone(998, 1), tone(200, 1)}),
                     Signal().pulse(100).pulse(200).stretches});
    // The call in block 1 plays block 3 (222) and block 5 (333), each up to a return. Playing then
    // goes on at block 2, and the returns met outside a call are passed over: 111, 222, 333.
    cases.push_back({"0x26, 0x27 call sequence: each target up to its return, then on after the call",
                     tzx({block(0x26, {w(2), w(2), w(4)}), tone(111, 1), tone(222, 1), {0x27}, tone(333, 1), {0x27}}),
                     Signal().pulse(222).pulse(333).pulse(111).pulse(222).pulse(333).stretches});
    cases.push_back({"information, groups, glue and an unknown ID are passed over",
                     tzx({tone(100, 1), infos, tone(200, 1)}), Signal().pulse(100).pulse(200).stretches});
    return cases;
}

TEST(TapeImage, EveryTzxBlockPlaysTheStretchesItDescribes) {
    for (const BlockCase& c : blockcases()) {
        const Tape tape = accepted(readtzx(c.file));
        const Played played = play(tape);
        EXPECT_EQ(played.last, TapeEvent::end) << c.name;
        // The sizes must agree before the loop indexes both lists. Comparing one stretch at a time
        // names the first that differs, where printing lists of thousands would hide it.
        ASSERT_EQ(played.stretches.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            ASSERT_EQ(played.stretches[i], c.expected[i]) << c.name << ", stretch " << i;
    }
}

// A stop block stops the tape with its place after it, where playing goes on; "stop in 48K"
// stops it only in the 48K model, and a pause of 0 is a stop.
TEST(TapeImage, StopBlocksStopTheTapeWhereTheySay) {
    // The level carries over a stop: the pulses are high 100, low 200 and high 300, however many
    // calls to play they are spread over.
    const Tape tape = accepted(readtzx(tzx({tone(100, 1), block(0x2A, {dw(0)}), tone(200, 1), pausems(0), tone(300, 1)})));
    TapePlace place;
    Played first = play(tape, true, &place);
    EXPECT_EQ(first.last, TapeEvent::stop);
    EXPECT_EQ(first.stretches, Signal().pulse(100).stretches);
    Played second = play(tape, true, &place);
    EXPECT_EQ(second.last, TapeEvent::stop);
    EXPECT_EQ(second.stretches, std::vector<Stretch>({{0, 200}}));
    Played third = play(tape, true, &place);
    EXPECT_EQ(third.last, TapeEvent::end);
    EXPECT_EQ(third.stretches, std::vector<Stretch>({{1, 300}}));

    // A fresh place stands at the start of the tape with the level low again.
    place = {};
    Played in128k = play(tape, false, &place);
    EXPECT_EQ(in128k.last, TapeEvent::stop) << "only the pause of 0 stops the 128K model";
    EXPECT_EQ(in128k.stretches, Signal().pulse(100).pulse(200).stretches);
}

// Jumps and loops that give no signal end the tape rather than hold the machine.
TEST(TapeImage, PathsThatNeverGiveSignalEndTheTape) {
    // A pulse and then a jump to itself; two jumps that lead to each other; and a loop of 60000
    // rounds over 60000 pulses of no length. The first file gives one stretch, which is why the
    // check below allows one.
    for (const Bytes& file : {tzx({tone(100, 1), jump(0)}), tzx({jump(1), jump(-1)}),
                              tzx({block(0x24, {w(60000)}), tone(0, 60000), {0x25}})}) {
        const Played played = play(accepted(readtzx(file)));
        EXPECT_EQ(played.last, TapeEvent::end);
        EXPECT_LE(played.stretches.size(), 1u);
    }
}

struct RefusalCase {
    const char* name;
    Bytes file;
    const char* says;
};

TEST(TapeImage, DamagedTzxFilesAreRefusedWhole) {
    // Five bytes long, so after the ten-byte header a block behind it is block 2 at offset 15, as
    // the messages count blocks from 1.
    const Bytes good = tone(100, 1);
    const RefusalCase cases[] = {
        {"no signature", cat({{'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1A, 1, 20}, good}), "signature"},
        {"version 2", cat({{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 2, 0}, good}), "version"},
        {"standard block cut short", tzx({good, block(0x10, {w(0), w(10), {1, 2, 3}})}), "block 2 (ID 0x10) at offset 15 is cut short"},
        {"turbo header cut short", tzx({block(0x11, {w(1000), w(300)})}), "cut short"},
        {"pulse sequence cut short", tzx({block(0x13, {{3}, w(100)})}), "cut short"},
        {"generalized data longer than its block", tzx({block(0x19, {dw(14), w(0), dw(0), {0}, {2}, dw(9), {1}, {2}})}), "cut short"},
        {"CSW at rate 0", tzx({block(0x18, {dw(10), w(0), w3(0), {1}, dw(0)})}), "rate of 0"},
        {"CSW deflated data damaged", tzx({cswblock(2, {1, 2, 3, 4})}), "damaged"},
        {"CSW long pulse cut short", tzx({cswblock(1, {5, 0, 1})}), "cut short"},
        {"unknown ID longer than the file", tzx({good, block(0x4B, {dw(100), {1}})}), "cut short"},
        {"signal level block without its byte", tzx({block(0x2B, {dw(0)})}), "cut short"},
        {"jump past the last block", tzx({good, jump(2)}), "block 2 (ID 0x23) leads outside the tape"},
        {"jump before the first block", tzx({jump(-1), good}), "leads outside"},
        {"call outside the tape", tzx({block(0x26, {w(2), w(1), w(5)}), good, {0x27}}), "leads outside"},
        {"select outside the tape", tzx({block(0x28, {w(4), {1}, w(9), {0}})}), "leads outside"},
        {"loop that never ends", tzx({block(0x24, {w(2)}), good}), "never ends"},
        {"loop end without a start", tzx({good, {0x25}}), "did not start"},
        {"loop inside a loop", tzx({block(0x24, {w(2)}), block(0x24, {w(2)}), {0x25}, {0x25}}), "inside a loop"},
    };
    // Each file must give no tape, the prefix that names the format and the words of its own
    // fault, so a file refused for another reason fails too.
    for (const RefusalCase& c : cases) {
        const TapeRead read = readtzx(c.file);
        EXPECT_FALSE(read.tape.has_value()) << c.name;
        EXPECT_NE(read.refusal.find("Not a TZX file: "), std::string::npos) << c.name << ": " << read.refusal;
        EXPECT_NE(read.refusal.find(c.says), std::string::npos) << c.name << ": " << read.refusal;
    }
}

// ---- TAP ----

Bytes tapblock(const Bytes& bytes) { return cat({w(uint32_t(bytes.size())), bytes}); }

TEST(TapeImage, TapBlocksPlayAsTheRomSavesThem) {
    const Bytes header = {0x00, 0x03, 't', 'e', 's', 't', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0x80, 0, 0x80, 0x11};
    const Bytes data = {0xFF, 0x3C, 0xC3};
    // A TAP file holds no pauses, so the second of silence expected after each block comes from
    // the reader.
    const Played played = play(accepted(readtap(cat({tapblock(header), tapblock(data)}))));
    EXPECT_EQ(played.last, TapeEvent::end);
    EXPECT_EQ(played.stretches, Signal().rom(header, 1000).rom(data, 1000).stretches);
}

TEST(TapeImage, DamagedTapFilesAreRefusedWhole) {
    // In the third case the good block takes two length bytes and two data bytes, so the next
    // starts at offset 4, with one byte of its length left.
    const RefusalCase cases[] = {
        {"empty file", {}, "empty"},
        {"block running past the end", {0x05, 0x00, 0xFF, 0x01, 0x02}, "block 1 at offset 0 is cut short"},
        {"length cut off after a good block", {0x02, 0x00, 0xFF, 0xFF, 0x07}, "block 2 at offset 4 is cut short"},
        {"block of no bytes", {0x00, 0x00}, "is empty"},
    };
    for (const RefusalCase& c : cases) {
        const TapeRead read = readtap(c.file);
        EXPECT_FALSE(read.tape.has_value()) << c.name;
        EXPECT_NE(read.refusal.find("Not a TAP file: "), std::string::npos) << c.name << ": " << read.refusal;
        EXPECT_NE(read.refusal.find(c.says), std::string::npos) << c.name << ": " << read.refusal;
    }
}

// ---- WAV ----

Bytes wav(uint32_t rate, uint32_t channels, uint32_t bits, const Bytes& samples, const Bytes& extra = {}) {
    const uint32_t blocksize = channels * bits / 8;
    // Format 1 is plain PCM; the byte rate and block size follow from the other fields.
    const Bytes format = cat({w(1), w(channels), dw(rate), dw(rate * blocksize), w(blocksize), w(bits)});
    // The RIFF size leaves out its own eight bytes: 36 is 4 for "WAVE", 24 for the "fmt " chunk
    // and 8 for the "data" header. Anything in extra must be whole chunks, padding included, as it
    // stands before "fmt ".
    return cat({{'R', 'I', 'F', 'F'}, dw(uint32_t(36 + extra.size() + samples.size())), {'W', 'A', 'V', 'E'},
                extra, {'f', 'm', 't', ' '}, dw(16), format, {'d', 'a', 't', 'a'}, dw(uint32_t(samples.size())), samples});
}

// Samples: 3 negative, 2 positive, 4 negative; the level is high where the sum is negative.
TEST(TapeImage, WavRecordingsOfEveryLayoutGiveTheirLevelsAtTheirPace) {
    const std::vector<int> pattern = {-1, -1, -1, 1, 1, -1, -1, -1, -1};
    Bytes mono8, stereo16;
    for (const int sign : pattern) {
        // Samples of 8 bits are unsigned around 0x80, so 0x30 counts as negative and 0xD0 as
        // positive.
        mono8.push_back(sign < 0 ? 0x30 : 0xD0);
        // One channel silent, the other carries the signal: the sum keeps its sign.
        stereo16 = cat({stereo16, w(0), w(uint16_t(sign < 0 ? -12000 : 12000))});
    }
    // A chunk before "fmt " (of odd size, padded) is passed over.
    const Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    struct Case {
        const char* name;
        Bytes file;
        uint64_t samplet; // T-states a sample: 3500000 / rate
    } cases[] = {
        {"8-bit mono at 35000 Hz", wav(35000, 1, 8, mono8), 100},
        {"16-bit stereo at 7000 Hz, after another chunk", wav(7000, 2, 16, stereo16, list), 500},
    };
    for (const Case& c : cases) {
        const Played played = play(accepted(readwav(c.file)));
        EXPECT_EQ(played.last, TapeEvent::end) << c.name;
        // Equal samples join into one stretch, and the recording starts high at once: at 100
        // T-states a sample this is high 300, low 200, high 400.
        const std::vector<Stretch> expected = {{1, 3 * c.samplet}, {0, 2 * c.samplet}, {1, 4 * c.samplet}};
        EXPECT_EQ(played.stretches, expected) << c.name;
    }
}

TEST(TapeImage, DamagedWavFilesAreRefusedWhole) {
    Bytes cut = wav(44100, 1, 16, Bytes(100, 0));
    // The size fields still promise 100 bytes of samples, but 90 are left.
    cut.resize(cut.size() - 10);
    // Without samples the file ends in the eight-byte header of its "data" chunk; the case below
    // drops those bytes and leaves "fmt " alone.
    Bytes databeforeformat = wav(44100, 1, 16, {});
    const RefusalCase cases[] = {
        {"not RIFF", Bytes(64, 'x'), "no RIFF WAVE header"},
        {"data cut short", cut, "cut short"},
        {"24-bit samples", wav(44100, 1, 24, Bytes(6, 0)), "24 bits"},
        {"three channels", wav(44100, 3, 8, Bytes(6, 0)), "3 channels"},
        {"rate 0", wav(0, 1, 8, Bytes(6, 0)), "rate is 0"},
        {"no data chunk", Bytes(databeforeformat.begin(), databeforeformat.end() - 8), "no \"data\" chunk"},
        {"data before fmt", cat({{'R', 'I', 'F', 'F'}, dw(12), {'W', 'A', 'V', 'E', 'd', 'a', 't', 'a'}, dw(0)}), "before"},
    };
    for (const RefusalCase& c : cases) {
        const TapeRead read = readwav(c.file);
        EXPECT_FALSE(read.tape.has_value()) << c.name;
        EXPECT_NE(read.refusal.find("Not a WAV file: "), std::string::npos) << c.name << ": " << read.refusal;
        EXPECT_NE(read.refusal.find(c.says), std::string::npos) << c.name << ": " << read.refusal;
    }
}

TEST(TapeImage, TheNameChoosesTheReaderInAnyLetterCase) {
    // Good as a TAP file and not as a TZX file, so the outcome shows which reader the name chose.
    const Bytes tap = tapblock({0xFF, 1, 2});
    EXPECT_TRUE(readtapefile("GAME.TAP", tap).tape.has_value());
    // The ending of the file name counts, not the one in the folder's name.
    EXPECT_TRUE(readtapefile("dir.tzx/game.Tap", tap).tape.has_value());
    // The contents do not overrule the name: a TAP file called .tzx is refused by the TZX reader.
    EXPECT_NE(readtapefile("game.tzx", tap).refusal.find("Not a TZX file"), std::string::npos);
    // The last ending decides, and below, a bare "tap" without a dot is no ending at all.
    EXPECT_NE(readtapefile("game.tap.txt", tap).refusal.find("Not a tape file"), std::string::npos);
    EXPECT_NE(readtapefile("tap", tap).refusal.find("Not a tape file"), std::string::npos);
    EXPECT_TRUE(istapename("x.WaV"));
    EXPECT_FALSE(istapename("x.sna"));
}

} // namespace
