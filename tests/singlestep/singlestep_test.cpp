// The processor against cases recorded from a real Z80, one instruction each, for every opcode of
// every prefix group. Each case sets the registers and the bytes it names, runs exactly one
// instruction with its common step on a flat 64 KB of RAM, and compares the registers, memory,
// port accesses and T-states with what the processor did. Where the documented machine departs
// from the processor on purpose, the table of exceptions says so; any other difference fails
// and names the opcode with its first differing case. The exact machine runs the same cases with
// no exceptions at all, its hidden latches (wz, q, p, ei) compared too, and every memory and
// port access it makes compared, in order, with the processor's bus record, down to the T-state
// of each. Started at chosen T-states of the frame with contended memory about, it must wait
// where the record's addresses, T-state by T-state, and the ULA's pattern say.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "exceptions.h"
#include "testdata.h"
#include "testula.h"
#include "ulapattern.h"
#include "z80.h"

namespace {

using nlohmann::json;

// ---- The state a case names ----

enum class Part { Word, High, Low };

// One register of a case: a pair, one byte of a pair, or an interrupt variable.
struct Field {
    std::string_view key;
    RegPair* pair;
    Part part;
    int* number;

    unsigned get() const {
        if (number) return unsigned(*number);
        if (part == Part::High) return pair->hi();
        if (part == Part::Low) return pair->lo();
        return pair->w;
    }

