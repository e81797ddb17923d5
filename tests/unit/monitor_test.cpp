// The monitor on a headless machine: where breakpoints, watches and ports stop it, how step,
// next and finish move it, what its commands show and change, and that bad input changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "monitor/monitor.h"
#include "tempdir.h"
#include "unit/machine_fixture.h"

namespace {

using testmachine::hexeq;
using testmachine::poke;

// The monitor's breakpoints and output are globals, so they are reset before and after each test.
// SP starts at F000h to keep the stack in RAM, away from code; the first push then writes EFFFh
// and EFFEh, addresses that several tests count on.
class Monitor : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        resetmonitor();
        sp.w = 0xF000;
    }
    void TearDown() override { resetmonitor(); }

    // What the command said.
    static std::string command(const std::string& line) {
        // Swapping empties monitorout, so each call returns what has gathered since the last one.
        // A stop report left by rununtilstop would come ahead of the answer, so tests that compare
        // a whole answer clear it first.
        monitorcommand(line);
        std::string said;
        said.swap(monitorout);
        return said;
    }

    // Frames until the monitor stops the machine, at most a few; false when it never did.
    static bool rununtilstop() {
        // runframe returns false when the monitor has stopped the machine. After a complete frame
        // the interrupt request is raised here, as runframe's caller must do; after a stop it is
        // left alone. The limit lets a test of something that must not stop come to an end.
        for (int frame = 0; frame < 5; ++frame) {
            if (!runframe()) return true;
            intreq = 1;
        }
        return false;
    }
};

// A command and the start of what it says.
struct Said {
    const char* line;
    const char* said;
};

// 8000 LD A,1; 8002 INC A; 8003 JR 8002
const std::vector<uint8_t> countingloop = {0x3E, 0x01, 0x3C, 0x18, 0xFD};

TEST_F(Monitor, BreakpointStopsBeforeItsInstructionAndContGoesPastIt) {
    poke(0x8000, countingloop);
    pc.w = 0x8000;
    command("break 8002");
    // The first stop comes after LD A,1 and before INC A. On cont the instruction at the
    // breakpoint runs, JR leads back to 8002, and the second stop finds A at 2.
    ASSERT_TRUE(rununtilstop());
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_TRUE(hexeq(af.hi(), 1)) << "INC A ran before the stop";
    EXPECT_NE(monitorout.find("break 1"), std::string::npos) << monitorout;
    EXPECT_NE(monitorout.find("8002  3C           INC A"), std::string::npos) << monitorout;
    command("cont");
    ASSERT_TRUE(rununtilstop());
    EXPECT_TRUE(hexeq(pc.w, 0x8002));
    EXPECT_TRUE(hexeq(af.hi(), 2)) << "one pass of the loop, from the breakpoint on";
}

// The breakpoint a `cont` goes past is only the one stopped at: one set after frames have run
// without any stops the first time its address comes.
TEST_F(Monitor, ABreakpointSetLaterStopsTheFirstTime) {
    poke(0x8000, {0x18, 0xFE}); // JR 8000
    pc.w = 0x8000;
    command("stop");
    // Leaving a stop at 8000 lets the machine go past that address once. The full frame that
    // follows must use this up, or the new breakpoint at 8000 would be passed over and ins would
    // grow.
    command("cont");
    ASSERT_TRUE(runframe());
    intreq = 1;
    command("break 8000");
    const uint64_t before = ins;
    ASSERT_TRUE(rununtilstop());
    EXPECT_EQ(ins, before);
}

TEST_F(Monitor, ConditionalBreakpointStopsWhereItsConditionHolds) {
    // Numbers are hexadecimal unless marked with #, so #12 is 0Ch while 20 is 20h. A value in
    // brackets is the byte at that address: both (9000) and (hl) give 33h here. With B at 0Bh, a>9
    // && a<b leaves 0Ah alone.
    const struct {
        const char* condition;
        uint8_t a;
    } cases[] = {
        {"a==5", 5}, {"A = #12", 12}, {"a>=20", 0x20}, {"a>9 && a<b", 0x0A}, {"(9000)==a", 0x33}, {"(hl)<=a", 0x33},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh machine and monitor; otherwise the breakpoints of the case
        // before would still be set.
        SetUp();
        poke(0x8000, countingloop);
        pc.w = 0x8000;
        bc.hi() = 0x0B;
        hl.w = 0x9000;
        poke(0x9000, {0x33});
        command("break 8003 if a==99"); // never holds, and does not hide the other
        command(std::string("break 8003 if ") + c.condition);
        ASSERT_TRUE(rununtilstop()) << c.condition;
        EXPECT_TRUE(hexeq(af.hi(), c.a)) << c.condition;
    }
}

