// The audio output: a named file or standard output, written in blocks of
// 32768 16-bit little-endian samples. Every write, flush and close is
// checked: a failure is reported to the caller, never passed over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace console {

class AudioOutput {
public:
    static constexpr int block_samples = 32768;

    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Creates or truncates `name` for writing; "-" uses `standard_output`.
    // False when it cannot be opened.
    bool open(const std::string& name, std::FILE* standard_output);

    // Puts one sample into the ring and writes the ring when it is full.
    // False once any write has failed.
    bool put_sample(std::int16_t sample) {
        unsigned char* b = &ring_[2 * static_cast<std::size_t>(position_)];
        const auto u = static_cast<std::uint16_t>(sample);
        b[0] = static_cast<unsigned char>(u & 0xFF);
        b[1] = static_cast<unsigned char>(u >> 8);
        if (++position_ == block_samples) {
            position_ = 0;
            write_ring(block_samples);
        }
        return !failed_;
    }

    // put_sample for a block of samples; false once any write has failed.
    // Stores in runs up to the ring's end, stopping at a failed write.
    bool put_samples(const std::int16_t* samples, int count) {
        for (int done = 0; done < count;) {
            const int run = std::min(count - done, block_samples - position_);
            unsigned char* b = &ring_[2 * static_cast<std::size_t>(position_)];
            for (int i = 0; i < run; ++i) {
                const auto u = static_cast<std::uint16_t>(samples[done + i]);
                b[2 * i] = static_cast<unsigned char>(u & 0xFF);
                b[2 * i + 1] = static_cast<unsigned char>(u >> 8);
            }
            done += run;
            position_ += run;
            if (position_ == block_samples) {
                position_ = 0;
                write_ring(block_samples);
                if (failed_) return false;
            }
        }
        return !failed_;
    }

    // Writes the partial ring, then `count` bytes as they are: what follows
    // the audio in the input (an odd last byte, chunks after the audio), so
    // the output keeps the input's length. Only after the last sample.
    // False once any write has failed.
    bool put_bytes(const unsigned char* bytes, std::size_t count);

    // Writes the partial ring and flushes the stream: a reader at the other
    // end of a pipe gets every sample put so far. False once any write has
    // failed.
    bool flush();

    // Whether the output is a regular file, named or as standard output,
    // whose bytes can be rewritten: not opened to append, and written from
    // its first byte, so that a header's offsets are the file's.
    bool is_file() const { return is_file_; }
    // The open stream, for what is done to the file beside writing it; null
    // once finished.
    std::FILE* stream() const { return file_; }
    // The bytes put so far, the partial ring included.
    std::int64_t size() const { return written_ + 2 * static_cast<std::int64_t>(position_); }
    // Writes the partial ring, then `count` bytes over the file's bytes from
    // `offset` on, and goes back to the end. False when the output is no
    // file or anything failed.
    bool overwrite(std::int64_t offset, const unsigned char* bytes, std::size_t count);

    // Writes the partial ring, flushes, and closes a named file (standard
    // output is flushed and left open). False when anything failed, now or
    // before.
    bool finish();

private:
    void write_ring(int samples);
    void write_bytes(const unsigned char* bytes, std::size_t count);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool failed_ = false;
    bool is_file_ = false;
    std::vector<unsigned char> ring_;
    int position_ = 0;  // next free slot
    std::int64_t written_ = 0;  // bytes handed to the stream
};

}  // namespace console
