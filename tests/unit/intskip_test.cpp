// A test program of the real machine's interrupt behaviour, int_skip, run on the exact machine
// over the OpenSE ROM: the counts it prints are the real machine's.
#include <sstream>

#include "rom_fixture.h"
#include "testdata.h"
#include "snapshot/snapshot.h"

using namespace testmachine;

namespace {

// The screen's text, row by row, as the ROM's character set at 0x3D00 draws it; a cell that
// matches no character (nor its inverse) reads '?'.
std::vector<std::string> screentext() {
    std::vector<std::string> rows;
    for (int row = 0; row < 24; ++row) {
        std::string text;
        for (int column = 0; column < 32; ++column) {
            uint8_t cell[8];
            for (int line = 0; line < 8; ++line)
                cell[line] = readmem(uint16_t(0x4000 + ((row & 0x18) << 8) + ((row & 7) << 5) + column + (line << 8)));
            char found = '?';
            for (int code = 32; code < 128 && found == '?'; ++code) {
                const uint8_t* glyph = lorom + 0x3D00 + 8 * (code - 32);
                bool same = true, inverse = true;
                for (int line = 0; line < 8; ++line) {
                    same = same && glyph[line] == cell[line];
                    inverse = inverse && uint8_t(~glyph[line]) == cell[line];
                }
                if (same || inverse) found = char(code);
            }
            text += found;
        }
        rows.push_back(text);
    }
    return rows;
}

// The program's report: the row that starts with label, with the label and the spaces after
// the text cut off.
std::string after(const std::vector<std::string>& rows, const std::string& label) {
    for (const std::string& row : rows)
        if (row.rfind(label, 0) == 0) {
            const std::string rest = row.substr(label.size());
            return rest.substr(0, rest.find_last_not_of(' ') + 1);
        }
    return "(no row " + label + ")";
}

// The real 48K: the frame interrupt stays asserted for 32 T-states, long enough for a short
// routine to be entered twice; EI and the DD and FD prefixes hold it off for one more
// instruction, so long blocks of them never take it; the NMOS chip reads IFF2 late in LD A,I
// and LD A,R.
TEST(IntSkip, CountsAsTheRealMachine) {
    SKIP_WITHOUT_TESTDATA("software");
    bootopense(0);
    exactmachine = 1;
    const std::string path = (testdata::folder() / "software" / "zxnext-tests-zx48" / "int_skip.sna").string();
    ASSERT_EQ(loadsnapshot(path.c_str()).status, SnapshotStatus::done);
    runframes(600);
    const std::vector<std::string> rows = screentext();
    exactmachine = 0;
    std::string shown;
    for (const std::string& row : rows) shown += "|" + row + "|\n";
    SCOPED_TRACE(shown);
    EXPECT_GE(std::stoi(after(rows, "ISR entries per /INT signal:")), 2);
    EXPECT_EQ(after(rows, "LD A,I IFF2 reading: "), "CPU bug");
    EXPECT_EQ(after(rows, "LD A,R IFF2 reading: "), "CPU bug");
    for (const char* inhibiting : {"DD      |", "FD      |", "DDFD    |", "EI      |", "DI      |"})
        EXPECT_EQ(after(rows, inhibiting), "   0 |OK |inhibits ISR") << inhibiting;
    for (const char* allowing : {"NOP     |", "SCF+CCF |"}) {
        const int count = std::stoi(after(rows, allowing));
        EXPECT_GE(count, 49) << allowing;
        EXPECT_LE(count, 52) << allowing;
    }
}

} // namespace
