// The output synthesis: turns the chain's processed frames back into a
// continuous signal. Each block it overlap-adds the new frame onto the tail of
// the previous one with the synthesis weights, applies the output limiter's
// per-position gains with a limited rise rate and keeps a hop of output
// samples per channel ready; the per-sample side takes them one at a time
// during the next hop. At an output rate factor above 1 it also upsamples the
// frame by FFT zero padding.
//
// The frame the chain gathers at the end of a hop holds, at position j, the
// input of j + 1 - N samples before; position j is read j + 1 samples later,
// so the synthesis delays the signal by exactly N samples of each channel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "stage/processing_stage.h"

struct BlockContext;
class FftBlockFilter;
class CompositeBlockGenerator;

class OutputSynth : public ProcessingStage {
public:
    static constexpr int max_channels = 8;
    static constexpr int row_floats = 4128;
    static constexpr int hi_row_floats = 16512;

    OutputSynth();
    ~OutputSynth() override;
    // Gain states 0, oversampling 1, reading restarts at position 0.
    void load_defaults() override;
    // Synthesises the next hop of output from the planar block (rows 4128
    // floats apart, N values each). `gain_rows` (same layout) are applied
    // when `limiter_gains_valid` is set; `filter` lends its spectrum buffer
    // and FFT work area for the upsampling. Sets `block_ready`.
    void process(BlockContext* context, const float* block, const float* gain_rows, FftBlockFilter* filter,
                 uint8_t composite_mode, CompositeBlockGenerator* generator, int unused_a = 0, int unused_b = 0);
    // One output value; `first_read` marks the read of a channel-0 call,
    // which latches the position the following reads of the frame use.
    // Inline: the engine calls it twice for every sample.
    float take_sample(bool first_read) {
        if (first_read) {
            read_hi = oversampling > 1 ? 1 : 0;
            read_index = read_pos;
        }
        if (block_ready) {
            read_pos = 0;
            block_ready = 0;
        }
        const int c = std::clamp(read_channel, 0, max_channels - 1);
        float value;
        if (read_hi) value = output_hi[c * hi_row_floats + std::clamp(read_index, 0, hi_row_floats - 1)];
        else value = output[c * row_floats + std::clamp(read_index, 0, row_floats - 1)];
        if (++read_channel >= channels) {
            read_channel = 0;
            ++read_pos;
            ++read_index;
            if (read_pos >= (frame_size - overlap) * std::max(oversampling, 1)) read_pos = 0;
        }
        return value;
    }

    // take_sample for `count` reads in a row, the first of channel
    // `first_channel` and the channels alternating 0, 1 (a channel-0 read is
    // a first read): the same values and state as one call per read. Once
    // the reads go in left-right pairs from a settled block, both rows are
    // copied side by side.
    void take_samples(float* out, int count, int first_channel) {
        int j = 0;
        auto pairs_ready = [&] {
            return channels == 2 && !block_ready && read_channel == 0 && ((first_channel + j) & 1) == 0;
        };
        for (; j < count && !pairs_ready(); ++j) out[j] = take_sample(((first_channel + j) & 1) == 0);
        if (j < count && pairs_ready()) j += 2 * take_pairs(out + j, (count - j) / 2);
        for (; j < count; ++j) out[j] = take_sample(((first_channel + j) & 1) == 0);
    }

    float* row(int c) { return output + c * row_floats; }

    int oversampling = 1;            // output rate factor F, written by the engine before every block
    uint8_t limiter_gains_valid = 0; // the output limiter ran this block
    int read_channel = 0;            // channel row the next read takes
    int channels = 2;
    float* previous = nullptr;       // max_channels rows: positions L .. N - 1 of the previous frame
    float* frame = nullptr;          // max_channels rows: the current frame, its head weighted
    float* output_hi = nullptr;      // max_channels rows of hi_row_floats: the upsampled output
    float* output = nullptr;         // max_channels rows: the hop ready to read, then look-ahead and history
    float gain_state[max_channels] = {};
    int read_pos = 0;                // output frame counter within the block
    uint8_t block_ready = 0;         // a new output block is ready
    int overlap = 1024;              // L of the last block
    uint8_t read_hi = 0;
    int read_index = 0;

private:
    // `pairs` left-right pairs of take_sample from read_channel 0 with no
    // block pending, on two channels. Returns `pairs`.
    int take_pairs(float* out, int pairs) {
        if (pairs <= 0) return 0;
        read_hi = oversampling > 1 ? 1 : 0;
        const int stride = read_hi ? hi_row_floats : row_floats;
        const float* left = read_hi ? output_hi : output;
        const float* right = left + stride;
        const int last = stride - 1;
        const int hop = (frame_size - overlap) * std::max(oversampling, 1);
        int pos = read_pos;
        int index = read_index;
        for (int m = 0; m < pairs;) {
            // Both reads of a pair take position `pos`; a run that neither
            // reaches the hop's end nor leaves the rows is a plain copy.
            const int run = pos >= 0 ? std::min({pairs - m, hop - pos, last + 1 - pos}) : 0;
            if (run <= 0) {
                out[2 * m] = left[std::clamp(pos, 0, last)];
                out[2 * m + 1] = right[std::clamp(pos, 0, last)];
                index = pos + 1;
                pos = index >= hop ? 0 : index;
                ++m;
                continue;
            }
            float* o = out + 2 * m;
            for (int i = 0; i < run; ++i) {
                o[2 * i] = left[pos + i];
                o[2 * i + 1] = right[pos + i];
            }
            m += run;
            index = pos + run;
            pos = index >= hop ? 0 : index;
        }
        read_pos = pos;
        read_index = index;
        return pairs;
    }

    void upsample(FftBlockFilter* filter, int n, int m);
    void multiplex_upsampled(CompositeBlockGenerator& generator, int n, int overlap_length);
};
