// The beeper's audio stream: 312 unsigned 8-bit mono samples a buffer at 15600 Hz, one buffer
// per frame. Without a sound device the program runs silent and never touches a stream.
#include <allegro.h>
#include <cstdio>

#include "ula.h"

int soundready;
AUDIOSTREAM* as;

namespace {

// Said once: after it, soundready stays 0 and no stream is tried again.
void giveupsound(const char* why) {
    std::fprintf(stderr, "Sound is unavailable (%s): running silent\n", why);
    soundready = 0;
}

} // namespace

void installsound() {
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0)
        giveupsound(allegro_error);
    else if (digi_driver->id == DIGI_NONE) // autodetection found no device and took the silent one
        giveupsound("no sound device");
    else
        soundready = 1;
}

void startsound() {
    if (!soundready) return;
    as = play_audio_stream(linesperframe, 8, 0, soundrate, 255, 127);
    if (!as) giveupsound("the audio stream cannot be started");
}

void stopsound() {
    if (!as) return;
    stop_audio_stream(as);
    as = nullptr;
}

void mixsound() {
    if (!as) return;
    auto* samples = static_cast<uint8_t*>(get_audio_stream_buffer(as));
    if (!samples) return; // the stream wants no data yet: this frame's sound is dropped
    makesamples(samples);
    free_audio_stream_buffer(as);
}
