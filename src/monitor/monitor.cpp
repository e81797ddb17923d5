// The monitor's commands: a line is cut into words, the first names the command (or its short
// form), the rest are its arguments. Numbers are hexadecimal unless written #decimal; a register
// name stands for its value wherever a number goes (write 0BC for the number BC). A command that
// cannot be carried out says why on one line and changes nothing.
#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "monitor/monitor.h"
#include "files/files.h"
#include "z80/z80.h"

namespace {

using Words = std::vector<std::string>;

// Thrown by the parsers and the commands alike; monitorcommand catches it and prints its text
// after "error: ". Code that can throw it should run before the first change to the machine or the
// breakpoint list.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Registers by name ----
struct Register {
    // In capitals, since registerindex compares it with the upper-cased word.
    const char* name;
    // The largest value `set` lets through to the setter below, which does no check of its own.
    unsigned maximum;
    uint16_t (*get)();
    void (*set)(uint16_t);
};

// The register pair is a template argument, so the lambdas capture nothing and can turn into the
// plain function pointers that Register holds.
template <RegPair& P>
constexpr Register word(const char* name) {
    return {name, 0xFFFF, [] { return P.w; }, [](uint16_t v) { P.w = v; }};
}
template <RegPair& P>
constexpr Register high(const char* name) {
    return {name, 0xFF, [] { return uint16_t(P.hi()); }, [](uint16_t v) { P.hi() = uint8_t(v); }};
}
template <RegPair& P>
constexpr Register low(const char* name) {
    return {name, 0xFF, [] { return uint16_t(P.lo()); }, [](uint16_t v) { P.lo() = uint8_t(v); }};
}
// For state kept in an int; its range does not follow from the type, so each entry of the table
// gives its own maximum.
template <int& V>
constexpr Register state(const char* name, unsigned maximum) {
    return {name, maximum, [] { return uint16_t(V); }, [](uint16_t v) { V = v; }};
}

// A condition keeps a position in this table, not a name, so the order may change between builds
// but not while the program runs.
const Register registers[] = {
    word<af>("AF"), word<bc>("BC"), word<de>("DE"), word<hl>("HL"), word<ix>("IX"), word<iy>("IY"),
    word<sp>("SP"), word<pc>("PC"), word<saf>("AF'"), word<sbc>("BC'"), word<sde>("DE'"), word<shl>("HL'"),
    high<af>("A"), low<af>("F"), high<bc>("B"), low<bc>("C"), high<de>("D"), low<de>("E"), high<hl>("H"),
    low<hl>("L"), high<ix>("IXH"), low<ix>("IXL"), high<iy>("IYH"), low<iy>("IYL"), high<ir>("I"),
    low<ir>("R"), state<im>("IM", 2), state<iff1>("IFF1", 1), state<iff2>("IFF2", 1),
};

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which a byte above 7Fh in a
    // typed file name can be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives the position in registers, or -1 for a word that is no register; callers use that to tell
// names from numbers.
int registerindex(const std::string& name) {
    const std::string wanted = upper(name);
    for (size_t i = 0; i < std::size(registers); ++i)
        if (wanted == registers[i].name) return int(i);
    return -1;
}

// ---- Numbers ----
bool digitsvalue(const std::string& digits, int base, unsigned long& value) {
    // Eight hex digits reach FFFFFFFF at most, which fits an unsigned long of 32 bits too, so
    // stoul below cannot throw for a value out of range.
    if (digits.empty() || digits.size() > 8) return false;
    // Each character is tested first because stoul alone would take a sign or leading space and
    // would stop quietly at the first bad character, reading "12G" as 12h.
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::stoul(digits, nullptr, base);
    return true;
}

// A number up to maximum: a register's value, #decimal, or hexadecimal (with 0x, $ or h if liked).
unsigned number(const std::string& word, unsigned maximum = 0xFFFF) {
    unsigned long value = 0;
    const int index = registerindex(word);
    bool ok = true;
    // Registers are tried before digits, so "B" is the register and not eleven. The value read is
    // held to maximum as well: `poke 8000 HL` is refused while HL is above FFh.
    if (index >= 0) value = registers[index].get();
    else if (word[0] == '#') ok = digitsvalue(word.substr(1), 10, value);
    else {
        std::string digits = word;
        // Only one decoration comes off: "0x10", "$10" and "10h" all give 16, but "0x10h" keeps
        // its h and fails. A lone "h" stays as it is, and a lone "$" leaves no digits; both are
        // bad numbers.
        if (digits.starts_with("0x") || digits.starts_with("0X")) digits = digits.substr(2);
        else if (digits[0] == '$') digits = digits.substr(1);
        else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
        ok = digitsvalue(digits, 16, value);
    }
    if (!ok) throw CommandError("bad number '" + word + "'");
    // The limit is printed in decimal: 100 given for a byte is 256 and yields "'100' is more than
    // 255".
    if (value > maximum) throw CommandError("'" + word + "' is more than " + std::to_string(maximum));
    return unsigned(value);
}

// The default maximum of number is FFFFh, so the cast loses nothing.
uint16_t address(const std::string& word) { return uint16_t(number(word)); }

// ---- Words ----
Words split(const std::string& line) {
    Words words;
    std::string word;
    // inword is kept apart from the text of the word so that a pair of quotes with nothing between
    // them still counts as a word, an empty one.
    bool quoted = false, inword = false;
    for (const char c : line) {
        // Quotes only switch whether spaces divide words and are dropped themselves: `load "my
        // file" 8000` gives load, my file and 8000. They may also open or close in the middle of a
        // word.
        if (c == '"') {
            quoted = !quoted;
            inword = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inword) words.push_back(word);
            word.clear();
            inword = false;
        } else {
            word += c;
            inword = true;
        }
    }
    // The last word has no space after it to end it; a quote left open takes in the rest of the
    // line.
    if (inword) words.push_back(word);
    return words;
}

