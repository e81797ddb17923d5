// The recording: the file the blocks a machine saves go into. It is written whole for every block,
// to a new file renamed over the old one, so that each block is in it as soon as it ends and a
// failed write (a full disk) leaves the file as it was. It is a TAP file while every block is a
// standard one; the first that is not goes on into a TZX file beside it, which holds every block.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tape/tape.h"
#include "files/files.h"

Recording recording;

namespace {

constexpr uint32_t longestpause = 5000; // ms: a longer wait between two saves is not kept whole

bool exists(const std::string& name) {
    std::error_code unknown;
    return std::filesystem::exists(std::filesystem::symlink_status(name, unknown));
}

uint32_t blocknumber() { return recording.blocksbefore + uint32_t(recording.blocks.size()); }

std::vector<uint8_t> recordingbytes() {
    std::vector<uint8_t> file = recording.before;
    if (recording.tzx && file.empty()) file = tzxsignature();
    for (const SavedBlock& block : recording.blocks) {
        if (recording.tzx)
            writetzx(file, block);
        else
            writetap(file, block);
    }
    return file;
}

// The name without its extension.
std::string stem(const std::string& name) {
    return name.substr(0, name.size() - lowercaseextension(name).size() - 1);
}

// The TAP file's blocks go on in a TZX file of the same name: what the TAP file held before, as
// standard blocks, then those recorded.
void switchtotzx() {
    std::vector<uint8_t> tzx = tzxsignature();
    for (const SavedBlock& block : tapblocks(recording.before)) writetzx(tzx, block);
    recording.before = std::move(tzx);
    recording.tzx = true;
    const std::string tapname = recording.name;
    recording.name = exists(stem(tapname) + ".tzx") ? unusedfilename(stem(tapname), ".tzx") : stem(tapname) + ".tzx";
    std::printf("Block %u is not a standard block: %s holds every block so far, and the recording goes on there\n",
                blocknumber(), recording.name.c_str());
}

void writerecording() {
    const std::string failure = writefile(recording.name.c_str(), recordingbytes());
    if (failure.empty())
        std::printf("Saved block %u to %s\n", blocknumber(), recording.name.c_str());
    else
        std::printf("Cannot save block %u to %s: %s; the file is as it was\n", blocknumber(),
                    recording.name.c_str(), failure.c_str());
}

void startautorecording(const SavedBlock& first) {
    const char* extension = first.kind == SavedBlock::standard ? ".tap" : ".tzx";
    recording = Recording{};
    recording.name = unusedfilename(programfilename(first), extension);
    recording.tzx = first.kind != SavedBlock::standard;
    std::printf("Recording %s\n", recording.name.c_str());
}

} // namespace

std::string programfilename(const SavedBlock& first) {
    const std::vector<uint8_t>& bytes = first.bytes;
    const bool header = first.kind == SavedBlock::standard && bytes.size() == 19 && bytes[0] == 0;
    std::string name;
    if (header) name.assign(bytes.begin() + 2, bytes.begin() + 12);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code >= 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    if (!name.empty() && name[0] == '.') name[0] = '_'; // neither hidden nor a folder's own names
    return name.empty() ? "tape" : name;
}

std::string unusedfilename(const std::string& stem, const char* extension) {
    for (int number = 1;; ++number) {
        const std::string candidate = number == 1 ? stem : stem + "-" + std::to_string(number);
        if (!exists(candidate + ".tap") && !exists(candidate + ".tzx")) return candidate + extension;
    }
}

std::string startrecording(const std::string& name) {
    const std::string extension = lowercaseextension(name);
    if (extension != "tap" && extension != "tzx") return "a recording is a .tap or .tzx file";
    Recording next;
    next.name = name;
    next.tzx = extension == "tzx";
    if (exists(name)) {
        FileData file = readfile(name.c_str(), largesttapefile);
        if (!file.ok()) return file.reason;
        if (!file.bytes.empty()) { // appended to; an empty file is as good as none
            const TapeRead read = readtapefile(name, file.bytes);
            if (!read.tape) return read.refusal;
            next.blocksbefore = uint32_t(read.tape->blocks.size());
            next.before = std::move(file.bytes);
        }
    }
    stoprecording();
    recording = std::move(next);
    std::printf("Recording %s\n", recording.name.c_str());
    return {};
}

void stoprecording() {
    micflush();
    if (recording.name.empty()) return;
    std::printf("Stopped recording %s\n", recording.name.c_str());
    recording = Recording{};
}

void keepburst(const DecodedBurst& decoded, int64_t gapbefore) {
    if (decoded.kind == DecodedBurst::noise) return;
    if (decoded.kind == DecodedBurst::broken) {
        std::printf("Save broken off in the middle of a block: nothing of that block is kept\n");
        return;
    }
    const SavedBlock& block = decoded.block;
    if (recording.name.empty()) {
        // A signal with no pilot tone may be a program's sound on the MIC bit: it starts nothing.
        if (block.kind == SavedBlock::direct) return;
        if (!autorecord) {
            std::printf("A saved block is not recorded: no recording was chosen (Tape > Record...)\n");
            return;
        }
        startautorecording(block);
    }
    if (!recording.blocks.empty())
        recording.blocks.back().pause = uint32_t(std::min<int64_t>(gapbefore * 1000 / cpuclock, longestpause));
    recording.blocks.push_back(block);
    if (!recording.tzx && block.kind != SavedBlock::standard) switchtotzx();
    writerecording();
}