    void set(unsigned value) const {
        if (number) *number = int(value);
        else if (part == Part::High) pair->hi() = uint8_t(value);
        else if (part == Part::Low) pair->lo() = uint8_t(value);
        else pair->w = uint16_t(value);
    }
};

// Everything a case gives but the processor's hidden latches (wz, q, p, ei), which only the
// exact machine keeps.
const Field fields[] = {
    {"a", &af, Part::High, nullptr},    {"f", &af, Part::Low, nullptr},
    {"b", &bc, Part::High, nullptr},    {"c", &bc, Part::Low, nullptr},
    {"d", &de, Part::High, nullptr},    {"e", &de, Part::Low, nullptr},
    {"h", &hl, Part::High, nullptr},    {"l", &hl, Part::Low, nullptr},
    {"i", &ir, Part::High, nullptr},    {"r", &ir, Part::Low, nullptr},
    {"ix", &ix, Part::Word, nullptr},   {"iy", &iy, Part::Word, nullptr},
    {"sp", &sp, Part::Word, nullptr},   {"pc", &pc, Part::Word, nullptr},
    {"af_", &saf, Part::Word, nullptr}, {"bc_", &sbc, Part::Word, nullptr},
    {"de_", &sde, Part::Word, nullptr}, {"hl_", &shl, Part::Word, nullptr},
    {"iff1", nullptr, Part::Word, &iff1}, {"iff2", nullptr, Part::Word, &iff2},
    {"im", nullptr, Part::Word, &im},
};

// The hidden latches, as the exact machine keeps them: ei and p are two of the kinds of
// Last (EI wins where a case gives both, as no instruction leaves both).
struct Latch {
    std::string_view key;
    unsigned (*get)();
    void (*set)(unsigned);
};

const Latch latches[] = {
    {"wz", [] { return unsigned(wz.w); }, [](unsigned v) { wz.w = uint16_t(v); }},
    {"q", [] { return unsigned(qlatch); }, [](unsigned v) { qlatch = uint8_t(v); }},
    {"p", [] { return unsigned(lastkind == Last::ldair); },
     [](unsigned v) { lastkind = v ? Last::ldair : Last::plain; }},
    {"ei", [] { return unsigned(lastkind == Last::ei); },
     [](unsigned v) { if (v) lastkind = Last::ei; }},
};

// One memory or port access, as the exact machine's bus watch reports it and as the
// processor's per-T-state record shows it.
struct BusAccess {
    BusCycle kind;
    uint16_t address;
    uint8_t value;
    bool operator==(const BusAccess&) const = default;
};

// The outcome of one instruction: what the processor recorded, or what this machine did.
struct Outcome {
    std::map<std::string_view, unsigned> registers;
    std::vector<std::pair<uint16_t, uint8_t>> memory; // the bytes the case lists
    std::vector<PortAccess> ports;                     // the accesses that reach the ULA
    std::vector<BusAccess> bus;                        // the exact machine's accesses, in order
    std::vector<int> moments;                          // the frame T-state of each of them
    int charge = 0;                                    // T-states
};

// Where the exact machine runs a case: the frame T-state it starts at, and which 16 KB slots
// hold contended memory.
struct Timing {
    int start;
    std::array<bool, 4> contended;
};

constexpr std::array<bool, 4> nocontention = {false, false, false, false};
// In the top border, where even the ULA's ports never wait.
constexpr Timing uncontended = {1000, nocontention};

// ---- The 48K's contention, as the ULA's fetch makes it ----

constexpr int firstcontended = timing48.firstcontended, linetstates = timing48.linetstates;
constexpr int picturelines = 192;

int ulawait(int t) { return ulapattern::wait(timing48, t); }

bool memorypins(const json& tstate) { return tstate[2] == "r-m-" || tstate[2] == "-wm-"; }
bool portpins(const json& tstate) { return tstate[2] == "r--i" || tstate[2] == "-w-i"; }

// The length of a case's instruction and the T-state of each of its accesses, derived from the
// processor's record alone: walked T-state by T-state from timing.start, a memory cycle (its
// request shows in its second T-state; the first opcodefetches of them are 4-T opcode fetches)
// on a contended address waits first, as does each T-state of no cycle whose address is
// contended. A port cycle (its request in its third T-state) waits by its port: the high byte
// contended or not, bit 0 clear (the ULA's) or set. Its device sees it in its last T-state.
std::pair<int, std::vector<int>> derivedtiming(const json& testcase, int opcodefetches,
                                               const Timing& timing) {
    const json& record = testcase["cycles"];
    const auto contended = [&](unsigned address) { return timing.contended[(address >> 14) & 3]; };
    int clock = timing.start;
    std::vector<int> moments;
    int fetches = 0;
    for (size_t t = 0; t < record.size();) {
        const unsigned address = record[t][0];
        if (t + 1 < record.size() && memorypins(record[t + 1])) {
            if (contended(address)) clock += ulawait(clock);
            moments.push_back(clock);
            const int length = fetches++ < opcodefetches ? 4 : 3;
            clock += length;
            t += size_t(length);
        } else if (t + 2 < record.size() && portpins(record[t + 2])) {
            // C:n, a wait then n T-states; N:n, n T-states that never wait.
            struct Step { bool waits; int tstates; };
            const bool high = contended(address), ula = !(address & 1);
            std::vector<Step> steps;
            if (!high && !ula) steps = {{false, 4}};
            else if (!high) steps = {{false, 1}, {true, 3}};
            else if (!ula) steps = {{true, 1}, {true, 1}, {true, 1}, {true, 1}};
            else steps = {{true, 1}, {true, 3}};
            for (const Step& step : steps) {
                if (step.waits) clock += ulawait(clock);
                clock += step.tstates;
            }
            moments.push_back(clock - 1);
            t += 4;
        } else {
            if (contended(address)) clock += ulawait(clock);
            ++clock;
            ++t;
        }
    }
    return {clock - timing.start, moments};
}

// A prefix group: its file, the bytes of an instruction whose opcode does nothing more, and
// the processor's opcode fetches, each of which steps R.
struct Group {
    std::string_view name;
    int bytes;
    int rsteps;
};

const Group groups[] = {{"base", 1, 1}, {"cb", 2, 2},   {"ed", 2, 2},  {"dd", 2, 2},
                        {"fd", 2, 2},   {"ddcb", 4, 2}, {"fdcb", 4, 2}};

const Group& groupnamed(std::string_view name) {
    for (const Group& group : groups)
        if (group.name == name) return group;
    throw std::invalid_argument(std::string(name));
}

// The opcode byte after the prefixes, from the case's opcode name ("dd cb __ 06").
int opcodeof(const std::string& name) {
    return std::stoi(name.substr(name.size() - 2), nullptr, 16);
}

// ---- Running a case ----

// The memory of the cases: the first 64 KB of ram, which all four slots show.
uint8_t* flat() { return ram; }

// Every address reads and writes, as the recorded processor's memory did.
void flatmemory() {
    makeznptable();
    allocmemory();
    spec128 = 0;
    rebuildmem();
    for (int slot = 0; slot < 4; ++slot)
        readarray[slot] = writearray[slot] = flat() + slot * slotsize;
    std::memset(flat(), 0, 0x10000);
}

// The case's port accesses. The documented machine's ULA is not told the port of a write
// (0 stands for it); the exact machine's bus shows every port whole.
std::vector<PortAccess> portaccesses(const json& testcase, bool wholeport = false) {
    std::vector<PortAccess> found;
    if (!testcase.contains("ports")) return found;
    for (const json& access : testcase["ports"]) {
        const bool read = access[2] == "r";
        const uint16_t port = read || wholeport ? uint16_t(access[0]) : uint16_t(0);
        found.push_back({port, uint8_t(access[1]), read});
    }
    return found;
}

// The accesses of the processor's per-T-state record: each is the one T-state whose pins show a
// request; its data is on the bus then (a write) or in the T-state after (a read).
std::vector<BusAccess> busrecord(const json& testcase) {
    static const std::map<std::string, BusCycle> kinds = {{"r-m-", BusCycle::read},
                                                         {"-wm-", BusCycle::write},
                                                         {"r--i", BusCycle::input},
                                                         {"-w-i", BusCycle::output}};
    std::vector<BusAccess> found;
    const json& record = testcase["cycles"];
    for (size_t t = 0; t < record.size(); ++t) {
        const auto kind = kinds.find(record[t][2]);
        if (kind == kinds.end()) continue;
        const json& data = record[t][1].is_null() && t + 1 < record.size() ? record[t + 1][1]
                                                                            : record[t][1];
        found.push_back({kind->second, uint16_t(record[t][0]), uint8_t(data.is_null() ? 0 : int(data))});
    }
    return found;
}

// What the exact machine's bus watch saw in the case being run, and when.
std::vector<BusAccess> watched;
std::vector<int> watchedmoments;

void watchbus(BusCycle kind, uint16_t address, uint8_t value, int moment) {
    watched.push_back({kind, address, value});
    watchedmoments.push_back(moment);
}

// The port accesses among the bus accesses.
std::vector<PortAccess> portsof(const std::vector<BusAccess>& bus) {
    std::vector<PortAccess> found;
    for (const BusAccess& access : bus)
        if (access.kind == BusCycle::input || access.kind == BusCycle::output)
            found.push_back({access.address, access.value, access.kind == BusCycle::input});
    return found;
}

bool reachesoddport(const json& testcase) {
    if (!testcase.contains("ports")) return false;
    for (const json& access : testcase["ports"])
        if (int(access[0]) & 1) return true;
    return false;
}

Outcome recorded(const json& testcase, bool exact, int opcodefetches = 0,
                 const Timing& timing = uncontended) {
    Outcome outcome;
    const json& final = testcase["final"];
    for (const Field& field : fields) outcome.registers[field.key] = final[field.key];
    for (const json& byte : final["ram"]) outcome.memory.emplace_back(byte[0], byte[1]);
    outcome.ports = portaccesses(testcase, exact);
    outcome.charge = testcase["ncycles"];
    if (exact) {
        for (const Latch& latch : latches) outcome.registers[latch.key] = final[latch.key];
        outcome.bus = busrecord(testcase);
        std::tie(outcome.charge, outcome.moments) = derivedtiming(testcase, opcodefetches, timing);
    }
    return outcome;
}

// Sets the machine to the case's initial state and runs one instruction: the exact machine at
// the timing's T-state of the frame, with its slots contended as the timing says.
Outcome run(const json& testcase, bool exact, const Timing& timing = uncontended) {
    const json& initial = testcase["initial"];
    exactmachine = exact;
    clearlatches();
    for (const Latch& latch : latches) latch.set(initial[latch.key]);
    for (int slot = 0; slot < 4; ++slot)
        slotkinds[slot] = timing.contended[size_t(slot)] ? slotcontended : 0;
    viewslots();
    watched.clear();
    watchedmoments.clear();
    buswatch = exact ? watchbus : nullptr;
    for (const Field& field : fields) field.set(initial[field.key]);
    for (const json& byte : initial["ram"]) flat()[int(byte[0])] = uint8_t(byte[1]);
    intreq = 0;
    uncharged = 0;
    answerport = 0;
    answervalue = 0xFF;
    for (const PortAccess& access : portaccesses(testcase))
        if (access.read) {
            answerport = access.port;
            answervalue = access.value;
        }
    accesses.clear();

    // The documented machine at the last T-state of a line: one pass, even of a HALT, which
    // would otherwise make the rest of the line's passes at once. The exact machine at the
    // timing's T-state (its HALT makes no further pass in a single step).
    curline = 0;
    cycles = 0;
    const int budget = exact ? frametstate() - timing.start : 1;
    cycles = budget;
    stepz80();

    Outcome outcome;
    for (const Field& field : fields) outcome.registers[field.key] = field.get();
    for (const json& byte : testcase["final"]["ram"])
        outcome.memory.emplace_back(byte[0], flat()[int(byte[0])]);
    outcome.ports = exact ? portsof(watched) : accesses;
    outcome.charge = budget - cycles;
    if (exact) {
        for (const Latch& latch : latches) outcome.registers[latch.key] = latch.get();
        outcome.bus = watched;
        outcome.moments = watchedmoments;
    }
    buswatch = nullptr;
    exactmachine = 0;
    return outcome;
}

// Clears the bytes the case lists; any other byte that is not 0 was written where the processor
// wrote nothing. Leaves the memory all 0 for the next case.
std::vector<uint16_t> straywrites(const json& testcase) {
    static const std::vector<uint8_t> clear(0x10000);
    for (const json& byte : testcase["final"]["ram"]) flat()[int(byte[0])] = 0;
    std::vector<uint16_t> stray;
    if (std::memcmp(flat(), clear.data(), clear.size()) == 0) return stray;
    for (int address = 0; address < 0x10000; ++address)
        if (flat()[address]) {
            stray.push_back(uint16_t(address));
            flat()[address] = 0;
        }
    return stray;
}

// ---- Comparing ----

struct Difference {
    std::string what;     // what to print: the key, "ram[addr]", the port accesses
    std::string_view key; // what an exception names: a register, "ram", "ports", "charge"
    unsigned processor;
    unsigned here;
    unsigned bits;        // the bits that differ
};

std::string hex(unsigned v) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << v;
    return out.str();
}

