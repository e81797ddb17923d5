// tap2wav: renders a TAP file as the sound of its tape, a WAV recording that VOST's tape input
// plays ("spyhunt2.wav"): 16-bit signed mono PCM at 44100 Hz, with the pulses the Spectrum ROM
// saves and loads at.
//
//   tap2wav in.tap out.wav
//
// A file that does not split into TAP blocks is refused and nothing is written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tapwav.h"
#include "files/files.h"

namespace {

[[noreturn]] void refuse(const std::string& message) {
    std::fprintf(stderr, "tap2wav: %s\n", message.c_str());
    std::exit(1);
}

// Written under a temporary name, created with the first bytes, and renamed once complete, so
// that no half-written file is left behind.
class Output {
public:
    explicit Output(const char* name) : name(name), partial(this->name + ".part") {}

    void write(std::span<const uint8_t> bytes) {
        if (!file) file = std::fopen(partial.c_str(), "wb");
        if (!file) refuse("cannot write " + partial + ": " + std::strerror(errno));
        written = written && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }

    void finish() {
        if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), name.c_str()) != 0) {
            const std::string reason = std::strerror(errno);
            std::remove(partial.c_str());
            refuse("cannot write " + name + ": " + reason);
        }
    }

private:
    std::string name;
    std::string partial;
    std::FILE* file = nullptr;
    bool written = true;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tap2wav in.tap out.wav\n");
        return 2;
    }
    const FileData tap = readfile(argv[1], tapwav::largesttap);
    if (!tap.ok()) refuse(std::string("cannot read ") + argv[1] + ": " + tap.reason);
    Output output(argv[2]);
    const std::string refusal =
        tapwav::convert(tap.bytes, argv[1], [&](std::span<const uint8_t> bytes) { output.write(bytes); });
    if (!refusal.empty()) refuse(refusal);
    output.finish();
    return 0;
}