TEST_F(Monitor, AStepThatTakesTheInterruptShowsItAndCountsItAsAStep) {
    poke(0x8000, {0x00, 0x00, 0x00});
    pc.w = 0x8000;
    im = 1;
    iff1 = iff2 = 1;
    intreq = 1;
    command("stop");
    const uint64_t before = ins;
    // The request is already pending, but the NOP at 8000 runs first and the interrupt is taken
    // after it. That takes the second step without adding to ins, and pushing PC moves SP from
    // F000h to EFFEh.
    const std::string said = command("step 2");
    EXPECT_EQ(ins - before, 1u) << "the interrupt was the second step";
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_TRUE(hexeq(sp.w, 0xEFFE));
    EXPECT_NE(said.find("8000  00           NOP\ninterrupt, mode 1, to 0038h\n0038"), std::string::npos) << said;
}

TEST_F(Monitor, NextRunsOverACallAndABlockMove) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t after;
    } cases[] = {
        {"CALL", {0xCD, 0x00, 0x90}, 0x8003},
        {"RST", {0xFF}, 0x8001},
        {"LDIR", {0xED, 0xB0}, 0x8002},
    };
    for (const auto& c : cases) {
        SetUp();
        poke(0x8000, c.code);
        poke(0x9000, {0x3E, 0x07, 0xC9}); // LD A,7; RET
        // poke stores through the read entry, so this handler lands in the ROM that RST 38h runs;
        // writemem would put it where no read looks.
        poke(0x0038, {0x3E, 0x07, 0xC9});
        pc.w = 0x8000;
        hl.w = 0xA000, de.w = 0xB000, bc.w = 0x0010;
        command("stop");
        command("next");
        // next over these instructions only sets the machine going: the stop comes later, from the
        // frame loop, so the test has to run frames to reach it.
        EXPECT_FALSE(machinestopped) << c.name;
        ASSERT_TRUE(rununtilstop()) << c.name;
        EXPECT_TRUE(hexeq(pc.w, c.after)) << c.name;
        if (c.code[0] == 0xED) EXPECT_EQ(bc.w, 0) << "the whole move";
        else EXPECT_EQ(af.hi(), 7) << c.name;
        monitorout.clear();
        EXPECT_EQ(command("list"), "no breakpoints\n") << "next leaves nothing behind";
    }
}

TEST_F(Monitor, FinishStopsAtTheReturnOfTheCurrentCallNotOfOnesItMakes) {
    poke(0x8000, {0xCD, 0x00, 0x90, 0x00});       // CALL 9000; NOP
    poke(0x9000, {0xCD, 0x00, 0x91, 0x3E, 0x07, 0xC9}); // CALL 9100; LD A,7; RET
    poke(0x9100, {0xC9});
    pc.w = 0x8000;
    command("break 9000");
    ASSERT_TRUE(rununtilstop());
    // At 9000 the stack holds the return address 8003. The inner RET comes back to 9003 with SP at
    // EFFEh, still inside the call, and must not stop. The RET at 9005 brings SP back to F000h,
    // and A at 7 shows that the code between them ran.
    command("finish");
    ASSERT_TRUE(rununtilstop());
    EXPECT_TRUE(hexeq(pc.w, 0x8003));
    EXPECT_EQ(af.hi(), 7);
    EXPECT_TRUE(hexeq(sp.w, 0xF000));
}

