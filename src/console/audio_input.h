// The audio input: a named file or standard input, read in blocks of 32768
// 16-bit little-endian samples and handed out one sample at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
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
    // input or its audio has ended; `sample` then holds a stale value.
    bool read_sample(std::int16_t& sample, bool rewind) {
        if (audio_left_ == 0 || !next_sample(sample, rewind)) return false;
        --audio_left_;
        return true;
    }

    // read_sample up to `wanted` times into `out` (as floats), with `rewind`
    // for the first read only; returns how many samples it handed out (fewer
    // once the input or its audio has ended). The samples of a block already
    // read are taken in one run, with the same state as one call each.
    int read_samples(float* out, int wanted, bool rewind) {
        wanted = static_cast<int>(std::min<std::int64_t>(wanted, audio_left_));
        int n = 0;
        std::int16_t sample;
        while (n < wanted && next_sample(sample, rewind)) {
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
        audio_left_ -= n;
        return n;
    }

    // The samples read_samples hands out before it reads the input again
    // (with `rewind`, counted from the first of the block read last).
    int samples_at_hand(bool rewind) const {
        const std::int64_t left = rewind ? remaining_ + position_ : position_ == 0 ? 0 : remaining_;
        return static_cast<int>(std::clamp<std::int64_t>(std::min(left, audio_left_), 0, block_samples));
    }

    // Whether the next read of the input, once the samples at hand are out,
    // may wait for it (a pipe whose writer has not yet written a block).
    bool next_read_may_wait() const;

    // Ends the audio after `samples` more samples, where a "data" chunk says
    // it ends: reads then report the end, and what follows is left for
    // read_past_audio.
    void end_audio_after(std::int64_t samples) { audio_left_ = std::max<std::int64_t>(samples, 0); }

    // Once the audio has reached the end set by end_audio_after: the input's
    // next bytes after it (the rest of the block, then block after block, an
    // odd byte included), pointed to by `data` until the next call. Returns
    // their count; 0 at the end of the input, and always 0 when the audio
    // ended otherwise.
    std::size_t read_past_audio(const unsigned char*& data);

    // The input's last byte when its length is odd and every whole sample
    // has been handed out (none otherwise): it belongs to no sample and is
    // copied to the output as it is. For a measured file it is the byte at
    // the measured end, read when no block has reached it yet.
    std::optional<unsigned char> trailing_odd_byte();

    // Whether reading failed (as opposed to reaching the end of the input).
    bool read_failed() const { return failed_; }

    // Closes a named file; standard input stays open.
    void close();

private:
    // read_sample without the end of the audio.
    bool next_sample(std::int16_t& sample, bool rewind) {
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

    // Reads the next block; returns the number of whole samples read (0 at
    // the end of the input or on a read error; a trailing odd byte is kept
    // in the block but not counted).
    std::int64_t refill();

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::optional<std::int64_t> sample_total_;
    std::optional<std::int64_t> byte_total_;
    std::int64_t block_start_ = 0;   // input offset of the block's first byte
    std::size_t block_bytes_ = 0;    // bytes the last read put into the block
    std::vector<unsigned char> buffer_;
    int position_ = 0;             // index of the next sample to hand out
    std::int64_t remaining_ = 0;   // delivered samples left after the last read; negative after the end
    std::int64_t audio_left_ = std::numeric_limits<std::int64_t>::max();  // samples the audio still holds
    bool past_audio_ = false;      // read_past_audio has handed out the rest of the audio's block
};

}  // namespace console