// Word 0 is the command, so index 1 is its first argument. The reference returned points into
// words and lives no longer than that list.
const std::string& argument(const Words& words, size_t index, const char* usage) {
    if (index >= words.size()) throw CommandError(std::string("missing argument: ") + usage);
    return words[index];
}

// count includes the command word itself: a command without arguments passes 1.
void noextra(const Words& words, size_t count, const char* usage) {
    if (words.size() > count) throw CommandError("too many arguments: " + std::string(usage));
}

// ---- Conditions ----
Operand operand(std::string text) {
    Operand result;
    // More than two characters are asked for, so that "()" is not taken as an empty address but
    // fails below as a bad number.
    if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
        result.memory = true;
        text = text.substr(1, text.size() - 2);
    }
    // Reached when one side of the operator is blank, as in `A==`.
    if (text.empty()) throw CommandError("missing operand in the condition");
    // The register's position is stored, not its value, so that the condition reads the register
    // afresh at each test. A plain number is fixed here.
    result.registerindex = registerindex(text);
    if (result.registerindex < 0) result.number = uint16_t(number(text));
    return result;
}

// Splits at the first symbol of the table that occurs in the text, so the order of the table
// decides: the two-character symbols have to precede the single ones. With "<" ahead of "<=",
// `A<=5` would be cut into "A" and "=5"; as it stands, "<=" is found at 1 and leaves "A" and "5".
Comparison comparison(const std::string& text) {
    static const std::pair<const char*, Comparison::Op> ops[] = {
        {"==", Comparison::equal}, {"!=", Comparison::unequal}, {"<=", Comparison::lessorequal},
        {">=", Comparison::greaterorequal}, {"<", Comparison::less}, {">", Comparison::greater},
        {"=", Comparison::equal}};
    for (const auto& [symbol, op] : ops) {
        const size_t at = text.find(symbol);
        if (at == std::string::npos) continue;
        return {operand(text.substr(0, at)), operand(text.substr(at + std::char_traits<char>::length(symbol))), op};
    }
    throw CommandError("a condition compares two values: REG==VALUE, (ADDR)!=BYTE, A<#10 ...");
}

