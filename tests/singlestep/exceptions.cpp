// The table of exceptions: every way in which the documented machine's processor departs on
// purpose from the real Z80, as the per-opcode comparison meets it. The exact machine has none.
#include "exceptions.h"

#include <sstream>
#include <string>

#include "flags.h"

// Reads a chart word by word into a set with one bit for each opcode byte, the byte after the
// prefixes; the prefixes themselves are named by an exception's groups. The table below calls this
// while it is being built, before main runs, so a word that is not hexadecimal makes std::stoi
// throw where nothing can catch it, and the program ends before any test starts. Words may overlap
// or come in any order, since setting a bit twice changes nothing.
std::bitset<256> opcodes(std::string_view chart) {
    std::bitset<256> set;
    // An exception for a whole group, such as the one for bit 7 of R, is written with an empty
    // chart rather than "00-FF". Only a chart of length 0 counts: one holding just spaces is not
    // empty, finds no words below and gives a set that covers nothing. After this line an empty
    // chart falls through, as the loop then has no word to read and the full set is returned as it
    // is.
    if (chart.empty()) set.set();
    // The stream needs a std::string, so the view's characters are copied first. The outer braces
    // matter: with round brackets in their place the line would declare a function called words
    // that takes a string, and the loop below would not compile.
    std::istringstream words{std::string(chart)};
    std::string word;
    // Extraction skips any run of white space, so charts split over several string literals in the
    // table work as long as a space stays at the join. Without it two words would merge: "9F" and
    // "A0-A3" would become "9FA0-A3", which is read as one word.
    while (words >> word) {
        // The first two characters are the opcode in base 16, with no 0x needed. For "88-8F" this
        // gives 0x88, and for "CE" it gives 0xCE.
        const int first = std::stoi(word.substr(0, 2), nullptr, 16);
        // A word longer than two characters is a range: the character at index 2 is stepped over
        // without being looked at, and the two after it are the last opcode. "88-8F" gives 0x8F. A
        // single opcode is a range of one, so "CE" runs from 0xCE to 0xCE. A range left open, as
        // in "88-", hands std::stoi an empty string, which throws.
        const int last = word.size() > 2 ? std::stoi(word.substr(3, 2), nullptr, 16) : first;
        // Both ends are included, so "88-8F" sets eight bits. The counter is an int because a
        // uint8_t would wrap from 0xFF to 0 and never leave a range that ends at FF, such as
        // "FE-FF". A range written backwards sets nothing and raises no error. Two hex digits
        // reach 0xFF at most, which keeps the index inside the 256 bits.
        for (int op = first; op <= last; ++op) set.set(size_t(op));
    }
    // For "A0-B7 E6 EE F6" the set holds 24 opcodes from the range and 3 single ones, 27 in all.
    // The comparison looks a case up here by the last byte of its opcode name, so for the ddcb and
    // fdcb groups it is the operation byte that counts, not the displacement.
    return set;
}

namespace {

// The two flag bits that the Z80's documentation leaves undefined, bits 5 and 3 of F, or 0x28
// together. Many entries below excuse them, alone or ORed with other flags. The mask is exact: if
// F differs by 0x29 and only F53 is excused, 0x01 is left over and the case still fails. An entry
// that gives "f" without a mask excuses the whole register instead.
constexpr unsigned F53 = flag::F5 | flag::F3;

} // namespace