std::string describe(const std::vector<PortAccess>& ports) {
    std::ostringstream out;
    out << "[";
    for (const PortAccess& access : ports)
        out << " " << (access.read ? "read " + hex(access.port) + " " : "write ")
            << hex(access.value);
    out << " ]";
    return out.str();
}

std::string describe(const std::vector<BusAccess>& bus) {
    constexpr const char* kinds[] = {"read", "write", "in", "out"};
    std::ostringstream out;
    out << "[";
    for (const BusAccess& access : bus)
        out << " " << kinds[int(access.kind)] << " " << hex(access.address) << " " << hex(access.value);
    out << " ]";
    return out.str();
}

std::string describe(const std::vector<int>& moments) {
    std::ostringstream out;
    out << "[";
    for (int moment : moments) out << " " << moment;
    out << " ]";
    return out.str();
}

std::vector<Difference> differences(const Outcome& processor, const Outcome& here) {
    std::vector<Difference> found;
    for (const auto& [key, value] : processor.registers) {
        const unsigned mine = here.registers.at(key);
        if (mine != value) found.push_back({std::string(key), key, value, mine, value ^ mine});
    }
    for (size_t i = 0; i < processor.memory.size(); ++i) {
        const auto [address, value] = processor.memory[i];
        const uint8_t mine = here.memory[i].second;
        if (mine != value)
            found.push_back(
                {"ram[" + hex(address) + "]", "ram", value, mine, unsigned(value ^ mine)});
    }
    if (processor.ports != here.ports)
        found.push_back({"ports " + describe(processor.ports) + " here " + describe(here.ports),
                         "ports", 0, 0, 0xFFFF});
    if (processor.bus != here.bus)
        found.push_back({"bus " + describe(processor.bus) + " here " + describe(here.bus), "bus",
                         0, 0, 0xFFFF});
    if (processor.moments != here.moments)
        found.push_back({"moments " + describe(processor.moments) + " here " + describe(here.moments),
                         "moments", 0, 0, 0xFFFF});
    if (processor.charge != here.charge)
        found.push_back({"T-states", "charge", unsigned(processor.charge), unsigned(here.charge),
                         0xFFFF});
    return found;
}