// A watch or a port stops the machine after the instruction that met it, naming what it did.
TEST_F(Monitor, WatchesAndPortsStopAfterTheInstructionThatMetThem) {
    // LDIR stops on its fifth pass with PC still at 8000, because the move is unfinished. LD
    // (7FFF),HL meets the watch with its high byte alone. Offset FEh is -2, so IX+d is 8FFEh. OUT
    // puts A in the port's high byte: 12FEh. In the last case EI and the NOPs take 4 T-states
    // each, so a 69888 T-state frame runs 17472 (4440h) of them; the next frame starts at C440h
    // and takes the interrupt after that instruction.
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        const char* watch;
        const char* said;
        uint16_t pc;
    } cases[] = {
        {"PUSH", {0xC5}, "watch efff", "watch 1: write EFFFh by the instruction at 8000h", 0x8001},
        {"LDIR into the range", {0xED, 0xB0}, "watch b004-b005", "watch 1: write B004h", 0x8000},
        {"LD (nn),HL across the boundary", {0x22, 0xFF, 0x7F}, "watch 8000", "watch 1: write 8000h", 0x8003},
        {"a read of (IX+d)", {0xDD, 0x7E, 0xFE}, "watch read 8ffe", "watch 1: read 8FFEh", 0x8003},
        {"OUT", {0xD3, 0xFE}, "port fe/ff", "port 1: out 12FEh", 0x8002},
        {"IN A,(C)", {0xED, 0x78}, "port 7ffe", "port 1: in 7FFEh", 0x8002},
        {"the interrupt's push", {0xFB, 0x00, 0x00}, "watch effe", "watch 1: write EFFEh by the interrupt after C440h", 0x0038},
    };
    for (const auto& c : cases) {
        SetUp();
        poke(0x8000, c.code);
        pc.w = 0x8000;
        hl.w = 0xB000, de.w = 0xB000, bc.w = 0x7FFE, ix.w = 0x9000, af.hi() = 0x12;
        im = 1;
        command(c.watch);
        ASSERT_TRUE(rununtilstop()) << c.name;
        EXPECT_NE(monitorout.find(c.said), std::string::npos) << c.name << ": " << monitorout;
        EXPECT_TRUE(hexeq(pc.w, c.pc)) << c.name;
    }
}

TEST_F(Monitor, AWatchOnMemoryNothingTouchesNeverStops) {
    poke(0x8000, countingloop);
    pc.w = 0x8000;
    command("watch 4000-7fff");
    // The loop itself lies in this range, so the test also shows that fetching instructions does
    // not count as reading.
    command("watch read 8000-ffff");
    command("port 0/0"); // every port: the loop uses none
    EXPECT_FALSE(rununtilstop());
}

TEST_F(Monitor, IntStopsAfterTheNextInterruptOnce) {
    poke(0x8000, {0xFB, 0x76}); // EI; HALT
    poke(0x0038, {0xFB, 0xC9});  // EI; RET
    pc.w = 0x8000;
    im = 1;
    command("int");
    // HALT waits through the first frame, then the request raised by rununtilstop is taken in the
    // next. The stop comes before the handler's EI, and the int entry is gone afterwards.
    ASSERT_TRUE(rununtilstop());
    EXPECT_TRUE(hexeq(pc.w, 0x0038));
    EXPECT_NE(monitorout.find("int 1: interrupt taken"), std::string::npos) << monitorout;
    monitorout.clear();
    EXPECT_EQ(command("list"), "no breakpoints\n");
}

