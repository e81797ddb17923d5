// The deck: plays an inserted tape as the EAR level in emulated time, on the same frame moments
// as the recording. The level a port read or a line start sees is the one of its own T-state;
// the place is brought up to date only when the level is asked for, a stretch at a time.
//
// Auto-play watches the port: a program that starts reading it over and over, each read soon after
// the last, as a loader waits for edges, starts a stopped tape; two seconds of emulated time
// without a read stop a playing one, as does the end of the tape. Stop blocks stop it in any case.
// A tape that stopped while a program went on reading starts again only once the reading has
// paused and begun anew, so that a stop block holds a loader that keeps reading.
#include <algorithm>
#include <cstdio>

#include "tape/tape.h"
#include "ula/ula.h"

TapeDeck deck;

namespace {

constexpr int64_t closegap = 1000;                 // T-states between two reads of a loader's loop
constexpr int closereadsforplay = 256;              // such reads in a row that start the tape
constexpr int64_t idletime = 2 * int64_t(cpuclock); // no read for this long stops it

void restart() {
    deck.place = {};
    deck.ended = false;
    deck.edge = deck.clock;
    deck.closereads = 0;
    tapestat = 0x00;
}

constexpr int untilreadingpauses = -1;

void stopdeck() {
    tapeon = 0;
    deck.running = false;
    deck.closereads = untilreadingpauses;
}

// The signal up to the deck's clock: each stretch that ends by then gives way to the next.
void playdeck() {
    while (tapeon && deck.edge <= deck.clock) {
        uint64_t length = 0;
        const TapeEvent event = nextstretch(deck.tape, deck.place, deck.in48k, length);
        if (event == TapeEvent::stretch) {
            deck.edge += int64_t(length);
            continue;
        }
        deck.ended = event == TapeEvent::end;
        deck.edge = deck.clock; // played from here when it starts again
        stopdeck();
        if (deck.ended) std::printf("End of tape\n");
        else std::printf("Tape stopped before block %u of %zu\n", deck.place.block + 1, deck.tape.blocks.size());
    }
    tapestat = deck.place.level ? 0x40 : 0x00;
}

void noteread() {
    const int64_t gap = deck.clock - deck.lastread;
    deck.lastread = deck.clock;
    if (tapeon || deck.ended || !autoplay) return;
    if (gap > closegap) deck.closereads = 0;
    else if (deck.closereads != untilreadingpauses) ++deck.closereads;
    if (deck.closereads >= closereadsforplay) {
        tapeon = 1;
        deck.closereads = 0;
    }
}

} // namespace

void inserttape(Tape tape) {
    deck.tape = std::move(tape);
    deck.loaded = true;
    deck.clock = deck.lastread = 0;
    deck.mark = 0;
    stopdeck();
    restart();
}

void ejecttape() {
    deck = TapeDeck{};
    tapeon = 0;
    tapestat = 0x00;
}

void rewindtape() {
    if (!deck.loaded) return;
    restart();
}

void tapehook(int moment, bool read) {
    if (!deck.loaded) {
        if (tapeon) runtape(moment);
        return;
    }
    const int elapsed = tstatessince(deck.mark, moment);
    deck.clock += elapsed;
    // Started by F8 or the menu since the last moment: the start counts as a read, so that the
    // program has its two seconds to begin reading. Stopped by them: auto-play leaves it stopped
    // while the program goes on reading.
    if (tapeon && !deck.running) deck.lastread = deck.clock;
    if (!tapeon && deck.running) deck.closereads = untilreadingpauses;
    deck.running = tapeon;
    if (!tapeon) deck.edge += elapsed; // a stopped tape keeps its place in the signal
    if (read) noteread();
    if (tapeon && autoplay && deck.clock - deck.lastread > idletime) stopdeck();
    playdeck();
}

int tapeblock() {
    if (!deck.loaded || !tapeon) return 0;
    return int(std::min<size_t>(deck.place.block + 1, deck.tape.blocks.size()));
}

// The switch flips whatever there is to play, as it always has. A start with nothing to play is
// the one moment a missing tape matters, so it is said then, and not at every start-up.
void fliptape() {
    tapeon ^= 1;
    if (tapeon && !deck.loaded && !tape)
        std::printf("No tape to play: insert one with Tape > \"Insert tape\" in the menu (F11) or name it on "
                    "the command line (vost game.tzx), or put a recording \"%s\" in the working folder\n",
                    recordingname);
}
