// The player: walks a Tape's blocks and parts and hands out its signal one stretch of one level at
// a time. Pulses flip the level at their start, so the edge a loader times is where a pulse
// begins; a pause adds the edge that ends the last pulse.
#include <algorithm>

#include "tape/tapeimage.h"

namespace {

// Stretches of no length and blocks that give no signal, passed in a row, after which the tape
// counts as ended: a jump back to itself, or a loop of empty blocks, must not hang the machine.
constexpr int maxsteps = 1 << 20;
constexpr uint32_t millisecond = tzxclock / 1000;

void enterblock(TapePlace& place, uint32_t block) {
    place.block = block;
    place.inblock = false;
}

void leaveblock(TapePlace& place) { enterblock(place, place.block + 1); }

void nextpart(TapePlace& place) {
    ++place.part;
    place.item = place.pulse = place.repeat = 0;
}

// Symbol `index` of a packed stream, most significant bit first.
uint32_t symbolat(const Tape& tape, uint64_t firstbit, uint8_t bits, uint64_t index) {
    uint32_t value = 0;
    for (uint64_t bit = firstbit + index * bits, end = bit + bits; bit < end; ++bit)
        value = value << 1 | (tape.bytes[bit >> 3] >> (7 - (bit & 7)) & 1);
    return value;
}

void startsymbol(TapePlace& place, TapeSymbol::Start start) {
    switch (start) {
    case TapeSymbol::flip: place.level ^= 1; break;
    case TapeSymbol::keep: break;
    case TapeSymbol::low: place.level = 0; break;
    case TapeSymbol::high: place.level = 1; break;
    }
}

// The next pulse of symbol `symbol` of the part's alphabet; false once the symbol is over (an
// unknown symbol has no pulses), which makes ready for the next one.
bool symbolpulse(const Tape& tape, const TapePart& part, uint32_t symbol, TapePlace& place, uint64_t& length) {
    if (symbol < part.symbols) {
        const TapeSymbol& s = tape.symbols[part.alphabet + symbol];
        if (place.pulse < s.pulses.size()) {
            if (place.pulse == 0) startsymbol(place, s.start);
            else place.level ^= 1;
            length = s.pulses[place.pulse++];
            return true;
        }
    }
    place.pulse = 0;
    return false;
}

bool silent(const Tape& tape, const TapePart& part, uint32_t symbol) {
    return symbol >= part.symbols || tape.symbols[part.alphabet + symbol].pulses.empty();
}

bool datastretch(const Tape& tape, const TapePart& part, TapePlace& place, uint64_t& length) {
    // A part of one symbol takes no bits: billions of them may stand in no bytes at all, and when
    // that symbol has no pulses the part is over at once rather than after billions of steps.
    if (part.bits == 0 && silent(tape, part, 0)) place.item = part.count;
    for (; place.item < part.count; ++place.item)
        if (symbolpulse(tape, part, symbolat(tape, part.offset, part.bits, place.item), place, length))
            return true;
    return false;
}

bool repeatstretch(const Tape& tape, const TapePart& part, TapePlace& place, uint64_t& length) {
    for (; place.item < part.count; ++place.item, place.repeat = 0) {
        const uint64_t at = part.offset + 3 * uint64_t(place.item);
        const uint32_t times = tape.bytes[at + 1] | uint32_t(tape.bytes[at + 2]) << 8;
        if (silent(tape, part, tape.bytes[at])) continue; // however often it repeats
        for (; place.repeat < times; ++place.repeat)
            if (symbolpulse(tape, part, tape.bytes[at], place, length)) return true;
    }
    return false;
}

uint32_t sampleat(const Tape& tape, uint64_t bit) { return tape.bytes[bit >> 3] >> (7 - (bit & 7)) & 1; }

// Samples of one level in a row make one stretch.
bool samplestretch(const Tape& tape, const TapePart& part, TapePlace& place, uint64_t& length) {
    if (place.item >= part.count) return false;
    place.level = int(sampleat(tape, part.offset + place.item));
    length = 0;
    do {
        length += part.length;
        ++place.item;
    } while (place.item < part.count && int(sampleat(tape, part.offset + place.item)) == place.level);
    return true;
}

// The edge that ends the last pulse; if it leaves the level high, a millisecond later the level
// falls for the rest of the pause, so that the pause itself is low.
bool pausestretch(const TapePart& part, TapePlace& place, uint64_t& length) {
    if (place.item == 0 && part.length > 0) {
        place.item = 1;
        place.level ^= 1;
        length = place.level ? std::min(part.length, millisecond) : part.length;
        if (!place.level) place.item = 2;
        return true;
    }
    if (place.item == 1 && part.length > millisecond) {
        place.item = 2;
        place.level = 0;
        length = part.length - millisecond;
        return true;
    }
    if (place.item == 1) place.level = 0;
    return false;
}

// The next stretch of a part; false when the part is over.
bool partstretch(const Tape& tape, const TapePart& part, TapePlace& place, uint64_t& length) {
    switch (part.kind) {
    case TapePart::tone:
    case TapePart::runs:
        if (place.item >= part.count) return false;
        place.level ^= 1;
        length = part.kind == TapePart::tone ? part.length : tape.runs[part.offset + place.item];
        ++place.item;
        return true;
    case TapePart::data: return datastretch(tape, part, place, length);
    case TapePart::repeats: return repeatstretch(tape, part, place, length);
    case TapePart::samples: return samplestretch(tape, part, place, length);
    case TapePart::pause: return pausestretch(part, place, length);
    case TapePart::level: place.level = int(part.count); return false;
    }
    return false;
}

bool signalstretch(const Tape& tape, const TapeBlock& block, TapePlace& place, uint64_t& length) {
    if (!place.inblock) {
        place.inblock = true;
        place.part = block.first;
        place.item = place.pulse = place.repeat = 0;
    }
    for (; place.part < block.end; nextpart(place))
        if (partstretch(tape, tape.parts[place.part], place, length)) return true;
    return false;
}

void startloop(TapePlace& place, const TapeBlock& block) {
    place.loopblock = place.block + 1;
    place.loopsleft = block.target;
    leaveblock(place);
}

void endloop(TapePlace& place) {
    if (place.loopsleft > 1) {
        --place.loopsleft;
        enterblock(place, place.loopblock);
    } else {
        place.loopsleft = 0;
        leaveblock(place);
    }
}

void startcall(TapePlace& place, const Tape& tape, const TapeBlock& block) {
    if (block.first == block.end) return leaveblock(place);
    place.incall = true;
    place.callblock = place.block;
    place.callnext = block.first + 1;
    enterblock(place, tape.targets[block.first]);
}

void returnfromcall(TapePlace& place, const Tape& tape) {
    if (!place.incall) return leaveblock(place);
    if (place.callnext < tape.blocks[place.callblock].end) {
        enterblock(place, tape.targets[place.callnext++]);
    } else {
        place.incall = false;
        enterblock(place, place.callblock + 1);
    }
}

} // namespace

TapeEvent nextstretch(const Tape& tape, TapePlace& place, bool in48k, uint64_t& length) {
    for (int step = 0; step < maxsteps; ++step) {
        if (place.block >= tape.blocks.size()) return TapeEvent::end;
        const TapeBlock& block = tape.blocks[place.block];
        switch (block.kind) {
        case TapeBlock::signal:
            if (signalstretch(tape, block, place, length)) {
                if (length > 0) return TapeEvent::stretch;
            } else {
                leaveblock(place);
            }
            break;
        case TapeBlock::jump: enterblock(place, block.target); break;
        case TapeBlock::loopstart: startloop(place, block); break;
        case TapeBlock::loopend: endloop(place); break;
        case TapeBlock::call: startcall(place, tape, block); break;
        case TapeBlock::back: returnfromcall(place, tape); break;
        case TapeBlock::stop:
            leaveblock(place);
            return TapeEvent::stop;
        case TapeBlock::stop48k:
            leaveblock(place);
            if (in48k) return TapeEvent::stop;
            break;
        case TapeBlock::skip: leaveblock(place); break;
        }
    }
    place.block = uint32_t(tape.blocks.size());
    return TapeEvent::end;
}
