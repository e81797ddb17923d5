// The speed benchmark: runs the emulated machine headless (no window, timer or sound) on fixed
// workloads and prints, for each, emulated frames per second, the ratio to real time (50 frames
// a second), Z80 instructions per second and host time per frame, then one machine-readable line
// "RESULT workload=... key=value ...".
//
//   bench [--frames N] [--rom FILE] [--only idle|halt|busy|sound|render|cpm|tape] [--cpm PROGRAM.COM]
//         [--tape FILE] [--break ADDR] [--exact]
//
// --break sets a breakpoint at ADDR (hex) through the monitor, so the frames run one instruction
// at a time with the check between them; pick an address the workload never reaches (0 for busy).
// --exact runs every workload on the real Z80 ("Exact machine") in place of the documented one.
#include <allegro.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "monitor/monitor.h"
#include "sound/sound.h"
#include "tape/tape.h"
#include "ula/ula.h"
#include "z80.h"
#include "files/files.h"
#include "basictyping.h"

namespace {

using Clock = std::chrono::steady_clock;

// A ROM image of either model ("128.rom" is the larger); only its first 16 KB are used.
constexpr size_t largestrom = 0x8000;

struct Options {
    int frames = 2000;
    std::string rom = "/usr/share/spectrum-roms/opense.rom";
    std::string only;
    std::string cpm;
    std::string tape = "../shared/testdata/software/aydemos-monster-1990/aydemos-giga.tzx";
    std::string breakpoint;
    bool exact = false;
};

// The whole file, of at most limit bytes; the run ends when it cannot be read.
std::vector<uint8_t> readinput(const std::string& name, size_t limit) {
    FileData file = readfile(name.c_str(), limit);
    if (!file.ok()) {
        std::fprintf(stderr, "bench: cannot read %s: %s\n", name.c_str(), file.reason.c_str());
        std::exit(EXIT_FAILURE);
    }
    return std::move(file.bytes);
}

// A 48K machine with the given ROM image, reset, as the program starts it.
void start48k(const std::string& rom) {
    const std::vector<uint8_t> image = readinput(rom, largestrom);
    if (image.size() < 0x4000) {
        std::fprintf(stderr, "bench: %s is shorter than 16384 bytes\n", rom.c_str());
        std::exit(EXIT_FAILURE);
    }
    spec128 = 0;
    rebuildmem();
    std::memcpy(lorom, image.data(), 0x4000);
    resetz80();
    intreq = 0;
}

// Runs frames as the main loop does, raising the frame interrupt after each one; with a
// breakpoint set, through the monitor.
void runframes(int frames) {
    for (int i = 0; i < frames; ++i) {
        runframe();
        intreq = 1;
    }
}

void report(const char* workload, int frames, uint64_t instructions, Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double fps = frames / seconds;
    const double ratio = fps / 50.0;
    const double ips = double(instructions) / seconds;
    const double usperframe = seconds * 1e6 / frames;
    std::printf("%-6s %8.0f frames/s  %8.1f x real time  %8.2f M instructions/s  %8.1f us/frame\n",
                workload, fps, ratio, ips / 1e6, usperframe);
    std::printf("RESULT workload=%s frames=%d instructions=%" PRIu64
                " fps=%.0f ratio=%.1f ips=%.0f us_per_frame=%.2f\n",
                workload, frames, instructions, fps, ratio, ips, usperframe);
}

// What a run of frames took.
struct Timed {
    uint64_t instructions;
    Clock::duration elapsed;
};

Timed measureframes(int frames) {
    const uint64_t before = ins;
    const auto start = Clock::now();
    runframes(frames);
    return {ins - before, Clock::now() - start};
}

// Runs and reports frames.
void timeframes(const char* workload, int frames) {
    const Timed timed = measureframes(frames);
    report(workload, frames, timed.instructions, timed.elapsed);
}

// The ROM at its prompt: it waits for a key between frame interrupts.
void idle(const Options& options) {
    start48k(options.rom);
    runframes(300); // the start-up (memory test, screen) is over well before this
    timeframes("idle", options.frames);
}

// A program that waits for every frame interrupt with HALT, as games and demos do between
// frames: the ROM's interrupt routine runs once a frame, and the rest is HALT.
const uint8_t haltprogram[] = {
    0xFB,       // 8000 EI
    0x76,       // 8001 HALT
    0x18, 0xFC, // 8002 JR 8000
};

void halt(const Options& options) {
    start48k(options.rom);
    runframes(300); // the ROM's start-up sets up what its interrupt routine needs
    std::memcpy(ram + 0x8000, haltprogram, sizeof haltprogram);
    pc.w = 0x8000;
    timeframes("halt", options.frames);
}

// A machine-code loop that keeps the processor busy every T-state with a broad mix: block
// moves, indexed loads and arithmetic, CB and indexed CB operations, 16-bit arithmetic with
// carry, the stack, DAA and a relative loop. Interrupts are off, so no time goes to the ROM.
// Half its data is in contended memory (the block move's source and the IX operands, at 0x6000,
// above the screen), where on the exact machine the ULA's picture fetch holds the processor.
const uint8_t busyprogram[] = {
    0xF3,                   // 8000 DI
    0x31, 0x00, 0xFF,       // 8001 LD SP,FF00
    // loop:
    0x21, 0x00, 0x60,       // 8004 LD HL,6000
    0x11, 0x00, 0xA0,       // 8007 LD DE,A000
    0x01, 0x40, 0x00,       // 800A LD BC,0040
    0xED, 0xB0,             // 800D LDIR
    0xDD, 0x21, 0x00, 0x60, // 800F LD IX,6000
    0xFD, 0x21, 0x00, 0xA0, // 8013 LD IY,A000
    0x06, 0x20,             // 8017 LD B,20
    // inner:
    0xDD, 0x7E, 0x05,       // 8019 LD A,(IX+5)
    0xFD, 0x86, 0x03,       // 801C ADD A,(IY+3)
    0xDD, 0x77, 0x06,       // 801F LD (IX+6),A
    0xCB, 0x27,             // 8022 SLA A
    0xCB, 0x1F,             // 8024 RR A
    0x87,                   // 8026 ADD A,A
    0x8F,                   // 8027 ADC A,A
    0xE6, 0x7F,             // 8028 AND 7F
    0xEE, 0x55,             // 802A XOR 55
    0xF6, 0x01,             // 802C OR 01
    0xFE, 0x40,             // 802E CP 40
    0xD5,                   // 8030 PUSH DE
    0xE1,                   // 8031 POP HL
    0x29,                   // 8032 ADD HL,HL
    0xED, 0x52,             // 8033 SBC HL,DE
    0xED, 0x5A,             // 8035 ADC HL,DE
    0xDD, 0x23,             // 8037 INC IX
    0xFD, 0x2B,             // 8039 DEC IY
    0xDD, 0xCB, 0x00, 0x06, // 803B RLC (IX+0)
    0xFD, 0xCB, 0x01, 0x46, // 803F BIT 0,(IY+1)
    0x27,                   // 8043 DAA
    0x2F,                   // 8044 CPL
    0x10, 0xD2,             // 8045 DJNZ inner (8019)
    0x18, 0xBB,             // 8047 JR loop (8004)
};

void startbusy(int exact, const Options& options) {
    exactmachine = exact;
    realula(exact);
    start48k(options.rom);
    std::memcpy(ram + 0x8000, busyprogram, sizeof busyprogram);
    pc.w = 0x8000;
}

// The exact machine's speed as a share of the documented machine's. The two run busy in turns,
// a round of frames each from the program's start, and each is reported by its fastest round:
// a moment of other work on the host, which slows whichever machine runs then, moves neither
// figure unless it lasts through all the rounds.
void busyshare(const Options& options) {
    constexpr int rounds = 10;
    const int frames = std::max(1, options.frames / rounds);
    Timed fastest[2] = {{0, Clock::duration::max()}, {0, Clock::duration::max()}};
    for (int round = 0; round < rounds; ++round) {
        for (int exact = 0; exact < 2; ++exact) {
            startbusy(exact, options);
            const Timed timed = measureframes(frames);
            if (timed.elapsed < fastest[exact].elapsed) fastest[exact] = timed;
        }
    }
    report("busy-documented", frames, fastest[0].instructions, fastest[0].elapsed);
    report("busy", frames, fastest[1].instructions, fastest[1].elapsed);
    const double share = 100 * std::chrono::duration<double>(fastest[0].elapsed).count() /
                         std::chrono::duration<double>(fastest[1].elapsed).count();
    std::printf("busy   the exact machine at %.1f%% of the documented machine's frames a second\n", share);
    std::printf("RESULT workload=busy-exact-share percent=%.1f\n", share);
}

void busy(const Options& options) {
    if (options.exact) {
        busyshare(options);
        return;
    }
    startbusy(0, options);
    timeframes("busy", options.frames);
}

// The busy loop in the 128K model with the sound chip's registers written on every pass (some
// ten times a frame, more often than music players write them): channel A's pitch from R and
// its amplitude, over a steady note on channel B. The frame's samples are made after each frame,
// as the main loop does with sound on. Timed with the chip off, then on.
// LD BC,FFFD; LD A,register; OUT (C),A; LD B,BF; LD A,value; OUT (C),A
std::vector<uint8_t> writechip(uint8_t reg, uint8_t value) {
    return {0x01, 0xFD, 0xFF, 0x3E, reg, 0xED, 0x79, 0x06, 0xBF, 0x3E, value, 0xED, 0x79};
}

const uint8_t soundwrites[] = {
    0x01, 0xFD, 0xFF,       // loop: LD BC,FFFD
    0xAF, 0xED, 0x79,       // XOR A; OUT (C),A       channel A's period
    0x06, 0xBF,             // LD B,BF
    0xED, 0x5F, 0xED, 0x79, // LD A,R; OUT (C),A
};
constexpr size_t busyloopstart = 4;  // the busy program's loop, after DI and LD SP
constexpr size_t busyloopjump = 2;   // its last instruction, the JR back to the loop

std::vector<uint8_t> soundprogram() {
    std::vector<uint8_t> code = {0xF3, 0x31, 0x00, 0xFF}; // DI; LD SP,FF00
    for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{7, 0x38}, // the three tones, no noise
                                     {2, 0xC8}, {9, 0x0C}}) {             // a steady note on channel B
        const std::vector<uint8_t> write = writechip(reg, value);
        code.insert(code.end(), write.begin(), write.end());
    }
    const size_t loop = code.size();
    code.insert(code.end(), std::begin(soundwrites), std::end(soundwrites));
    const std::vector<uint8_t> amplitude = writechip(8, 0x0F); // channel A at the loudest
    code.insert(code.end(), amplitude.begin(), amplitude.end());
    code.insert(code.end(), std::begin(busyprogram) + busyloopstart, std::end(busyprogram) - busyloopjump);
    code.push_back(0x18); // JR loop
    code.push_back(uint8_t(int(loop) - int(code.size() + 1)));
    return code;
}