// ---- Applying the exceptions ----

bool ingroup(const Exception& exception, std::string_view group) {
    std::istringstream names{std::string(exception.groups)};
    std::string name;
    while (names >> name)
        if (name == group) return true;
    return false;
}

bool covers(const Exception& exception, std::string_view group, int op, const json& testcase) {
    return ingroup(exception, group) && exception.opcodes[size_t(op)] &&
           (exception.when == When::Always || reachesoddport(testcase));
}

// Where an IN instruction of the group puts the byte it read.
std::string_view readinto(std::string_view group, int op) {
    constexpr std::string_view registers[8] = {"b", "c", "d", "e", "h", "l", "", "a"};
    if (group == "base") return "a";
    if (op < 0x80) return registers[(op >> 3) & 7];
    return "ram";
}

// The exceptions of a case, with a mark for each one that made a difference anywhere.
struct Excuses {
    std::vector<size_t> covering;
    std::vector<bool>& used;
};

// A no-effect instruction: pc and R move on as the processor's would, nothing else changes.
void unchanged(Outcome& expected, const json& testcase, const Group& group) {
    const json& initial = testcase["initial"];
    for (const Field& field : fields) expected.registers[field.key] = initial[field.key];
    expected.registers["pc"] = (unsigned(initial["pc"]) + group.bytes) & 0xFFFF;
    const unsigned r = initial["r"];
    expected.registers["r"] = (r & 0x80) | ((r + group.rsteps) & 0x7F);
    expected.memory.clear();
    for (const json& byte : initial["ram"]) expected.memory.emplace_back(byte[0], byte[1]);
    expected.ports.clear();
}

