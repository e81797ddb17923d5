// The recorder: every change of the MIC bit (bit 3 of port 0xFE) kept with its T-state, in the
// emulated time the tape deck keeps too, and each burst of them, up to the pause after it, decoded
// into a tape block: pilot tone, two sync pulses and data bits, as every saver since the ROM's
// writes them. A block the ROM's own loader reads becomes a standard block, one at other steady
// timings a turbo block with the timings measured, and any other signal a direct recording.
#include <algorithm>

#include "tape/tape.h"

MicRecorder mic;

namespace {

constexpr size_t fewestedges = 64;      // fewer in a burst: a click or a border change, no signal
constexpr uint32_t fewestpilots = 256;  // pulses of a pilot tone, at the least
constexpr size_t strayedges = 8;        // edges before the pilot tone that are passed over (a key click)
constexpr int64_t savingtone = cpuclock / 4; // a steady tone this long is taken as a save under way
constexpr uint32_t shortestpilot = 500, longestpilot = 5000; // pilot pulses, T-states: 350 Hz to 3.5 kHz

// True when value lies within 1/tolerance of the mean of `count` values that sum to `sum`.
bool steadywith(uint64_t value, uint64_t sum, uint64_t count, uint64_t tolerance) {
    const uint64_t scaled = value * count;
    const uint64_t off = scaled > sum ? scaled - sum : sum - scaled;
    return off * tolerance <= sum;
}

constexpr uint64_t pilottolerance = 6; // a pilot pulse within a sixth of the tone's mean
constexpr uint64_t bittolerance = 4;   // a bit's pulse within a quarter of its kind's mean

// The ROM's loader, LD-BYTES, times each edge by counting passes of a 59 T-state loop after a
// fixed delay of about 500 T-states, and takes the counts against constants. Where those counts
// fall, in T-states: the pilot pulses it takes (a pair must count over 0xC6 from 0x9C, and under
// 256), the longest pulse it takes as the first sync (a count under 0xD4 from 0xC9), and the
// length of a bit's two pulses from which it reads a 1 (a count over 0xCB from 0xB0) and beyond
// which it gives up (256).
constexpr uint32_t rompilotshortest = 1690, rompilotlongest = 3360;
constexpr uint32_t romsynclongest = 1000;
constexpr uint32_t romonepair = 2480, rompairlongest = 5540;

// A run of pulses of one length, from `first` up to `end`.
struct Run {
    size_t first = 0, end = 0;
    uint64_t sum = 0;
    size_t count() const { return end - first; }
    uint32_t mean() const { return count() ? uint32_t((sum + count() / 2) / count()) : 0; }
};

Run steadyrun(const std::vector<uint32_t>& pulses, size_t first) {
    Run run{first, first, 0};
    while (run.end < pulses.size() && (run.count() == 0 || steadywith(pulses[run.end], run.sum, run.count(), pilottolerance)))
        run.sum += pulses[run.end++];
    return run;
}

// A tone of pulses that a tape carries as a pilot tone: a program that flips the MIC bit at
// every line (224 T-states) or slower than a cassette plays makes none.
bool pilotpulse(uint64_t length) { return length >= shortestpilot && length <= longestpilot; }

// The pilot tone: the first long steady run, after a few stray edges at most.
std::optional<Run> findpilot(const std::vector<uint32_t>& pulses) {
    for (size_t first = 0; first <= std::min(strayedges, pulses.size()); ++first) {
        const Run run = steadyrun(pulses, first);
        if (run.count() >= fewestpilots && pilotpulse(run.mean())) return run;
    }
    return std::nullopt;
}

// The data after the sync pulses: each bit two pulses, the most significant bit first. The bits
// fall into two kinds by the length of their pulses; when all are of one kind, it is the kind
// the ROM would read them as.
struct Bits {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    uint64_t sums[2] = {0, 0};    // T-states of the pulse pairs of zeros and of ones
    uint64_t counts[2] = {0, 0};  // zeros and ones
    bool steady = true;           // every pulse within bittolerance of its kind's mean
    bool romreads = true;         // the ROM's loader reads each bit as it is