void sound(const Options& options) {
    const std::vector<uint8_t> code = soundprogram();
    double usperframe[2] = {};
    uint8_t samples[linesperframe];
    for (const int chip : {0, 1}) {
        start48k(options.rom);
        spec128 = 1; // the program runs with interrupts off: the ROM never runs
        rebuildmem();
        aychip = chip;
        resetz80();
        std::memcpy(ram + 2 * slotsize, code.data(), code.size()); // bank 2, at 0x8000
        pc.w = 0x8000;
        const uint64_t before = ins;
        const auto start = Clock::now();
        for (int i = 0; i < options.frames; ++i) {
            execz80();
            makesamples(samples);
            intreq = 1;
        }
        const auto elapsed = Clock::now() - start;
        usperframe[chip] = std::chrono::duration<double, std::micro>(elapsed).count() / options.frames;
        report(chip ? "sound-chip-on" : "sound-chip-off", options.frames, ins - before, elapsed);
    }
    std::printf("sound chip: %.1f%% more time per frame\n", (usperframe[1] / usperframe[0] - 1) * 100);
}

// drawscr and drawscrdbl on the busy program's screen, drawn into a memory bitmap that stands
// in for the window, in microseconds per call.
void timedraw(const char* name, void (*draw)(), int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) draw();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    std::printf("%-20s %8.2f us/call\n", name, us);
    std::printf("RESULT workload=render draw=%s calls=%d us_per_call=%.2f\n", name, calls, us);
}