// Frames run through the monitor, with a breakpoint that never hits, a watch, or a stop and
// steps across frames, leave the machine exactly as execz80 leaves it, in either machine.
TEST_F(Monitor, FramesThroughTheMonitorEndAsTheProcessorsOwn) {
    // Interrupts stay off for most of the loop, so a frame often starts with them off and the
    // exact machine's request has gone when EI comes: DI; LD B,28h; DJNZ $; EI; NOP; JR 8000
    const std::vector<uint8_t> program = {0xF3, 0x06, 0x28, 0x10, 0xFE, 0xFB, 0x00, 0x18, 0xF7};
    for (const int exact : {0, 1}) {
        SCOPED_TRACE(exact ? "exact machine" : "documented machine");
        auto start = [&] {
            SetUp();
            // SetUp clears exactmachine, so it can be chosen only after that call.
            exactmachine = exact;
            poke(0x8000, program);
            poke(0x0038, {0x0C, 0xFB, 0xC9}); // INC C; EI; RET
            pc.w = 0x8000;
            im = 1;
            cycles = 0;
        };
        start();
        for (int frame = 0; frame < 4; ++frame) {
            execz80();
            intreq = 1;
        }
        const auto expected = testmachine::Registers::now();
        const uint64_t expectedins = ins;
        const int expectedcycles = cycles;
        for (const char* setting : {"break ffff", "watch 4000", "stepped"}) {
            start();
            if (std::string(setting) == "stepped") {
                // The stepped run begins in the middle of a frame, from a stop at the EI. Its
                // steps are measured by ins and not by the number of commands, since a step that
                // takes an interrupt leaves ins unchanged.
                command("break 8005");
                ASSERT_TRUE(rununtilstop());
                command("delete");
                while (ins < expectedins) command("step"); // monitorframeend raises the request
                ASSERT_TRUE(runframe()) << "the last frame ends with the budget its last step spent";
                intreq = 1;
            } else {
                command(setting);
                for (int frame = 0; frame < 4; ++frame) {
                    ASSERT_TRUE(runframe()) << setting;
                    intreq = 1;
                }
            }
            EXPECT_EQ(testmachine::Registers::now(), expected) << setting;
            EXPECT_EQ(ins, expectedins) << setting;
            EXPECT_EQ(cycles, expectedcycles) << setting;
        }
    }
    exactmachine = 0;
}

TEST_F(Monitor, CommandsShowAndChangeTheMachine) {
    // The order matters, as each command works on what earlier ones left: dis, mem and find read
    // the poked bytes, and regs shows the values just set. Deleting entry 1 does not renumber
    // entry 2.
    const Said cases[] = {
        {"poke 8000 3e #1 c9", ""},
        {"dis 8000 2", "8000  3E 01        LD A,01h\n8002  C9           RET\n"},
        {"mem 8000 3", "8000  3E 01 C9                                         >..\n"},
        {"find 01 c9", "found at 8001\n"},
        {"find 12 34 56", "not found\n"},
        {"set hl 0x1234", ""},
        {"set AF' 5", ""},
        {"set ixh ab", ""},
        {"set im 2", ""},
        {"regs", "PC=8000 SP=F000 AF=0000 BC=0000 DE=0000 HL=1234 IX=AB00 IY=0000\n"
                 "AF'=0005 BC'=0000 DE'=0000 HL'=0000 I=00 R=00 IM=2 IFF1=0 IFF2=0\n"},
        {"break 8000 if (hl)==0", "1: break 8000 if (hl)==0\n"},
        {"port 7ffe/1", "2: port 7ffe/1\n"},
        {"list", "1: break 8000 if (hl)==0\n2: port 7ffe/1\n"},
        {"delete 1", ""},
        {"list", "2: port 7ffe/1\n"},
    };
    pc.w = 0x8000;
    for (const auto& c : cases) {
        const std::string said = command(c.line);
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << c.line;
    }
}

TEST_F(Monitor, BankShowsA128KBankAtC000) {
    testmachine::startmachine(1);
    ram[3 * 0x4000 + 5] = 0x42;
    EXPECT_EQ(command("mem c005 1").substr(0, 7), "C005  0");
    // With the reset map C000 shows bank 0, which is empty. The bank command changes what mem and
    // poke reach at C000, and bank off returns to the paged bank.
    command("bank 3");
    EXPECT_EQ(command("mem c005 1").substr(0, 8), "C005  42");
    command("poke c006 43");
    EXPECT_EQ(ram[3 * 0x4000 + 6], 0x43);
    command("bank off");
    EXPECT_EQ(command("mem c005 1").substr(0, 7), "C005  0");
}

TEST_F(Monitor, SaveAndLoadRawBytes) {
    TempDir folder;
    const std::string file = (folder.path / "block.bin").string();
    poke(0x8000, {1, 2, 3, 4});
    EXPECT_EQ(command("save \"" + file + "\" 8001 3"), "3 bytes saved from 8001h\n");
    // Three bytes from FFFEh would need an address past FFFFh, so the load is refused rather than
    // wrapped to 0. Only the start of the message is compared.
    EXPECT_EQ(command("load " + file + " fffe").substr(0, file.size() + 9), "error: " + file + ": ")
        << "the file does not fit";
    EXPECT_EQ(command("load " + file + " 9000"), "3 bytes loaded at 9000h\n");
    EXPECT_EQ(command("mem 9000 4").substr(0, 17), "9000  02 03 04 00");
}