    uint32_t pulse(int kind) const { // the mean pulse of a kind
        return counts[kind] ? uint32_t((sums[kind] + counts[kind]) / (2 * counts[kind])) : 0;
    }
};

Bits readbits(const std::vector<uint32_t>& pulses, size_t first, size_t pairs) {
    Bits bits;
    auto pair = [&](size_t i) { return uint64_t(pulses[first + 2 * i]) + pulses[first + 2 * i + 1]; };
    uint64_t shortest = UINT64_MAX, longest = 0;
    for (size_t i = 0; i < pairs; ++i) {
        shortest = std::min(shortest, pair(i));
        longest = std::max(longest, pair(i));
    }
    const bool twokinds = 2 * longest > 3 * shortest;
    const uint64_t split = twokinds ? (shortest + longest) / 2 : romonepair;
    std::vector<uint8_t> kinds(pairs);
    for (size_t i = 0; i < pairs; ++i) {
        const int kind = pair(i) >= split;
        kinds[i] = uint8_t(kind);
        bits.sums[kind] += pair(i);
        ++bits.counts[kind];
        if (bits.count % 8 == 0) bits.bytes.push_back(0);
        bits.bytes.back() = uint8_t(bits.bytes.back() | kind << (7 - bits.count % 8));
        ++bits.count;
        bits.romreads = bits.romreads && kind == (pair(i) >= romonepair) && pair(i) < rompairlongest;
    }
    for (size_t i = 0; i < pairs; ++i)
        for (const size_t at : {first + 2 * i, first + 2 * i + 1})
            bits.steady = bits.steady && steadywith(pulses[at], bits.sums[kinds[i]], 2 * bits.counts[kinds[i]], bittolerance);
    return bits;
}

// The bits of the pulses from `first` on. A saver may set the level back after the last bit
// with an edge or two: an odd pulse left over, or a last pair unlike any bit, is no bit.
Bits databits(const std::vector<uint32_t>& pulses, size_t first) {
    const size_t pairs = (pulses.size() - first) / 2;
    Bits bits = readbits(pulses, first, pairs);
    if (!bits.steady && pairs > 1) {
        Bits fewer = readbits(pulses, first, pairs - 1);
        if (fewer.steady) return fewer;
    }
    return bits;
}

bool romtimings(const Run& pilot, uint32_t firstsync, const Bits& bits) {
    return pilot.mean() >= rompilotshortest && pilot.mean() <= rompilotlongest && firstsync <= romsynclongest &&
           bits.romreads;
}

uint8_t parity(const std::vector<uint8_t>& bytes) {
    uint8_t sum = 0;
    for (const uint8_t b : bytes) sum ^= b;
    return sum;
}

// Whole bytes whose checksum holds, and no fewer than a header announced: what the ROM saves
// whole. BREAK stops its save between two bytes, which leaves the checksum wrong.
bool wholeromblock(const Bits& bits, uint32_t announced) {
    if (bits.count == 0 || bits.count % 8 != 0 || parity(bits.bytes) != 0) return false;
    const bool dataafterheader = announced != 0 && bits.bytes[0] != 0;
    return !dataafterheader || bits.bytes.size() >= announced;
}

SavedBlock turboblock(const Run& pilot, const std::vector<uint32_t>& pulses, const Bits& bits) {
    SavedBlock block;
    block.kind = SavedBlock::turbo;
    block.bytes = bits.bytes;
    block.pilot = pilot.mean();
    block.pilots = uint32_t(std::min<size_t>(pilot.count(), 0xFFFF));
    block.firstsync = pulses[pilot.end];
    block.secondsync = pulses[pilot.end + 1];
    // A kind no bit has takes the length it has at the ROM's ratio to the other.
    block.zero = bits.counts[0] ? bits.pulse(0) : bits.pulse(1) / 2;
    block.one = bits.counts[1] ? bits.pulse(1) : bits.pulse(0) * 2;
    block.lastbits = uint8_t(bits.count % 8 ? bits.count % 8 : 8);
    return block;
}

// The level sampled every directsample T-states from the first edge to the last.
SavedBlock directblock(const MicBurst& burst) {
    SavedBlock block;
    block.kind = SavedBlock::direct;
    uint64_t length = 0;
    for (const uint32_t pulse : burst.pulses) length += pulse;
    // A TZX block holds at most 2^24 - 1 bytes of samples: six minutes, which no save lasts.
    const uint64_t samples = std::min<uint64_t>((length + directsample - 1) / directsample + 1, uint64_t(0xFFFFFF) * 8);
    block.bytes.assign(size_t((samples + 7) / 8), 0);
    int level = burst.firstlevel;
    uint64_t nextedge = burst.pulses.empty() ? UINT64_MAX : burst.pulses[0];
    size_t edge = 0;
    for (uint64_t sample = 0; sample < samples; ++sample) {
        const uint64_t time = sample * directsample;
        while (nextedge <= time) {
            level ^= 1;
            ++edge;
            nextedge = edge < burst.pulses.size() ? nextedge + burst.pulses[edge] : UINT64_MAX;
        }
        if (level) block.bytes[size_t(sample / 8)] |= uint8_t(0x80 >> (sample % 8));
    }
    block.lastbits = uint8_t(samples % 8 ? samples % 8 : 8);
    return block;
}

DecodedBurst decoded(DecodedBurst::Kind kind, SavedBlock block = {}) { return {kind, std::move(block)}; }

} // namespace