// The border of a tape loading: a change of colour every 200 T-states, stripes all over.
void loadingstripes() {
    borderrecord.first = 2;
    borderrecord.count = 0;
    for (int moment = 0; moment < tstatesperframe; moment += 200)
        borderrecord.changes[size_t(borderrecord.count++)] = {moment, uint8_t(borderrecord.count % 2 ? 6 : 1)};
}

// The framed picture with the border at each window size, with scanlines and without.
void framedrender(int calls) {
    loadingstripes();
    showborder = 1;
    for (const int withscanlines : {1, 0})
        for (int scale = 1; scale <= 4; ++scale) {
            size = scale > 1;
            winsize = scale;
            scanlines = withscanlines;
            const std::string name = "framed-x" + std::to_string(scale) + (withscanlines ? "-scanlines" : "");
            timedraw(name.c_str(), drawframed, calls);
        }
}

void render(const Options& options) {
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(8);
    b = create_bitmap(512, 384);
    screen = create_bitmap(4 * framedwidth, 4 * framedheight); // the largest window
    maketables();
    spec128 = 0; // the screen is then the flat image's 0x4000
    for (int i = 0; i < 0x1B00; ++i) ram[0x4000 + i] = uint8_t(i * 7 + (i >> 5)); // busy picture
    timedraw("drawscr", drawscr, options.frames);
    timedraw("drawscrdbl", drawscrdbl, options.frames);
    framedrender(options.frames);
}