TEST_F(Monitor, TraceWritesEachInstructionWithTheRegistersAfter) {
    TempDir folder;
    const std::string file = (folder.path / "trace.txt").string();
    poke(0x8000, countingloop);
    pc.w = 0x8000;
    command("trace " + file);
    // The stop comes before JR runs, so the trace holds exactly two lines, each with the registers
    // its instruction left: A is 01h, then 02h.
    command("break 8003");
    ASSERT_TRUE(rununtilstop());
    command("trace off");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "8000  3E 01        LD A,01h          AF=0100 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=F000\n"
                          "8002  3C           INC A             AF=0200 BC=0000 DE=0000 HL=0000 IX=0000 IY=0000 SP=F000\n");
}

// A bad command says why on one line and leaves the machine as it was.
TEST_F(Monitor, BadCommandsSayWhyAndChangeNothing) {
    // Arguments are read as hexadecimal while the limits are printed in decimal: 10000 is 65536,
    // one above the largest address, and 100 is 256, one above the largest byte.
    const Said cases[] = {
        {"frobnicate", "error: unknown command 'frobnicate' (help lists them)\n"},
        {"break", "error: missing argument: break ADDR [if EXPR]\n"},
        {"break zz", "error: bad number 'zz'\n"},
        {"break 10000", "error: '10000' is more than 65535\n"},
        {"break 8000 when a==1", "error: break ADDR if EXPR: 'if' was expected\n"},
        {"break 8000 if", "error: missing argument: break ADDR if EXPR\n"},
        {"break 8000 if a", "error: a condition compares two values: REG==VALUE, (ADDR)!=BYTE, A<#10 ...\n"},
        {"break 8000 if ()==1", "error: bad number '()'\n"},
        {"poke 8000", "error: missing argument: poke ADDR BYTE...\n"},
        {"poke 8000 100", "error: '100' is more than 255\n"},
        {"set", "error: missing argument: set REG VALUE\n"},
        {"set q 1", "error: no register 'q'\n"},
        {"set im 3", "error: '3' is more than 2\n"},
        {"watch 9000-8000", "error: the range ends before it starts\n"},
        {"delete 7", "error: no breakpoint 7\n"},
        {"bank 3", "error: banks are in the 128K model only\n"},
        {"mem 8000 #", "error: bad number '#'\n"},
        {"regs now", "error: too many arguments: regs\n"},
        {"load /nonexistent/file 8000", "error: /nonexistent/file: "},
        {"trace /nonexistent/file", "error: /nonexistent/file: cannot be written\n"},
    };
    poke(0x8000, countingloop);
    const auto before = testmachine::Registers::now();
    const std::vector<uint8_t> memory(ram, ram + 0x10000);
    for (const auto& c : cases) {
        const std::string said = command(c.line);
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << c.line;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.line;
    }
    EXPECT_EQ(testmachine::Registers::now(), before);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), ram));
    EXPECT_TRUE(breakpoints.empty());
    EXPECT_FALSE(machinestopped);
}

TEST_F(Monitor, EndOfInputLeavesTheMachineRunningWithoutBreakpoints) {
    poke(0x8000, countingloop);
    pc.w = 0x8000;
    command("break 8002");
    command("trace " + std::string("/dev/null"));
    ASSERT_TRUE(rununtilstop());
    endmonitor();
    EXPECT_FALSE(machinestopped);
    EXPECT_TRUE(breakpoints.empty());
    EXPECT_EQ(tracefile, nullptr);
    // PC still stands in the loop that the breakpoint at 8002 had stopped, so five frames without
    // a stop show that the breakpoint no longer acts.
    EXPECT_FALSE(rununtilstop());
    EXPECT_FALSE(monitoring()) << "the frame loop is execz80 again";
}

} // namespace