// In the order of the groups.
const std::vector<Exception> exceptions = {
    // Every group.
    {.groups = "base cb ed dd fd ddcb fdcb", .opcodes = opcodes(""), .excused = {{"r", 0x80}},
     .reason = "R counts all eight bits: bit 7 takes the carry out of bit 6"},

    // Unprefixed, and the same instructions after DD and FD.
    {.groups = "base dd fd", .opcodes = opcodes("04 0C 14 1C 24 2C 34 3C"),
     .excused = {{"f", F53}}, .reason = "INC ORs bits 5 and 3 of the result into their old values"},
    {.groups = "base", .opcodes = opcodes("07 0F 17 1F"),
     .excused = {{"f", flag::H | flag::N | F53}},
     .reason = "RLCA, RRCA, RLA and RRA change only the carry"},
    {.groups = "base dd fd", .opcodes = opcodes("09 19 29 39"),
     .excused = {{"f", flag::H | F53}},
     .reason = "ADD HL,rr writes only H, N and C, and sees a carry out of bit 11 only when "
               "bits 12 and 11 go from 0 1 to 1 0"},
    {.groups = "base", .opcodes = opcodes("2F"), .excused = {{"f", F53}},
     .reason = "CPL sets H and N and keeps every other flag"},
    {.groups = "base", .opcodes = opcodes("37"), .excused = {{"f", flag::H | flag::N | F53}},
     .reason = "SCF sets C and keeps every other flag"},
    {.groups = "base dd fd", .opcodes = opcodes("3F"), .excused = {{"f", flag::N | F53}},
     .reason = "CCF moves the old carry into H, inverts C and keeps every other flag"},
    {.groups = "base", .opcodes = opcodes("76"), .excused = {{"pc"}},
     .reason = "HALT runs again until a frame interrupt is pending, and none is"},
    {.groups = "base dd fd", .opcodes = opcodes("88-8F 98-9F CE DE"),
     .excused = {{"f", flag::H | flag::P}},
     .reason = "ADC and SBC leave the incoming carry out of H and P/V"},
    {.groups = "base dd fd", .opcodes = opcodes("90-9F B8-BF D6 DE FE"),
     .excused = {{"f", flag::H}},
     .reason = "SUB, SBC and CP see a half borrow only when bit 3 of A is 0 and bit 3 of the "
               "difference is 1"},
    {.groups = "base dd fd", .opcodes = opcodes("A0-B7 E6 EE F6"), .excused = {{"f", flag::H}},
     .reason = "AND, XOR and OR leave H as it was"},
    {.groups = "base dd fd", .opcodes = opcodes("B8-BF FE"), .excused = {{"f", F53}},
     .reason = "CP takes bits 5 and 3 from the difference"},
    {.groups = "base ed",
     .opcodes = opcodes("DB D3 40 41 48 49 50 51 58 59 60 61 68 69 78 79 A2 A3 AA AB B2 B3 BA BB"),
     .when = When::OddPort,
     .excused = {{"ports"}, {"read"}, {"f", flag::S | flag::Z | F53 | flag::P}},
     .reason = "nothing answers an odd port: a read gives 0 and a write reaches no device"},
    {.groups = "base", .opcodes = opcodes("F3"), .excused = {{"iff2"}},
     .reason = "DI leaves iff2 as it was, for RETN and RETI to copy back"},
    {.groups = "base", .opcodes = opcodes("FB"), .excused = {{"iff1"}, {"iff2"}},
     .reason = "EI takes effect only after the next instruction: iff1 holds its delay state "
               "and iff2 is set when it takes effect"},

    // CB, and the same operations on (IX+d) and (IY+d).
    {.groups = "cb ddcb fdcb", .opcodes = opcodes("00-3F"),
     .excused = {{"f", flag::H | flag::N}},
     .reason = "the rotates and shifts leave H and N as they were"},
    {.groups = "cb ddcb fdcb", .opcodes = opcodes("40-7F"),
     .excused = {{"f", flag::H | flag::N | F53}},
     .reason = "BIT leaves H and N as they were and takes bits 5 and 3 from the tested bit alone"},

    // ED.
    {.groups = "ed", .opcodes = opcodes("40 48 50 58 60 68 78"),
     .excused = {{"f", flag::H | flag::N | flag::C}},
     .reason = "IN r,(C) leaves H and N as they were and clears C"},
    {.groups = "ed", .opcodes = opcodes("42 52 62 72"), .excused = {{"f", flag::H | F53}},
     .charges = {{15, 16}},
     .reason = "SBC HL,rr charges 16, keeps bits 5 and 3, and sees a half borrow only when bit "
               "11 of HL is 0 and bit 11 of the difference is 1"},
    {.groups = "ed", .opcodes = opcodes("4A 5A 6A 7A"), .excused = {{"f", F53}},
     .charges = {{15, 16}}, .reason = "ADC HL,rr charges 16 and clears bits 5 and 3"},
    {.groups = "ed", .opcodes = opcodes("43 4B 53 5B 63 6B 73 7B"), .charges = {{20, 24}},
     .reason = "the ED word loads charge 24"},
    {.groups = "ed", .opcodes = opcodes("44 4C 54 5C 64 6C 74 7C"), .excused = {{"f", flag::H}},
     .reason = "NEG sees a half borrow only when bit 3 of the result is 1"},
    {.groups = "ed", .opcodes = opcodes("47 4F"), .charges = {{9, 8}},
     .reason = "LD I,A and LD R,A charge 8"},
    {.groups = "ed", .opcodes = opcodes("4F"), .extrarsteps = 1,
     .reason = "LD R,A stores A, and the instruction's own step then counts on from it"},
    {.groups = "ed", .opcodes = opcodes("57 5F"), .excused = {{"f", 0xFE}},
     .reason = "LD A,I and LD A,R leave the flags as they were"},
    {.groups = "ed", .opcodes = opcodes("5F"), .excused = {{"a"}},
     .reason = "LD A,R reads R before the instruction's own step"},
    {.groups = "ed", .opcodes = opcodes("67 6F"), .excused = {{"f", flag::H | flag::N}},
     .charges = {{18, 20}}, .reason = "RRD and RLD charge 20 and leave H and N as they were"},
    {.groups = "ed", .opcodes = opcodes("70 71"), .noeffect = true,
     .reason = "ED 70 and ED 71 reach no port and change nothing, for 12 T-states"},
    {.groups = "ed", .opcodes = opcodes("77 7F"), .charges = {{8, 4}}, .noeffect = true,
     .reason = "ED 77 and ED 7F change nothing, for 4 T-states"},
    {.groups = "ed", .opcodes = opcodes("A0 A8 B0 B8"),
     .excused = {{"f", flag::H | flag::N | F53}},
     .reason = "the block loads change only P/V, set while BC is not 0"},
    {.groups = "ed", .opcodes = opcodes("A1 A9 B1 B9"), .excused = {{"f", flag::H | flag::C | F53}},
     .charges = {{16, 20}, {21, 28}},
     .reason = "the block compares form their flags as CP, then P/V from BC; a pass charges 20, "
               "a repeating pass 28"},
    {.groups = "ed", .opcodes = opcodes("A2 A3 AA B2 B3 BA BB"),
     .excused = {{"f", flag::H | flag::P | flag::N | flag::C}},
     .reason = "the block input and output instructions take S, Z, bits 5 and 3 from the "
               "decremented B, set N and keep H, P/V and C"},
    {.groups = "ed", .opcodes = opcodes("B2 B3 BA BB"), .excused = {{"f", F53}},
     .reason = "a repeating block input or output pass forms bits 5 and 3 as a single pass does"},
    {.groups = "ed", .opcodes = opcodes("A3 AB"), .charges = {{16, 24}},
     .reason = "OUTI and OUTD charge 24"},
    {.groups = "ed", .opcodes = opcodes("AB"), .excused = {{"f"}},
     .reason = "OUTD changes only P/V, set while the decremented B is not 0"},

    // DD and FD.
    {.groups = "dd fd",
     .opcodes = opcodes("00-08 0A-18 1A-20 27 28 2F 30-33 37 38 47-4B 8F 90-93 97-9B 9F "
                        "A0-A3 A7-AB AF B0-B3 B7-BB BF C0-CA CC CE-DC DE-E0 E2 E4 E6-E8 EA-EC "
                        "EE-F8 FA-FC FE FF"),
     .charges = {{anycharge, 0}}, .noeffect = true,
     .reason = "an opcode without an index form consumes the prefix and itself, changes nothing "
               "and charges nothing"},
    {.groups = "dd fd", .opcodes = opcodes("3B-43 4F-53 57-5B 5F 78-7B 7F 80-83 87-8B"),
     .charges = {{8, 4}, {10, 6}, {11, 7}},
     .reason = "an instruction that touches neither HL nor (HL) runs as without the prefix, at "
               "the unprefixed charge"},
    {.groups = "dd fd", .opcodes = opcodes("3A"), .charges = {{17, 20}},
     .reason = "LD A,(nn) behind a prefix charges 20"},
    {.groups = "dd fd", .opcodes = opcodes("CD"), .charges = {{21, 17}},
     .reason = "CALL nn behind a prefix charges the unprefixed 17"},
    {.groups = "dd fd", .opcodes = opcodes("76"), .excused = {{"pc"}}, .charges = {{8, 4}},
     .reason = "HALT behind a prefix charges 4 and steps back to the HALT byte, which runs "
               "next while no frame interrupt is pending"},
    {.groups = "dd", .opcodes = opcodes("21 26 2A"), .charges = {{14, 19}, {11, 19}, {20, 19}},
     .reason = "LD IX,nn, LD IXH,n and LD IX,(nn) charge 19"},
    {.groups = "fd", .opcodes = opcodes("21 26 2A"), .charges = {{14, 16}, {11, 12}, {20, 24}},
     .reason = "LD IY,nn charges 16, LD IYH,n 12 and LD IY,(nn) 24"},
    {.groups = "dd fd", .opcodes = opcodes("2E"), .charges = {{11, 14}},
     .reason = "LD IXL,n and LD IYL,n charge 14"},
    {.groups = "dd fd", .opcodes = opcodes("64 65"), .excused = {{"ix", 0xFF00}, {"iy", 0xFF00}},
     .reason = "DD 64 and DD 65 copy the real H or L into the high index half"},
    {.groups = "dd fd", .opcodes = opcodes("6C 6D"), .excused = {{"ix", 0x00FF}, {"iy", 0x00FF}},
     .reason = "DD 6C and DD 6D copy the real H or L into the low index half"},
    {.groups = "dd fd", .opcodes = opcodes("A4-A6 AE B4-B6"), .excused = {{"f", flag::N}},
     .reason = "AND, XOR and OR on (IX+d), and AND and OR on an index half, leave N as it was"},

    // DD CB and FD CB.
    {.groups = "ddcb fdcb", .opcodes = opcodes(""), .extrarsteps = 1,
     .reason = "fetching the displacement and the operation of DD CB and FD CB steps R once "
               "more, three steps in all"},
    {.groups = "ddcb fdcb",
     .opcodes = opcodes("00-05 07-0D 0F-15 17-1D 1F-25 27-2D 2F-37 38-3D 3F 80-85 87-8D 8F-95 "
                        "97-9D 9F-A5 A7-AD AF-B5 B7-BD BF-C5 C7-CD CF-D5 D7-DD DF-E5 E7-ED "
                        "EF-F5 F7-FD FF"),
     .charges = {{anycharge, 0}}, .noeffect = true,
     .reason = "the forms that would also copy the result into a register, and the shift at 36, "
               "consume their four bytes, change nothing and charge nothing"},
};
