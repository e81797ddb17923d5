// The TAP and TZX writers, for the blocks the recorder decoded from what the machine saved. Every
// field is written as the formats lay it down (little-endian words, TZX version 1.20), so that any
// reader of the formats loads the files, and the readers beside this one read them back whole.
#include "tape/tapeimage.h"

namespace {

void put(std::vector<uint8_t>& file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(uint8_t(value >> (8 * i)));
}

void putbytes(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<uint8_t> tzxsignature() {
    return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
}

void writetap(std::vector<uint8_t>& file, const SavedBlock& block) {
    put(file, uint32_t(block.bytes.size()), 2);
    putbytes(file, block.bytes);
}

void writetzx(std::vector<uint8_t>& file, const SavedBlock& block) {
    const auto size = uint32_t(block.bytes.size());
    switch (block.kind) {
    case SavedBlock::standard:
        file.push_back(0x10);
        put(file, block.pause, 2);
        put(file, size, 2);
        break;
    case SavedBlock::turbo:
        file.push_back(0x11);
        for (const uint32_t field : {block.pilot, block.firstsync, block.secondsync, block.zero, block.one, block.pilots})
            put(file, field, 2);
        file.push_back(block.lastbits);
        put(file, block.pause, 2);
        put(file, size, 3);
        break;
    case SavedBlock::direct:
        file.push_back(0x15);
        put(file, directsample, 2);
        put(file, block.pause, 2);
        file.push_back(block.lastbits);
        put(file, size, 3);
        break;
    }
    putbytes(file, block.bytes);
}

std::vector<SavedBlock> tapblocks(std::span<const uint8_t> file) {
    std::vector<SavedBlock> blocks;
    for (size_t at = 0; file.size() - at >= 2;) {
        const size_t size = file[at] | size_t(file[at + 1]) << 8;
        at += 2;
        if (size > file.size() - at) break;
        SavedBlock block;
        block.bytes.assign(file.begin() + long(at), file.begin() + long(at + size));
        blocks.push_back(std::move(block));
        at += size;
    }
    return blocks;
}