// A CP/M program on a flat 64 KB of RAM, run by the frame loop as the machine runs. As in CP/M,
// 0x0000 jumps to the warm boot and 0x0005 to BDOS, whose address at 0x0006 is also the top of
// the program's memory. Both places hold a jump to itself: the processor spins there to the end of
// the frame, which costs little, and stands on it when the frame ends, in either machine. The
// bench then answers a BDOS call it finds (2: the character in E; 9: the string at DE up to "$")
// and returns to the caller, or ends the run at the warm boot.
constexpr uint16_t bdosentry = 0xFE00;  // also the top of the program's memory
constexpr uint16_t warmboot = 0xFE02;

// The program is loaded at 0x0100 and must fit below BDOS.
constexpr size_t largestprogram = bdosentry - 0x100;

// JP target at address.
void placejump(uint16_t address, uint16_t target) {
    ram[address] = 0xC3;
    ram[address + 1] = uint8_t(target);
    ram[address + 2] = uint8_t(target >> 8);
}

// JR to itself at address.
void placespin(uint16_t address) {
    ram[address] = 0x18;
    ram[address + 1] = 0xFE;
}

void bdoscall() {
    if (bc.lo() == 2) {
        std::putchar(de.lo());
    } else if (bc.lo() == 9) {
        for (uint16_t a = de.w; readmem(a) != '$'; ++a) std::putchar(readmem(a));
    }
    std::fflush(stdout);
    const uint8_t low = readmem(sp.w);
    pc.w = uint16_t(low | readmem(uint16_t(sp.w + 1)) << 8);
    sp.w = uint16_t(sp.w + 2);
}

