// The audio input: a named file or standard input, read in blocks of 32768
// 16-bit little-endian samples and handed out one sample at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace console {

class AudioInput {
public:
    static constexpr int block_samples = 32768;

    AudioInput();
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Opens `name` for reading; "-" uses `standard_input`. False when the
    // file cannot be opened.
    bool open(const std::string& name, std::FILE* standard_input);

    // Whether `path` names the file this input reads (opening it for
    // writing would empty the input before it is read).
    bool reads_file(const std::string& path) const;

    // The input's size in whole 16-bit samples, measured at open for a named
    // file that can seek; none for standard input and other streams.
    std::optional<std::int64_t> sample_total() const { return sample_total_; }

    // Hands out the next sample. With `rewind`, starts again at the first
    // sample of the last block read, without reading (used once, after a
    // look at the first samples found no WAVE header). Returns false once the
    // input has ended; `sample` then holds a stale value.
    bool read_sample(std::int16_t& sample, bool rewind) {
        std::int64_t count;
        int index;
        if (rewind) {
            count = remaining_ + position_;
            index = 0;
        } else if (position_ == 0) {
            count = refill();
            index = 0;
        } else {
            count = remaining_;
            index = position_;
        }
        const unsigned char* b = &buffer_[2 * static_cast<std::size_t>(index)];
        sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
        position_ = (index + 1) % block_samples;
        remaining_ = count - 1;
        return remaining_ >= 0;
    }

    // read_sample up to `wanted` times into `out` (as floats), with `rewind`
    // for the first read only; returns how many samples it handed out (fewer
    // once the input has ended). The samples of a block already read are
    // taken in one run, with the same state as one call each.
    int read_samples(float* out, int wanted, bool rewind) {
        int n = 0;
        std::int16_t sample;
        while (n < wanted && read_sample(sample, rewind)) {
            rewind = false;
            out[n++] = static_cast<float>(sample);
            if (position_ == 0) continue;  // the next read refills
            const std::int64_t in_block = std::min<std::int64_t>(remaining_, block_samples - position_);
            const int run = static_cast<int>(std::min<std::int64_t>(in_block, wanted - n));
            const unsigned char* b = &buffer_[2 * static_cast<std::size_t>(position_)];
            for (int i = 0; i < run; ++i)
                out[n + i] = static_cast<float>(
                    static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * i] | (b[2 * i + 1] << 8))));
            n += run;
            position_ = (position_ + run) % block_samples;
            remaining_ -= run;
        }
        return n;
    }

    // The input's last byte when its length is odd and every whole sample
    // has been handed out (none otherwise): it belongs to no sample and is
    // copied to the output as it is. For a measured file it is the byte at
    // the measured end, read when no block has reached it yet.
    std::optional<unsigned char> trailing_odd_byte();

    // Closes a named file; standard input stays open.
    void close();

private:
    // Reads the next block; returns the number of whole samples read (0 at
    // the end of the input or on a read error; a trailing odd byte is kept
    // in the block but not counted).
    std::int64_t refill();

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool ended_ = false;
    std::optional<std::int64_t> sample_total_;
    std::optional<std::int64_t> byte_total_;
    std::int64_t block_start_ = 0;   // input offset of the block's first byte
    std::size_t block_bytes_ = 0;    // bytes the last read put into the block
    std::vector<unsigned char> buffer_;
    int position_ = 0;             // index of the next sample to hand out
    std::int64_t remaining_ = 0;   // delivered samples left after the last read; negative after the end
};

}  // namespace console