// What the processor's outcome becomes on this machine by the exceptions that cover the case.
Outcome expectation(const json& testcase, const Group& group, Excuses& excuses) {
    Outcome expected = recorded(testcase, false);
    for (size_t index : excuses.covering)
        if (exceptions[index].noeffect) {
            unchanged(expected, testcase, group);
            excuses.used[index] = true;
        }
    for (size_t index : excuses.covering) {
        const Exception& exception = exceptions[index];
        for (const auto& [processor, mine] : exception.charges) {
            const bool matches = processor == anycharge || processor == expected.charge;
            if (matches && expected.charge != mine) {
                expected.charge = mine;
                excuses.used[index] = true;
                break;
            }
        }
        if (exception.extrarsteps) {
            unsigned& r = expected.registers["r"];
            r = (r & 0x80) | ((r + exception.extrarsteps) & 0x7F);
            excuses.used[index] = true;
        }
    }
    return expected;
}

// The differences that no exception of the case excuses.
std::vector<Difference> unexcused(const std::vector<Difference>& found, std::string_view group,
                                  int op, Excuses& excuses) {
    std::vector<Difference> left;
    for (const Difference& difference : found) {
        unsigned excused = 0;
        for (size_t index : excuses.covering)
            for (const Excused& entry : exceptions[index].excused) {
                const std::string_view key = entry.key == "read" ? readinto(group, op) : entry.key;
                if (key == difference.key && (entry.bits & difference.bits)) {
                    excused |= entry.bits;
                    excuses.used[index] = true;
                }
            }
        if (difference.bits & ~excused) left.push_back(difference);
    }
    return left;
}