std::vector<Comparison> condition(const Words& words, size_t from) {
    std::string text;
    // Joining the words without spaces makes `A == 5` and `A==5` the same text.
    for (size_t i = from; i < words.size(); ++i) text += words[i];
    if (text.empty()) throw CommandError("missing argument: break ADDR if EXPR");
    std::vector<Comparison> all;
    // For "A==5&&BC<#100" the first && is at 4, so "A==5" is parsed and start becomes 6; the next
    // search finds none, the rest is parsed and the list returned. A && at either end leaves an
    // empty piece, which comparison refuses.
    for (size_t start = 0;;) {
        const size_t end = text.find("&&", start);
        all.push_back(comparison(text.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) return all;
        start = end + 2;
    }
}

uint16_t operandvalue(const Operand& side) {
    // Brackets add one step: with HL at 8000h, HL gives 8000h and (HL) the single byte peek finds
    // there. An eight-bit register in brackets serves as an address from 0 to FFh.
    const uint16_t value = side.registerindex >= 0 ? registers[side.registerindex].get() : side.number;
    return side.memory ? peek(value) : value;
}

// ---- Memory as the monitor writes it: the processor's writes, or the bank shown ----
void pokebyte(uint16_t at, uint8_t value) {
    // The banks lie one after another in ram, slotsize bytes each, and the mask turns the address
    // into an offset within the bank; that needs slotsize to be a power of two. The byte reaches
    // the bank shown whether or not the processor has it paged in.
    if (viewbank >= 0 && at >= 0xC000) ram[viewbank * slotsize + (at & (slotsize - 1))] = value;
    else writemem(at, value);
}

// ---- The commands ----
void requirestopped() {
    // Lets step, next and finish be given while the machine runs: they stop it first and then work
    // from that place. A machine already stopped is not announced again.
    if (!machinestopped) stopmachine("stopped");
}

// A scripted command that lets the machine run holds the next ones until it stops.
void runon() {
    resume();
    if (monitorscripted) waitingforstop = 1;
}

void regs(const Words& words) {
    noextra(words, 1, "regs");
    say("PC=%04X SP=%04X AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X", pc.w, sp.w, af.w, bc.w, de.w, hl.w, ix.w,
        iy.w);
    // Any iff1 other than 1 is printed as 0.
    say("AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM=%d IFF1=%d IFF2=%d", saf.w, sbc.w, sde.w, shl.w,
        ir.hi(), ir.lo(), im, iff1 == 1 ? 1 : 0, iff2);
    char flags[9] = "SZ5H3PNC";
    // The letters stand from bit 7 down to bit 0, and a clear bit turns its letter into a dash:
    // F=41h has bits 6 and 0 set and shows "-Z-----C".
    for (int bit = 0; bit < 8; ++bit)
        if (!(af.lo() & (0x80 >> bit))) flags[bit] = '-';
    // Between frames, the next one's start, which a debt carried over has already moved on.
    const int tstate = !framebegun ? -cycles : linebegun ? frametstate() : monitorline * frametiming.linetstates - cycles;
    say("flags %s  T-state %d  frame %llu  paging %02X  model %s", flags, tstate,
        static_cast<unsigned long long>(framesrun), mmv, spec128 ? "128K" : "48K");
}

void mem(const Words& words) {
    noextra(words, 3, "mem ADDR [LEN]");
    uint16_t at = words.size() > 1 ? address(words[1]) : memnext;
    // The limit is one above the largest address, so a length of 10000 covers all of memory; a
    // length of 0 prints nothing.
    const unsigned length = words.size() > 2 ? number(words[2], 0x10000) : 0x80;
    // One row for each 16 bytes, the last one shorter: `mem 8000 14` prints 16 bytes and then 4,
    // and leaves memnext at 8014h. The address wraps from FFFFh to 0000h, while done counts on and
    // ends the loop.
    for (unsigned done = 0; done < length; done += 16) {
        std::string hex, characters;
        char text[8];
        const uint16_t start = at;
        for (unsigned i = 0; i < 16 && done + i < length; ++i, at = uint16_t(at + 1)) {
            const uint8_t value = peek(at);
            std::snprintf(text, sizeof text, " %02X", value);
            hex += text;
            characters += value >= 0x20 && value < 0x7F ? char(value) : '.';
        }
        // Sixteen bytes at three characters each fill the 48 columns; the padding keeps the
        // characters of a short row in line.
        say("%04X %-48s  %s", start, hex.c_str(), characters.c_str());
    }
    memnext = at;
}

void dis(const Words& words) {
    noextra(words, 3, "dis [ADDR] [N]");
    uint16_t at = words.size() > 1 ? address(words[1]) : disnext;
    const unsigned count = words.size() > 2 ? number(words[2], 0x1000) : 0x10;
    for (unsigned i = 0; i < count; ++i) {
        int length = 0;
        say("%s", listing(at, length).c_str());
        // listing hands back the instruction's length through its second parameter, and that is
        // what leads to the next one. Started in the middle of an instruction, the listing shows
        // what the bytes mean from there.
        at = uint16_t(at + length);
    }
    disnext = at;
}

std::vector<uint8_t> bytes(const Words& words, size_t from, const char* usage) {
    // Called only for its check: without at least one value it throws, so callers get a list that
    // is not empty.
    argument(words, from, usage);
    std::vector<uint8_t> values;
    for (size_t i = from; i < words.size(); ++i) values.push_back(uint8_t(number(words[i], 0xFF)));
    return values;
}

void find(const Words& words) {
    const std::vector<uint8_t> wanted = bytes(words, 1, "find BYTE...");
    constexpr int shown = 32;
    int found = 0;
    std::string places;
    // start is wider than an address on purpose: a uint16_t would wrap at FFFFh and the loop would
    // not end. The bytes compared do wrap, so a match may begin at FFFFh and go on at 0000h.
    for (unsigned start = 0; start < 0x10000; ++start) {
        size_t i = 0;
        while (i < wanted.size() && peek(uint16_t(start + i)) == wanted[i]) ++i;
        if (i < wanted.size()) continue;
        char text[8];
        std::snprintf(text, sizeof text, " %04X", start);
        // found counts every match but only the first 32 are listed; 40 matches end in "and 8
        // more".
        if (found++ < shown) places += text;
    }
    const std::string more = found > shown ? " and " + std::to_string(found - shown) + " more" : "";
    if (found == 0) say("not found");
    else say("found at%s%s", places.c_str(), more.c_str());
}

void poke(const Words& words) {
    uint16_t at = address(argument(words, 1, "poke ADDR BYTE..."));
    // bytes reads the whole list before the loop starts, so a bad value at its end stops the
    // command before anything is written.
    for (const uint8_t value : bytes(words, 2, "poke ADDR BYTE...")) {
        pokebyte(at, value);
        at = uint16_t(at + 1);
    }
}

void set(const Words& words) {
    const std::string& name = argument(words, 1, "set REG VALUE");
    const int index = registerindex(name);
    if (index < 0) throw CommandError("no register '" + name + "'");
    // The register's own maximum applies: `set IM 3` and `set A 100` are refused. The value may be
    // another register's, as in `set HL DE`.
    const unsigned value = number(argument(words, 2, "set REG VALUE"), registers[index].maximum);
    noextra(words, 3, "set REG VALUE");
    registers[index].set(uint16_t(value));
}

void bank(const Words& words) {
    noextra(words, 2, "bank N");
    if (words.size() == 1 || upper(words[1]) == "OFF") {
        // viewbank changes only what the monitor reads and writes; the processor's paging stays as
        // it is.
        viewbank = -1;
        say("C000h-FFFFh as the processor sees them");
        return;
    }
    if (!spec128) throw CommandError("banks are in the 128K model only");
    viewbank = int(number(words[1], 7));
    say("C000h-FFFFh show bank %d to the monitor (bank off: as the processor sees them)", viewbank);
}

void load(const Words& words) {
    const std::string& path = argument(words, 1, "load FILE ADDR");
    const uint16_t at = address(argument(words, 2, "load FILE ADDR"));
    noextra(words, 3, "load FILE ADDR");
    // The second argument is the room from ADDR to the top of memory: 100h bytes for FF00h, 10000h
    // for address 0.
    const FileData file = readfile(path.c_str(), 0x10000u - at);
    if (!file.ok()) throw CommandError(path + ": " + file.reason);
    for (size_t i = 0; i < file.bytes.size(); ++i) pokebyte(uint16_t(at + i), file.bytes[i]);
    say("%zu bytes loaded at %04Xh", file.bytes.size(), at);
}

void save(const Words& words) {
    const char* usage = "save FILE ADDR LEN";
    const std::string& path = argument(words, 1, usage);
    const uint16_t at = address(argument(words, 2, usage));
    // The length may reach the top of memory but not pass it, so the addresses below do not wrap.
    const unsigned length = number(argument(words, 3, usage), 0x10000u - at);
    noextra(words, 4, usage);
    std::vector<uint8_t> content(length);
    // Read through peek, so with a bank shown it is that bank's bytes from C000h up that go into
    // the file.
    for (unsigned i = 0; i < length; ++i) content[i] = peek(uint16_t(at + i));
    const std::string failure = writefile(path.c_str(), content);
    if (!failure.empty()) throw CommandError(path + ": " + failure);
    say("%u bytes saved from %04Xh", length, at);
}

void trace(const Words& words) {
    const std::string& path = argument(words, 1, "trace FILE | trace off");
    noextra(words, 2, "trace FILE | trace off");
    // The trace before is closed first, so that naming the same file again starts it afresh rather
    // than having it open twice.
    if (tracefile) std::fclose(tracefile);
    tracefile = nullptr;
    if (upper(path) != "OFF") {
        tracefile = std::fopen(path.c_str(), "w");
        if (!tracefile) throw CommandError(path + ": cannot be written");
    }
    breakpointschanged();
}

std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Takes a breakpoint that is parsed in full, so a command with an error uses up no number.
// Deleting does not give numbers back, which keeps those already shown by `list` valid.
void addbreakpoint(Breakpoint point, const Words& words) {
    point.number = nextbreakpoint++;
    point.text = joined(words);
    breakpoints.push_back(std::move(point));
    breakpointschanged();
    // Printed from the list because point has been moved from and its text can no longer be relied
    // on.
    say("%d: %s", breakpoints.back().number, breakpoints.back().text.c_str());
}

void breakat(const Words& words) {
    Breakpoint point;
    point.low = address(argument(words, 1, "break ADDR [if EXPR]"));
    if (words.size() > 2) {
        if (upper(words[2]) != "IF") throw CommandError("break ADDR if EXPR: 'if' was expected");
        // Words 0 to 2 are break, the address and if; the condition starts at word 3. Without one
        // the list stays empty, which conditionholds takes as true.
        point.condition = condition(words, 3);
    }
    addbreakpoint(std::move(point), words);
}

void watch(const Words& words) {
    Breakpoint point;
    point.kind = Breakpoint::write;
    size_t at = 1;
    if (words.size() > 1 && upper(words[1]) == "READ") {
        point.kind = Breakpoint::read;
        ++at;
    }
    const std::string& range = argument(words, at, "watch [read] ADDR[-ADDR]");
    noextra(words, at + 1, "watch [read] ADDR[-ADDR]");
    // The search starts at the second character, so there is always something before the dash;
    // "-8000" is left whole and fails as a bad number.
    const size_t dash = range.find('-', 1);
    // A register given here is read once, now: `watch HL` stays at the address HL holds at this
    // moment, unlike a register in a condition.
    point.low = address(range.substr(0, dash));
    // A single address is a range whose ends are equal; 8000-80FF sets them to 8000h and 80FFh.
    point.high = dash == std::string::npos ? point.low : address(range.substr(dash + 1));
    if (point.high < point.low) throw CommandError("the range ends before it starts");
    addbreakpoint(std::move(point), words);
}

void port(const Words& words) {
    Breakpoint point;
    point.kind = Breakpoint::port;
    const std::string& text = argument(words, 1, "port PORT[/MASK]");
    noextra(words, 2, "port PORT[/MASK]");
    const size_t slash = text.find('/');
    point.low = address(text.substr(0, slash));
    // Without a mask all 16 bits of the port count; `port FE/FF` leaves only the low eight to be
    // compared.
    if (slash != std::string::npos) point.mask = address(text.substr(slash + 1));
    addbreakpoint(std::move(point), words);
}

void interrupt(const Words& words) {
    noextra(words, 1, "int");
    Breakpoint point;
    point.kind = Breakpoint::interrupt;
    addbreakpoint(std::move(point), words);
}

void list(const Words& words) {
    noextra(words, 1, "list");
    int shown = 0;
    // Number 0 marks the breakpoints `next` sets for itself, which are not the user's and are left
    // out here.
    for (const Breakpoint& point : breakpoints)
        if (point.number) say("%d: %s", point.number, point.text.c_str()), ++shown;
    if (!shown) say("no breakpoints");
}

void remove(const Words& words) {
    noextra(words, 2, "delete [N]");
    if (words.size() == 1) {
        // Those of `next` survive, so deleting everything does not lose the place where a `next`
        // under way is to stop.
        std::erase_if(breakpoints, [](const Breakpoint& point) { return point.number != 0; });
    } else {
        const unsigned wanted = number(words[1]);
        const size_t before = breakpoints.size();
        std::erase_if(breakpoints, [&](const Breakpoint& point) { return point.number != 0 && unsigned(point.number) == wanted; });
        // An unchanged size means nothing matched. `delete 0` ends here too, as the test above
        // excludes number 0.
        if (breakpoints.size() == before) throw CommandError("no breakpoint " + words[1]);
    }
    breakpointschanged();
}

void step(const Words& words) {
    noextra(words, 2, "step [N]");
    const unsigned count = words.size() > 1 ? number(words[1]) : 1;
    // Comes after the arguments are read, so a mistyped count does not stop a running machine.
    requirestopped();
    steps(int(count));
}

void next(const Words& words) {
    noextra(words, 1, "next");
    requirestopped();
    InstructionBytes code{};
    // Four bytes are enough for the longest instruction; the address wraps at the top of memory.
    for (size_t i = 0; i < code.size(); ++i) code[i] = peek(uint16_t(pc.w + i));
    const Decoded instruction = decode(code);
    // Other instructions cannot run long before the one after them, so `next` is a single step for
    // them.
    if (!iscall(instruction) && !isrepeatingblock(instruction)) {
        steps(1);
        return;
    }
    // A breakpoint right behind the instruction: a three-byte CALL at 8000h gives 8003h. It skips
    // addbreakpoint, keeping number 0, taking none from the user's count and printing nothing.
    Breakpoint after;
    after.low = uint16_t(pc.w + instruction.length);
    breakpoints.push_back(after);
    breakpointschanged();
    runon();
}

void finish(const Words& words) {
    noextra(words, 1, "finish");
    requirestopped();
    // Set before breakpointschanged, because a `finish` under way is one of the reasons for
    // decoding every instruction, and before the machine runs on.
    finishsp = sp.w;
    breakpointschanged();
    runon();
}

void cont(const Words& words) {
    noextra(words, 1, "cont");
    // If the machine already runs there is nothing to resume, but a script still has to wait for
    // the next stop.
    if (machinestopped) runon();
    else if (monitorscripted) waitingforstop = 1;
}

void stop(const Words& words) {
    noextra(words, 1, "stop");
    if (machinestopped) say("already stopped");
    else stopmachine("stopped");
}

// Only raises the flag; the command itself ends nothing.
void quit(const Words&) { monitorquit = 1; }

// Declared early because the table below names help and help walks the table.
void help(const Words&);

struct Command {
    const char* name;
    const char* shortname;
    void (*run)(const Words&);
    const char* syntax;
    const char* meaning;
};

// help prints the entries in this order, and findcommand reaches help for "?" as the last but one,
// so a new command goes above help.
const Command commands[] = {
    {"regs", "r", regs, "regs", "registers, interrupt state, T-state, frame, paging, model"},
    {"step", "s", step, "step [N]", "N instructions (an interrupt taken counts as one)"},
    {"next", "n", next, "next", "over a CALL, RST or repeating block instruction"},
    {"finish", "f", finish, "finish", "on to the return from the current call"},
    {"cont", "c", cont, "cont", "the machine goes on"},
    {"stop", "", stop, "stop", "stops the machine (F9 in the window too)"},
    {"break", "b", breakat, "break ADDR [if EXPR]", "stop before ADDR (EXPR: A==5, (HL)!=0, BC<#100 && ...)"},
    {"watch", "w", watch, "watch [read] ADDR[-ADDR]", "stop after a write (or read) of memory there"},
    {"port", "p", port, "port PORT[/MASK]", "stop after an IN or OUT on the port"},
    {"int", "i", interrupt, "int", "stop after the next interrupt"},
    {"list", "l", list, "list", "the breakpoints"},
    {"delete", "del", remove, "delete [N]", "breakpoint N, or all of them"},
    {"mem", "m", mem, "mem [ADDR] [LEN]", "memory in hex and characters"},
    {"dis", "d", dis, "dis [ADDR] [N]", "N instructions disassembled"},
    {"find", "", find, "find BYTE...", "where the bytes are"},
    {"poke", "", poke, "poke ADDR BYTE...", "writes memory"},
    {"set", "", set, "set REG VALUE", "changes a register (A, HL, AF', IX, IXH, PC, IM, IFF1...)"},
    {"bank", "", bank, "bank [N|off]", "shows 128K bank N at C000h to the monitor"},
    {"load", "", load, "load FILE ADDR", "raw bytes into memory"},
    {"save", "", save, "save FILE ADDR LEN", "memory into a file"},
    {"trace", "", trace, "trace FILE|off", "a line per instruction run into FILE"},
    {"help", "h", help, "help", "this list"},
    {"quit", "q", quit, "quit", "ends the program as F10 does"},
};

void help(const Words&) {
    say("numbers are hex, #decimal; a register name stands for its value");
    for (const Command& command : commands) {
        // Tests the first character: an empty short form means the command has none.
        const std::string shortform = *command.shortname ? std::string(" (") + command.shortname + ")" : "";
        say("  %-32s %s", (command.syntax + shortform).c_str(), command.meaning);
    }
}

// The pointer returned is into the constant table and stays valid; null means no such command.
const Command* findcommand(const std::string& word) {
    std::string lower = word;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The test for an empty short form matters: the line `""` has an empty first word, which would
    // otherwise match `stop`, the first entry without one.
    for (const Command& command : commands)
        if (lower == command.name || (*command.shortname && lower == command.shortname)) return &command;
    if (lower == "?") return &commands[std::size(commands) - 2];
    return nullptr;
}

} // namespace

