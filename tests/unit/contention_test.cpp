// The exact machine's timing against the ULA in a running machine: a loop in contended memory
// loses to the picture fetch exactly the T-states the ULA's pattern takes from its accesses, and
// a port cycle waits by its port's high byte and low bit, with its device seeing it in its last
// T-state, on both models.
#include "machine_fixture.h"
#include "ulapattern.h"

using namespace testmachine;

namespace {

const FrameTiming& timingof(int model) { return model ? timing128 : timing48; }

// Runs the instruction at pc as the exact machine from frame T-state start; returns its
// T-states.
int stepat(int start) {
    curline = 0;
    cycles = 0;
    const int budget = frametstate() - start;
    cycles = budget;
    stepz80();
    return budget - cycles;
}

class Contention : public Machine {
protected:
    void TearDown() override { exactmachine = 0; }

    static void startexact(int model) {
        startmachine(model);
        exactmachine = 1;
    }
};

// ---- A loop timed against the frame ----

// INC HL; JP back: its opcode fetches, then the jump's two address reads. INC HL's two internal
// T-states hold IR on the bus, which I = 0 keeps out of contended memory.
std::vector<uint8_t> countingloop(uint16_t at) {
    return {0x23, 0xC3, uint8_t(at), uint8_t(at >> 8)};
}

// How many times the loop at a contended (or uncontended) address counts in a frame of the
// 48K from its first T-state: instructions run until one starts at or after the frame's end.
unsigned expectedcount(bool contended) {
    const auto cycle = [&](int& t, int length) {
        if (contended) t += ulapattern::wait(timing48, t);
        t += length;
    };
    const int frameend = timing48.lines * timing48.linetstates;
    unsigned count = 0;
    int t = 0;
    for (bool incrementnext = true; t < frameend; incrementnext = !incrementnext) {
        if (incrementnext) {
            cycle(t, 4);
            t += 2;
            ++count;
        } else {
            cycle(t, 4);
            cycle(t, 3);
            cycle(t, 3);
        }
    }
    return count;
}

TEST_F(Contention, LoopInContendedMemoryLosesWhatTheFetchTakes) {
    struct Place {
        uint16_t address;
        bool contended;
    };
    for (const Place place : {Place{0x6000, true}, Place{0x8000, false}}) {
        startexact(0);
        poke(place.address, countingloop(place.address));
        pc.w = place.address;
        execz80();
        EXPECT_EQ(hl.w, expectedcount(place.contended) & 0xFFFF) << "loop at " << std::hex << place.address;
    }
    EXPECT_LT(expectedcount(true), expectedcount(false));
}

// ---- Port cycles ----

struct PortCase {
    const char* name;
    int model;
    uint8_t paged;      // the 128K's paging register: the bank at 0xC000
    uint16_t port;
    int phase;          // of the port cycle's first T-state in the ULA's 8-T-state pattern
    int iotstates;      // the port cycle's length with its waits
    int seenat;         // where in it (from its first T-state) the device sees it
};

class PortTiming : public Contention, public testing::WithParamInterface<PortCase> {
protected:
    void SetUp() override {
        Contention::SetUp();
        const PortCase& c = GetParam();
        startexact(c.model);
        if (c.model) memmapwrite(c.paged);
    }
    // The frame T-state of the port cycle's first T-state: on the second picture line, at the
    // case's phase, after the 7 T-states of the opcode fetch and the read of n.
    static int iostart() { return timingof(GetParam().model).firstcontended + timingof(GetParam().model).linetstates + 16 + GetParam().phase; }
};

// IN A,(n) from uncontended memory: 7 T-states, then the port cycle.
TEST_P(PortTiming, InputWaitsByItsPort) {
    const PortCase& c = GetParam();
    poke(codeaddress, {0xDB, uint8_t(c.port)});
    pc.w = codeaddress;
    af.hi() = uint8_t(c.port >> 8);
    EXPECT_EQ(stepat(iostart() - 7), 7 + c.iotstates);
}

// OUT (n),A to the ULA's port: the border changes at the moment the ULA sees the write.
TEST_P(PortTiming, OutputWaitsByItsPortAndTheULASeesItInItsLastTState) {
    const PortCase& c = GetParam();
    poke(codeaddress, {0xD3, uint8_t(c.port)});
    pc.w = codeaddress;
    af.hi() = uint8_t(c.port >> 8);
    uladat = 0;
    borderrecord.count = 0;
    EXPECT_EQ(stepat(iostart() - 7), 7 + c.iotstates);
    if (c.port & 1) return;
    ASSERT_EQ(borderrecord.count, 1) << "the border colour is the high byte's low three bits";
    EXPECT_EQ(borderrecord.changes[0].moment, iostart() + c.seenat);
}

// The high byte's colour bits are not 0, so that a write to the ULA changes the border.
INSTANTIATE_TEST_SUITE_P(
    Contention, PortTiming,
    testing::Values(
        // High byte uncontended, odd port: 4 T-states that never wait.
        PortCase{"Uncontended48", 0, 0, 0x81FF, 0, 4, 3},
        // High byte uncontended, the ULA's port: 1 T-state, then a wait and 3.
        PortCase{"UlaPort48", 0, 0, 0x81FE, 0, 4 + 5, 8},
        PortCase{"UlaPortLatePhase48", 0, 0, 0x81FE, 6, 4 + 0, 3},
        // High byte contended, odd port: each of the 4 T-states waits.
        PortCase{"ContendedHigh48", 0, 0, 0x41FF, 0, 4 + 6 + 6, 15},
        PortCase{"ContendedHighPhase2_48", 0, 0, 0x41FF, 2, 4 + 4 + 6, 13},
        // High byte contended, the ULA's port: a wait, 1 T-state, a wait and 3.
        PortCase{"ContendedUlaPort48", 0, 0, 0x41FE, 0, 4 + 6, 9},
        PortCase{"ContendedUlaPortPhase7_48", 0, 0, 0x41FE, 7, 4 + 6, 9},
        PortCase{"Uncontended128", 1, 0, 0x81FF, 0, 4, 3},
        PortCase{"UlaPort128", 1, 0, 0x81FE, 0, 4 + 5, 8},
        PortCase{"ContendedHigh128", 1, 0, 0x41FF, 0, 4 + 6 + 6, 15},
        PortCase{"ContendedUlaPort128", 1, 0, 0x41FE, 0, 4 + 6, 9},
        // The 128K's slot at 0xC000 is contended while an odd bank is paged there.
        PortCase{"OddBankHigh128", 1, 7, 0xC1FF, 0, 4 + 6 + 6, 15},
        PortCase{"EvenBankHigh128", 1, 6, 0xC1FF, 0, 4, 3}),
    byname());

} // namespace
