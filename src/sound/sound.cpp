// The beeper's audio stream: 312 unsigned 8-bit mono samples a buffer at 15600 Hz, one buffer
// per frame. Frames reach it through the sound queue: the emulation puts every frame's samples
// in, and the main loop hands the stream whatever it wants on each pass. Without a sound device
// the program runs silent and never touches a stream.
#include <allegro.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "sound/sound.h"

int soundready;
AUDIOSTREAM* as;

namespace {

// Said once: after it, soundready stays 0 and no stream is tried again.
void giveupsound(const char* why) {
    std::fprintf(stderr, "Sound is unavailable (%s): running silent\n", why);
    soundready = 0;
}

// Installs the sound drivers with standard error pointed at /dev/null: while autodetection probes
// the devices, ALSA's library prints lines of its own for every one it cannot open, and the one
// line installsound prints says what came of it.
int installquietly() {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    const int result = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return result;
}

} // namespace

void installsound() {
    if (installquietly() != 0)
        giveupsound(allegro_error);
    else if (digi_driver->id == DIGI_NONE) // autodetection found no device and took the silent one
        giveupsound("no sound device");
    else {
        std::fprintf(stderr, "Sound through %s\n", digi_driver->ascii_name);
        soundready = 1;
    }
}

void startsound() {
    if (!soundready) return;
    as = play_audio_stream(linesperframe, 8, 0, soundrate, 255, 127);
    if (!as)
        giveupsound("the audio stream cannot be started");
    else
        soundqueue.restart(as->bufcount); // it takes a half of its double buffer at a time
}

void stopsound() {
    if (!as) return;
    stop_audio_stream(as);
    as = nullptr;
}

void mixsound() {
    if (!as) return;
    uint8_t samples[linesperframe];
    makesamples(samples);
    soundqueue.push(samples);
}

void feedsound() {
    if (!as) return;
    while (auto* buffer = static_cast<uint8_t*>(get_audio_stream_buffer(as))) {
        soundqueue.pull(buffer);
        free_audio_stream_buffer(as);
    }
}
