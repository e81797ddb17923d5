// Any content as a TAP, TZX or WAV file (TZX and WAV by their signatures, TAP otherwise), read
// by the deck's readers, for the target that reads them alone and the one that plays them in the
// machine. A refused file gives no tape and a reason that names the format; an accepted tape has
// every block, part, alphabet, run and target inside it, so that the player never reads outside,
// and playing it gives stretches of a length above 0 at level 0 or 1 until a stop or the end.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "fuzzmachine.h"

namespace tapefuzz {

using fuzz::check;

constexpr int stretchesplayed = 20000;

inline TapeRead readany(std::vector<uint8_t> file) {
    if (file.size() >= 7 && std::memcmp(file.data(), "ZXTape!", 7) == 0) return readtzx(std::move(file));
    if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return readwav(std::move(file));
    return readtap(std::move(file));
}

inline void checkpart(const Tape& tape, const TapePart& part) {
    const uint64_t bits = uint64_t(tape.bytes.size()) * 8;
    switch (part.kind) {
    case TapePart::data:
        check(part.bits <= 8 && part.offset + uint64_t(part.count) * part.bits <= bits, "data lies in the file");
        break;
    case TapePart::repeats:
        check(part.offset + 3 * uint64_t(part.count) <= tape.bytes.size(), "pilot entries lie in the file");
        break;
    case TapePart::samples: check(part.offset + part.count <= bits, "samples lie in the file"); break;
    case TapePart::runs: check(part.offset + part.count <= tape.runs.size(), "runs lie in the tape"); break;
    default: break;
    }
    if (part.kind == TapePart::data || part.kind == TapePart::repeats)
        check(uint64_t(part.alphabet) + part.symbols <= tape.symbols.size(), "alphabets lie in the tape");
}

inline void checktape(const Tape& tape) {
    for (const TapeBlock& block : tape.blocks) {
        if (block.kind == TapeBlock::signal) {
            check(block.first <= block.end && block.end <= tape.parts.size(), "parts lie in the tape");
            for (uint32_t p = block.first; p < block.end; ++p) checkpart(tape, tape.parts[p]);
        }
        if (block.kind == TapeBlock::jump) check(block.target < tape.blocks.size(), "jumps land on a block");
        if (block.kind == TapeBlock::call) {
            check(block.first <= block.end && block.end <= tape.targets.size(), "calls lie in the tape");
            for (uint32_t t = block.first; t < block.end; ++t)
                check(tape.targets[t] < tape.blocks.size(), "calls land on a block");
        }
    }
}

inline void checkplaying(const Tape& tape, bool in48k) {
    TapePlace place;
    uint64_t length = 0;
    for (int i = 0; i < stretchesplayed; ++i) {
        const TapeEvent event = nextstretch(tape, place, in48k, length);
        check(place.level == 0 || place.level == 1, "the level is 0 or 1");
        check(place.block <= tape.blocks.size(), "the place stays in the tape");
        if (event == TapeEvent::end) return;
        if (event == TapeEvent::stretch) check(length > 0, "a stretch takes time");
    }
}

// The reader's own invariants: a refusal names the format, an accepted tape lies inside itself
// and plays. Gives the tape, if any.
inline std::optional<Tape> readandcheck(const uint8_t* data, size_t size) {
    TapeRead read = readany(std::vector<uint8_t>(data, data + size));
    if (!read.tape) {
        check(read.refusal.rfind("Not a ", 0) == 0, "a refusal names what the file is not");
        return std::nullopt;
    }
    check(read.refusal.empty(), "an accepted tape has no refusal");
    checktape(*read.tape);
    checkplaying(*read.tape, size & 1);
    return std::move(read.tape);
}

} // namespace tapefuzz
