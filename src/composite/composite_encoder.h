// The composite stage, the last step of every output sample. With FM off it
// passes the processed (or de-emphasised) output after the post amplifier.
// With FM on it forms the FM multiplex: the sum (L + R) / 2 and, from a
// composite rate of 80 kHz, the difference on the 38 kHz subcarrier, the
// 19 kHz pilot, RDS on 57 kHz (from 120 kHz), two SCA subcarriers (from
// 150 kHz), test tones, the calibration generator and the oversampled
// composite limiter. On the way it feeds the output history rings, the
// level line's output peaks, the multiplex-power measurement of the BS.412
// limiter, the RF spectrum analyser, and every 2048 frames the meter tick.
//
// Calls alternate left and right; each pair is one multiplex sample, formed
// on the left call from the previous pair, and with stereo encoding both
// calls return it. The composite rate is 44100 Hz in this program, so FM
// gives the mono sum with the pilot.
#pragma once

#include <cstdint>

#include "composite/composite_limiter.h"

struct CompositeRecord;
class Engine;

class CompositeEncoder {
public:
    static constexpr int meter_tick_frames = 2048;

    // The output sample for `record`: 0 for a record that is not the first
    // of its call; otherwise the audio output or the multiplex.
    float encode_sample(Engine& engine, const CompositeRecord& record);
    // Counts the frames (on right-channel calls) and every 2048 frames
    // records a tick.
    void meter_tick(Engine& engine, int channel);
    // The counting of meter_tick: true when a tick is due now (the count then
    // starts again), for a caller that records it itself.
    bool meter_tick_due(int composite_factor, int channel) {
        const int factor = composite_factor > 1 ? composite_factor : 1;
        if (channel == 1) meter_tick_phase = (meter_tick_phase + 1) & (factor - 1);
        if (meter_tick_phase != 0) return false;
        if (channel == 1) ++meter_tick_count;
        if (meter_tick_count < meter_tick_frames) return false;
        meter_tick_count = 0;
        return true;
    }
    // One entry in every meter history; those of the stages the chain's
    // second thread is running wait for catch_up_meter_ticks.
    void record_meter_tick(Engine& engine);
    // The entries that waited, once the second thread is idle: each waiting
    // history gets its entries, all with the values of now.
    void catch_up_meter_ticks(Engine& engine);
    // The tick's parts (bit g: ChainGroup g; bit chain_groups: the levels
    // and the composite limiter).
    void record_meter_parts(Engine& engine, unsigned parts);

    // What one call of the FM path works with (after the test tones).
    struct FmPass {
        bool stereo = false;     // stereo encoding (pilot and sum/difference)
        float audio_scale = 1.0f;
        bool limiter = false;
        bool rds = false;
        float s = 0.0f;          // the channel's programme (or test) sample
    };

    // Steps of `encode_sample`, in order.
    float multiplex(Engine& engine, const CompositeRecord& record, float s, int ch);
    void apply_test_tones(Engine& engine, FmPass& pass, int ch);
    float start_multiplex_pair(Engine& engine, const FmPass& pass);
    float add_subcarriers(Engine& engine, const CompositeRecord& record, int ch, bool block_mode, float q, float& s);
    float finish_multiplex(Engine& engine, float result, int ch);
    void measure_stereo_power(Engine& engine, float p, int ch);
    float output_value(Engine& engine, const CompositeRecord& record, float result, float d, int ch);

    int32_t composite_channel = 0;  // channel of the next call: 0 left, 1 right
    float stereo_left = 0.0f;       // the previous pair, for the sum at the next left call
    float stereo_right = 0.0f;
    float mpx_audio = 0.0f;         // audio part of the current multiplex sample
    float mpx_carriers = 0.0f;      // pilot and RDS part of the current multiplex sample
    float test_tone_sample = 0.0f;  // the pair's tone, taken on the left call
    float sca_input[2] = {};        // low-passed SCA programme per channel
    float sca_phase[2] = {};        // radians, the 67 kHz and 92 kHz subcarriers
    CompositeLimiter limiter;
    float composite_peak = 0.0f;    // largest result since the last tick
    float bs412_left = 0.0f;        // left sample kept for the stereo power measurement
    int32_t delay_ring_filled = 0;  // filled entries of the engine's dry ring
    // Meter tick state.
    int32_t meter_tick_phase = 0;   // multiplex pairs modulo the composite factor
    int32_t meter_tick_count = 0;   // frames since the last tick
    float meter_tick_rate = 44100.0f;
    float stereo_boost_meter[2] = {};  // the last two stereo-boost ratios
    float hiss_reference = 0.0f;    // slowly falling reference of the FM hiss meter
};