// ---- One prefix group ----

struct OpcodeResult {
    std::string name;      // the opcode as the cases write it: "dd cb __ 06"
    int cases = 0;
    int exact = 0;         // agree with no exception
    int excused = 0;       // agree through an exception
    std::string firstfailure;
    std::map<std::string_view, unsigned> failingbits; // over all failing cases

    bool agrees() const { return exact + excused == cases; }

    void fail(const json& testcase, const std::vector<Difference>& left) {
        std::ostringstream report;
        for (const Difference& difference : left) {
            report << "  " << difference.what;
            if (difference.key != "ports" && difference.key != "bus")
                report << ": processor " << hex(difference.processor) << ", here "
                       << hex(difference.here);
            report << "\n";
            failingbits[difference.key] |= difference.bits;
        }
        if (firstfailure.empty())
            firstfailure = std::string(testcase["name"]) + "\n" + report.str();
    }

    std::string summary() const {
        std::ostringstream out;
        out << name << ": " << cases - exact - excused << " of " << cases
            << " cases differ (differing bits:";
        for (const auto& [key, mask] : failingbits) out << " " << key << ":" << hex(mask);
        out << ")\n  first: " << firstfailure;
        return out.str();
    }
};

// Runs one case and records how it compares with the processor.
void check(const json& testcase, const Group& group, OpcodeResult& result,
           std::vector<bool>& used) {
    const int op = opcodeof(testcase["file"]);
    ++result.cases;
    const Outcome here = run(testcase, false);
    std::vector<Difference> found;
    for (uint16_t address : straywrites(testcase))
        found.push_back({"stray write at " + hex(address), "stray", 0, 0, 0xFFFF});
    if (found.empty() && differences(recorded(testcase, false), here).empty()) {
        ++result.exact;
        return;
    }

    Excuses excuses{{}, used};
    for (size_t index = 0; index < exceptions.size(); ++index)
        if (covers(exceptions[index], group.name, op, testcase)) excuses.covering.push_back(index);
    for (const Difference& difference : differences(expectation(testcase, group, excuses), here))
        found.push_back(difference);
    const std::vector<Difference> left = unexcused(found, group.name, op, excuses);
    if (left.empty()) ++result.excused;
    else result.fail(testcase, left);
}

// Runs one case on the exact machine, which must agree in everything with no exception.
void checkexact(const json& testcase, const Group& group, OpcodeResult& result,
                const Timing& timing = uncontended) {
    ++result.cases;
    const Outcome here = run(testcase, true, timing);
    std::vector<Difference> found = differences(recorded(testcase, true, group.rsteps, timing), here);
    for (uint16_t address : straywrites(testcase))
        found.push_back({"stray write at " + hex(address), "stray", 0, 0, 0xFFFF});
    if (found.empty()) ++result.exact;
    else result.fail(testcase, found);
}

// Every case of a group's file, in order.
template <typename Check>
void eachcase(const Group& group, Check check) {
    const std::string path = (testdata::folder() / "z80-singlestep" / (std::string(group.name) + ".jsonl")).string();
    std::ifstream file(path);
    ASSERT_TRUE(file) << "cannot open " << path;
    std::string line;
    while (std::getline(file, line)) check(json::parse(line));
}

} // namespace

