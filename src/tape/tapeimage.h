// Tape images as the deck plays them. A TAP, TZX or WAV file is read whole into a Tape: a list of
// blocks, each either a run of signal parts (pilot tones, pulses, data, samples, pauses) or an
// order to the deck (jump, loop, call, return, stop). The readers check everything before they
// give a Tape, so that playing one never reads outside it; the player hands out its signal as
// stretches of one level, in T-states of the 3.5 MHz clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One symbol of a data alphabet: how the level stands at its first pulse, then its pulses, the
// level flipping between them.
struct TapeSymbol {
    enum Start : uint8_t { flip, keep, low, high } start;
    std::vector<uint32_t> pulses; // T-states each
};

// One stretch of a block's signal.
struct TapePart {
    enum Kind : uint8_t {
        tone,    // `count` pulses of `length` T-states
        data,    // `count` symbols of `bits` bits each, read from bit `offset` of Tape::bytes on
        repeats, // `count` entries at byte `offset` of Tape::bytes: a symbol byte, then how often (word)
        runs,    // `count` pulses whose lengths are Tape::runs from `offset` on
        samples, // `count` samples of `length` T-states, one bit each (1 high) from bit `offset` on
        pause,   // an edge that ends the last pulse, then `length` T-states low in all
        level,   // the level set to `count` (0 low, 1 high), taking no time
    } kind;
    uint8_t bits = 0;      // data: bits per symbol, 0 to 8
    uint32_t length = 0;
    uint32_t count = 0;
    uint64_t offset = 0;
    uint32_t alphabet = 0; // data, repeats: first symbol of the alphabet in Tape::symbols
    uint32_t symbols = 0;  // data, repeats: symbols in the alphabet; others play nothing
};

struct TapeBlock {
    enum Kind : uint8_t {
        signal,    // plays its parts
        jump,      // goes on at block `target`
        loopstart, // the blocks up to the loop end play `target` times
        loopend,
        call,      // plays each block named in Tape::targets from `first` to `end` in turn, up to a return
        back,      // returns from a call
        stop,      // stops the tape
        stop48k,   // stops the tape in the 48K model
        skip,      // information, groups, glue, unknown IDs
    } kind;
    uint8_t id = 0;        // the TZX block ID (0x10 for a TAP block, 0 for a WAV recording)
    uint32_t first = 0;    // signal: its parts in Tape::parts; call: its targets in Tape::targets
    uint32_t end = 0;
    uint32_t target = 0;
};

struct Tape {
    std::vector<uint8_t> bytes;        // the file, which data, repeats and samples parts read
    std::vector<TapeBlock> blocks;
    std::vector<TapePart> parts;
    std::vector<TapeSymbol> symbols;   // every data alphabet, one after another
    std::vector<uint32_t> runs;        // pulse lengths of the runs parts
    std::vector<uint32_t> targets;     // blocks the call blocks name
};

// What reading a tape file gave: a tape, or why it was refused.
struct TapeRead {
    std::optional<Tape> tape;
    std::string refusal;
};

constexpr uint32_t tzxclock = 3500000;        // T-states a second: the timings of TAP and TZX files
constexpr size_t largesttapefile = 64u << 20; // TAP and TZX files: far beyond any real tape
constexpr size_t largestwavfile = 1u << 30;   // WAV files: an hour and more of 16-bit stereo

TapeRead readtap(std::vector<uint8_t> file);
TapeRead readtzx(std::vector<uint8_t> file);
TapeRead readwav(std::vector<uint8_t> file);
// By the name's extension, in any letter case: ".tap", ".tzx" or ".wav"; others are refused.
TapeRead readtapefile(const std::string& name, std::vector<uint8_t> file);
bool istapename(const std::string& name); // the name ends in ".tap", ".tzx" or ".wav"
std::string lowercaseextension(const std::string& name); // after the last dot of the file name; "" when none
size_t largesttapefileof(const std::string& name); // the size beyond which a file of the name is refused

// ---- Writing: the blocks a machine saved, as the recorder decoded them ----

// A block saved through the MIC output.
struct SavedBlock {
    enum Kind : uint8_t {
        standard, // at the ROM's timings: a TAP block, TZX ID 0x10
        turbo,    // pilot, syncs and bits at the timings measured: TZX ID 0x11
        direct,   // the level sampled every directsample T-states: TZX ID 0x15
    } kind = standard;
    std::vector<uint8_t> bytes;  // standard, turbo: the bytes as saved, flag and checksum included;
                                 // direct: a bit a sample, the first in bit 7, 1 high
    uint32_t pilot = 0, firstsync = 0, secondsync = 0, zero = 0, one = 0; // turbo: pulses, T-states
    uint32_t pilots = 0;         // turbo: pulses of the pilot tone
    uint8_t lastbits = 8;        // turbo, direct: bits of the last byte used, 1 to 8
    uint32_t pause = 1000;       // milliseconds of silence after it, up to 65535

    bool operator==(const SavedBlock&) const = default;
};

constexpr uint32_t directsample = 79; // T-states a sample of a direct recording: 44.3 kHz
constexpr uint32_t largestpause = 65535; // a pause is a 16-bit field of both formats' blocks

std::vector<uint8_t> tzxsignature();   // the start of every TZX file written: version 1.20
void writetap(std::vector<uint8_t>& file, const SavedBlock& block); // a standard block, TAP's way
void writetzx(std::vector<uint8_t>& file, const SavedBlock& block); // any block, TZX's way
std::vector<SavedBlock> tapblocks(std::span<const uint8_t> file); // the blocks of a TAP file readtap took

// Where a tape stands: the block and the place in it, the level, and the loop and call under way.
struct TapePlace {
    uint32_t block = 0;     // the block playing; the tape's block count at its end
    uint32_t part = 0;      // the part playing, an index in Tape::parts
    bool inblock = false;   // the block's first part has been entered
    uint32_t item = 0;      // pulses, symbols, samples or entries of the part played
    uint32_t pulse = 0;     // pulses of the present symbol played
    uint32_t repeat = 0;    // repeats: plays of the present entry's symbol done
    int level = 0;          // 0 low, 1 high
    uint32_t loopblock = 0; // the first block of the loop under way
    uint32_t loopsleft = 0; // plays of it still to come, counting the present one; 0: no loop
    bool incall = false;    // a call is under way
    uint32_t callblock = 0; // the call block
    uint32_t callnext = 0;  // its next target, an index in Tape::targets
};

// What the player met on the way to the next stretch of the signal.
enum class TapeEvent { stretch, stop, end };

// Moves to the next stretch of the signal: on `stretch`, place.level holds for `length` T-states
// (never 0). A stop block gives `stop` (a stop-in-48K block only when `in48k`), the place then
// after it; the end of the tape, or a path of blocks that never gives a stretch, gives `end`.
TapeEvent nextstretch(const Tape& tape, TapePlace& place, bool in48k, uint64_t& length);
