// TAP files rendered as the sound of their tape: the WAV recording that VOST's tape input plays,
// 16-bit signed mono PCM at 44100 Hz, with the pulses the Spectrum ROM saves and loads at.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tapwav {

constexpr int64_t cpuclock = 3500000; // T-states in a second
constexpr int64_t samplerate = 44100;
constexpr int16_t amplitude = 0x6000; // the level of a pulse; the pauses are 0
constexpr size_t headersize = 44;     // the canonical header of a PCM WAV file

// No TAP file larger than this has a sound that fits a WAV file, so a larger one need not be read.
extern const size_t largesttap;

// Receives the WAV file piece by piece, in order.
using Writer = std::function<void(std::span<const uint8_t> bytes)>;

// Renders the TAP file `tap` (named `name` in messages) into `write`. A file that does not split
// into TAP blocks, or whose sound would not fit the 4 GB a WAV file can hold, is refused before
// anything is written: the result is then the reason, else it is empty.
std::string convert(std::span<const uint8_t> tap, std::string_view name, const Writer& write);

} // namespace tapwav