class SingleStep : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { flatmemory(); }
};

TEST_P(SingleStep, EveryOpcodeAgreesWithTheProcessor) {
    SKIP_WITHOUT_TESTDATA("z80-singlestep");
    const Group& group = groupnamed(GetParam());
    std::map<int, OpcodeResult> results;
    std::vector<bool> used(exceptions.size());
    eachcase(group, [&](const json& testcase) {
        OpcodeResult& result = results[opcodeof(testcase["file"])];
        result.name = testcase["file"];
        check(testcase, group, result, used);
    });

    int cases = 0, agree = 0, excused = 0, opcodesagree = 0;
    for (const auto& [op, result] : results) {
        cases += result.cases;
        agree += result.exact + result.excused;
        excused += result.excused;
        if (result.agrees()) ++opcodesagree;
        else ADD_FAILURE() << group.name << " opcode " << result.summary();
    }
    // An exception that excuses nothing here is wider than this machine's departure.
    for (size_t index = 0; index < exceptions.size(); ++index)
        if (ingroup(exceptions[index], group.name) && !used[index])
            ADD_FAILURE() << "the exception \"" << exceptions[index].reason
                          << "\" excuses no difference in " << group.name;
    std::printf("%s: %d of %zu opcodes and %d of %d cases agree, %d of them through exceptions\n",
                std::string(group.name).c_str(), opcodesagree, results.size(), agree, cases,
                excused);
}

namespace {

// Runs every case of the group on the exact machine at each timing, and fails for each opcode
// with a case that differs in anything.
void checkexactgroup(const Group& group, const std::vector<Timing>& timings, const char* how) {
    std::map<int, OpcodeResult> results;
    eachcase(group, [&](const json& testcase) {
        OpcodeResult& result = results[opcodeof(testcase["file"])];
        result.name = testcase["file"];
        for (const Timing& timing : timings) checkexact(testcase, group, result, timing);
    });
    int opcodesagree = 0;
    for (const auto& [op, result] : results) {
        if (result.agrees()) ++opcodesagree;
        else ADD_FAILURE() << group.name << " opcode " << result.summary();
    }
    std::printf("%s on the exact machine%s: %d of %zu opcodes agree in every case\n",
                std::string(group.name).c_str(), how, opcodesagree, results.size());
}

} // namespace

TEST_P(SingleStep, ExactMachineAgreesWithNoExceptions) {
    SKIP_WITHOUT_TESTDATA("z80-singlestep");
    checkexactgroup(groupnamed(GetParam()), {uncontended}, "");
}

// Every case started at T-states in and out of the ULA's fetch and at each phase of its pattern,
// with only the 48K's contended slot contended (the cases' addresses fall in and out of it) and
// with every slot contended (every access of the case can wait).
TEST_P(SingleStep, ExactMachineWaitsWhereTheRecordAndTheULASay) {
    SKIP_WITHOUT_TESTDATA("z80-singlestep");
    constexpr std::array<bool, 4> slot1 = {false, true, false, false};
    constexpr std::array<bool, 4> everywhere = {true, true, true, true};
    const int lastline = firstcontended + (picturelines - 1) * linetstates;
    const int starts[] = {firstcontended - 12, firstcontended,     firstcontended + 3,
                          firstcontended + 6,  firstcontended + 7, firstcontended + 121,
                          lastline + 60,       lastline + 125,     lastline + linetstates + 5};
    std::vector<Timing> timings;
    for (int start : starts) {
        timings.push_back({start, slot1});
        timings.push_back({start, everywhere});
    }
    checkexactgroup(groupnamed(GetParam()), timings, " with contention");
}

INSTANTIATE_TEST_SUITE_P(Groups, SingleStep,
                         testing::Values("base", "cb", "ed", "dd", "fd", "ddcb", "fdcb"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