DecodedBurst decodeburst(const MicBurst& burst, uint32_t announced) {
    const std::vector<uint32_t>& pulses = burst.pulses;
    if (pulses.size() + 1 < fewestedges) return decoded(DecodedBurst::noise);
    const std::optional<Run> pilot = findpilot(pulses);
    if (!pilot) return decoded(DecodedBurst::whole, directblock(burst));
    // Syncs and at least one bit after the tone; else the save stopped in it.
    if (pulses.size() - pilot->end < 4) return decoded(DecodedBurst::broken);
    const Bits bits = databits(pulses, pilot->end + 2);
    if (romtimings(*pilot, pulses[pilot->end], bits)) {
        if (!wholeromblock(bits, announced)) return decoded(DecodedBurst::broken);
        SavedBlock block;
        block.bytes = bits.bytes;
        return decoded(DecodedBurst::whole, std::move(block));
    }
    if (bits.steady) return decoded(DecodedBurst::whole, turboblock(*pilot, pulses, bits));
    return decoded(DecodedBurst::whole, directblock(burst));
}

namespace {

// The size a header saved by the ROM gives the data block after it: its length word, and the
// flag and checksum bytes around the data.
uint32_t announcedby(const DecodedBurst& burst) {
    const std::vector<uint8_t>& bytes = burst.block.bytes;
    const bool header = burst.kind == DecodedBurst::whole && burst.block.kind == SavedBlock::standard &&
                        bytes.size() == 19 && bytes[0] == 0;
    return header ? uint32_t(bytes[12] | bytes[13] << 8) + 2 : 0;
}

void endburst() {
    const DecodedBurst result = decodeburst(mic.burst, mic.announced);
    if (result.kind != DecodedBurst::noise) mic.announced = announcedby(result);
    mic.inburst = false;
    mic.saving = false;
    mic.burst = MicBurst{};
    mic.steadysum = 0;
    mic.steadycount = 0;
    keepburst(result, mic.gapbefore);
}

// Follows the latest run of pulses of one length: one as long as a pilot tone means a save.
void notesteady(uint32_t pulse) {
    if (mic.steadycount > 0 && !steadywith(pulse, uint64_t(mic.steadysum), mic.steadycount, pilottolerance)) {
        mic.steadysum = 0;
        mic.steadycount = 0;
    }
    mic.steadysum += pulse;
    ++mic.steadycount;
    if (mic.steadycount >= fewestpilots && mic.steadysum >= savingtone &&
        pilotpulse(uint64_t(mic.steadysum) / mic.steadycount))
        mic.saving = true;
}

} // namespace

void micpoll(int moment) {
    mic.clock += tstatessince(mic.mark, moment);
    if (mic.inburst && mic.clock - mic.lastedge >= blockgap) endburst();
}

void micwrite(int moment, int level) {
    micpoll(moment);
    if (level == mic.level) return;
    mic.level = level;
    if (!mic.inburst) {
        mic.inburst = true;
        mic.gapbefore = mic.clock - mic.lastedge;
        mic.burst.firstlevel = level;
    } else {
        const auto pulse = uint32_t(mic.clock - mic.lastedge); // under blockgap: micpoll ends longer ones
        mic.burst.pulses.push_back(pulse);
        notesteady(pulse);
    }
    mic.lastedge = mic.clock;
    if (mic.burst.pulses.size() >= largestburst) endburst();
}

void micflush() {
    if (mic.inburst) endburst();
}