void cpm(const Options& options) {
    const std::vector<uint8_t> program = readinput(options.cpm, largestprogram);
    for (int slot = 0; slot < 4; ++slot) readarray[slot] = writearray[slot] = ram + slot * slotsize;
    viewslots();
    std::memset(ram, 0, 0x10000);
    std::memcpy(ram + 0x100, program.data(), program.size());
    placejump(0x0000, warmboot);
    placejump(0x0005, bdosentry);
    placespin(warmboot);
    placespin(bdosentry);
    pc.w = 0x100;
    sp.w = bdosentry;
    iff1 = iff2 = 0;
    intreq = 0;
    const uint64_t before = ins;
    int calls = 0;
    const auto start = Clock::now();
    for (;;) {
        execz80();
        if (pc.w == warmboot) break;
        if (pc.w == bdosentry) {
            bdoscall();
            ++calls;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t instructions = ins - before;
    // The count takes in the jumps that wait out the frame of each call, at most a frame's worth.
    std::printf("\ncpm    %" PRIu64 " instructions in %.3f s, %.2f M instructions/s, %d BDOS calls\n",
                instructions, seconds, double(instructions) / seconds / 1e6, calls);
    std::printf("RESULT workload=cpm instructions=%" PRIu64 " seconds=%.3f ips=%.0f calls=%d\n",
                instructions, seconds, double(instructions) / seconds, calls);
}

// A tape loaded through the ROM's LOAD "", typed as OpenSE BASIC takes it, letter by letter:
// the time from the Enter that starts it to the end of the tape's last block, against the
// tape's own length. Auto-play starts the tape when the ROM reads the port.
void holdkeys(const std::vector<int>& codes) {
    for (const int code : codes) key[code] = 1;
    runframes(3);
    for (const int code : codes) key[code] = 0;
    runframes(8);
}

// Types a line, leaving the Enter that starts it held; it is let go three frames later.
void typeandenter(const std::string& text) {
    typeinto(text, holdkeys);
    key[KEY_ENTER] = 1;
}

double tapeseconds(const Tape& tape) {
    TapePlace place;
    uint64_t length = 0, total = 0;
    while (nextstretch(tape, place, true, length) != TapeEvent::end) total += length;
    return double(total) / tzxclock;
}

void tapeload(const Options& options) {
    TapeRead read = readtapefile(options.tape, readinput(options.tape, largesttapefileof(options.tape.c_str())));
    if (!read.tape) {
        std::fprintf(stderr, "bench: %s: %s\n", options.tape.c_str(), read.refusal.c_str());
        std::exit(EXIT_FAILURE);
    }
    const double length = tapeseconds(*read.tape);
    start48k(options.rom);
    runframes(150);
    inserttape(std::move(*read.tape));
    deck.in48k = true;
    autoplay = 1;
    typeandenter("load \"\"");
    const uint64_t before = ins;
    const auto start = Clock::now();
    int frames = 0;
    for (; !deck.ended && frames < 50 * 3600; ++frames) {
        if (frames == 3) key[KEY_ENTER] = 0;
        execz80();
        intreq = 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!deck.ended) {
        std::fprintf(stderr, "bench: %s did not play to its end\n", options.tape.c_str());
        std::exit(EXIT_FAILURE);
    }
    std::printf("tape   %.1f s of tape loaded in %.3f s, %.1f x real time, %d frames, %.2f M instructions/s\n",
                length, seconds, length / seconds, frames, double(ins - before) / seconds / 1e6);
    std::printf("RESULT workload=tape tape_seconds=%.1f seconds=%.3f ratio=%.1f frames=%d\n", length, seconds,
                length / seconds, frames);
}

// 48 KB saved with the ROM's SAVE, unpaced as fast loading runs a save, from the Enter to the
// end of the data block as the recorder writes it into a file of a folder of the run's own.
// The ROM asks for a key before it saves; Enter answers.
void tapesave(const Options& options) {
    std::string folder = (std::filesystem::temp_directory_path() / "vost-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "bench: cannot make a folder for the recording: %s\n", std::strerror(errno));
        std::exit(EXIT_FAILURE);
    }
    start48k(options.rom);
    runframes(150);
    const std::string refusal = startrecording(folder + "/bench.tap");
    if (!refusal.empty()) {
        std::fprintf(stderr, "bench: %s\n", refusal.c_str());
        std::exit(EXIT_FAILURE);
    }
    typeandenter("save \"bench\" code 16384,49152");
    const auto start = Clock::now();
    int frames = 0;
    for (; recording.blocks.size() < 2 && frames < 50 * 3600; ++frames) {
        // Enter starts the line, and again answers "Start tape and then press a key".
        key[KEY_ENTER] = frames < 3 || (frames >= 20 && frames < 23);
        execz80();
        intreq = 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool saved = recording.blocks.size() == 2 && recording.blocks[1].bytes.size() == 49154;
    stoprecording();
    std::filesystem::remove_all(folder);
    if (!saved) {
        std::fprintf(stderr, "bench: the save did not give a header and 48 KB of data\n");
        std::exit(EXIT_FAILURE);
    }
    const double length = frames / 50.0;
    std::printf("save   48 KB saved in %.3f s, %.1f s of tape, %.1f x real time, %d frames\n", seconds, length,
                length / seconds, frames);
    std::printf("RESULT workload=save tape_seconds=%.1f seconds=%.3f ratio=%.1f frames=%d\n", length, seconds,
                length / seconds, frames);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasvalue = i + 1 < argc;
        if (arg == "--frames" && hasvalue) options.frames = std::atoi(argv[++i]);
        else if (arg == "--rom" && hasvalue) options.rom = argv[++i];
        else if (arg == "--only" && hasvalue) options.only = argv[++i];
        else if (arg == "--cpm" && hasvalue) options.cpm = argv[++i];
        else if (arg == "--tape" && hasvalue) options.tape = argv[++i];
        else if (arg == "--break" && hasvalue) options.breakpoint = argv[++i];
        else if (arg == "--exact") options.exact = true;
        else {
            std::fprintf(stderr,
                         "usage: bench [--frames N] [--rom FILE] [--only idle|halt|busy|sound|render|cpm|tape] "
                         "[--cpm PROGRAM.COM] [--tape FILE] [--break ADDR] [--exact]\n");
            std::exit(EXIT_FAILURE);
        }
    }
    if (options.frames < 1) options.frames = 1;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    exactmachine = options.exact;
    realula(exactmachine);
    makeznptable();
    allocmemory();
    if (!options.breakpoint.empty()) {
        monitoron = 1;
        monitorcommand("break " + options.breakpoint);
        std::fputs(monitorout.c_str(), stderr);
        monitorout.clear();
    }
    auto wanted = [&](const char* name) { return options.only.empty() || options.only == name; };
    if (wanted("idle")) idle(options);
    if (wanted("halt")) halt(options);
    if (wanted("busy")) busy(options);
    if (wanted("sound")) sound(options);
    if (wanted("render")) render(options);
    if (!options.cpm.empty() && wanted("cpm")) cpm(options);
    if (wanted("tape")) {
        tapeload(options);
        tapesave(options);
    }
    if (machinestopped) {
        std::fprintf(stderr, "%sbench: the breakpoint was reached: the figures are not those of one that never hits\n",
                     monitorout.c_str());
        return EXIT_FAILURE;
    }
    return 0;
}