// All comparisons must hold and the first that fails ends the test; an empty list holds. Values
// compare as unsigned 16-bit numbers, so FFFFh is the largest, not -1.
bool conditionholds(const std::vector<Comparison>& condition) {
    for (const Comparison& test : condition) {
        const uint16_t left = operandvalue(test.left), right = operandvalue(test.right);
        bool holds = false;
        switch (test.op) {
        case Comparison::equal: holds = left == right; break;
        case Comparison::unequal: holds = left != right; break;
        case Comparison::less: holds = left < right; break;
        case Comparison::lessorequal: holds = left <= right; break;
        case Comparison::greater: holds = left > right; break;
        case Comparison::greaterorequal: holds = left >= right; break;
        }
        if (!holds) return false;
    }
    return true;
}

bool actsatonce(const std::string& line) {
    const Words words = split(line);
    if (words.empty()) return false;
    const Command* command = findcommand(words[0]);
    // Comparing the functions rather than the words covers the short form and any capitals: "q"
    // and "STOP" count too. The line is only looked at here, not run.
    return command && (command->run == stop || command->run == quit);
}

void monitorcommand(const std::string& line) {
    const Words words = split(line);
    if (words.empty()) return;
    const Command* command = findcommand(words[0]);
    try {
        // Thrown inside the try, so an unknown word is reported the same way as a command that
        // fails.
        if (!command) throw CommandError("unknown command '" + words[0] + "' (help lists them)");
        command->run(words);
    } catch (const CommandError& error) {
        say("error: %s", error.what());
    }
}

void resetmonitor() {
    // Comes first, so that whatever it leaves in the flags and in monitorout is overwritten by the
    // starting values below.
    endmonitor();
    monitoron = 1;
    monitorended = monitorquit = monitorscripted = waitingforstop = 0;
    monitorout.clear();
    nextbreakpoint = 1;
    skipbreak = framebegun = linebegun = monitorline = 0;
    framesrun = 0;
    viewbank = -1;
    memnext = disnext = 0;
}
