#include "composite/composite_limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "composite/peak_lookahead.h"
#include "stage/processing_stage.h"

float CompositeLimiter::limit(PeakLookahead& envelope, ProcessingStage& interpolation, float audio, float carriers,
                              const Settings& settings) {
    const float driven = audio * settings.overdrive;
    store(driven, carriers);
    const float peak = std::max(interpolated_peak(interpolation, driven, carriers, settings.oversampling),
                                stored_peak(interpolation_lag(envelope, settings)));
    const float g = audio_gain(envelope, peak, settings.audio_scale_inverse);
    return delayed_output(g, settings.delay);
}

float CompositeLimiter::limit_channels(PeakLookahead& envelope, ProcessingStage& interpolation, float left,
                                       float right, float carriers, const Settings& settings) {
    const float driven_left = left * settings.overdrive;
    const float driven_right = right * settings.overdrive;
    store(driven_left, carriers, driven_right);
    const float peak = std::max(interpolated_peak_channels(interpolation, driven_left + carriers,
                                                           driven_right + carriers, settings.oversampling),
                                stored_peak_channels(interpolation_lag(envelope, settings)));
    const float g = audio_gain(envelope, peak, settings.audio_scale_inverse);
    return delayed_output(g, settings.delay);
}

void CompositeLimiter::store(float audio, float carriers, float right_audio) {
    ring[ring_columns * ring_pos] = audio;
    ring[ring_columns * ring_pos + 1] = carriers;
    ring[ring_columns * ring_pos + 2] = right_audio;
}

// The largest magnitude of audio + carriers between this sample and the
// previous one: each pair pushed `oversampling` times (a held value) through
// the low-pass, which interpolates it.
float CompositeLimiter::interpolated_peak(ProcessingStage& interpolation, float audio, float carriers,
                                          int oversampling) {
    float hi = 0.0f;
    float lo = 0.0f;
    for (int i = 0; i < oversampling; ++i) {
        const float a = stream_interpolation(interpolation, audio);
        const float c = stream_interpolation(interpolation, carriers);
        const float v = a + c;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    return std::max(hi, -lo);
}

// The filter is linear, so each of its two lanes can carry a whole
// multiplex: audio plus carriers of the left channel, and of the right.
float CompositeLimiter::interpolated_peak_channels(ProcessingStage& interpolation, float left, float right,
                                                   int oversampling) {
    float hi = 0.0f;
    float lo = 0.0f;
    for (int i = 0; i < oversampling; ++i) {
        const float a = stream_interpolation(interpolation, left);
        const float c = stream_interpolation(interpolation, right);
        hi = std::max({hi, a, c});
        lo = std::min({lo, a, c});
    }
    return std::max(hi, -lo);
}

// A peak fed now sets the gain once it has passed the envelope's delay
// line; the multiplex sample that this gain then meets was stored the rest
// of the limiter's delay (the interpolation's latency) ago.
int CompositeLimiter::interpolation_lag(const PeakLookahead& envelope, const Settings& settings) {
    return std::max(settings.delay - envelope.delay_pairs, 0);
}

const float* CompositeLimiter::stored_entry(int lag) const {
    const int pos = ((ring_pos - lag) % ring_pairs + ring_pairs) % ring_pairs;
    return ring + ring_columns * pos;
}

float CompositeLimiter::stored_peak(int lag) const {
    const float* entry = stored_entry(lag);
    return std::fabs(entry[0] + entry[1]);
}

float CompositeLimiter::stored_peak_channels(int lag) const {
    const float* entry = stored_entry(lag);
    return std::max(std::fabs(entry[0] + entry[1]), std::fabs(entry[2] + entry[1]));
}

// The envelope's gain (both channels fed the peak, the second call's gain
// taken), turned into the audio's gain: the whole reduction comes from the
// audio. A reduction deeper than the audio's share would turn the audio
// over; it stops at silence.
float CompositeLimiter::audio_gain(PeakLookahead& envelope, float peak, float audio_scale_inverse) {
    float g = 1.0f;
    envelope.process(peak, 0, &g);
    envelope.process(peak, 1, &g);
    const float audio = std::max(1.0f - (1.0f - g) * audio_scale_inverse, 0.0f);
    const float applied = std::min(gain, audio);
    gain = audio;
    return applied;
}

float CompositeLimiter::delayed_output(float g, int delay) {
    const int read = ((ring_pos - delay) % ring_pairs + ring_pairs) % ring_pairs;
    const float* entry = ring + ring_columns * read;
    const float out = entry[0] * g + entry[1];
    limited_sample = out;
    limited_right = entry[2] * g + entry[1];
    min_gain = std::min(min_gain, g);
    ring_pos = (ring_pos + 1) % ring_pairs;
    return out;
}

float stream_interpolation(ProcessingStage& f, float value) {
    if (!f.block_buffer || !f.history_ring || f.history_floats <= 0 || f.ring_length <= 0) return value;
    if (f.frame_pos < 0 || f.frame_pos >= f.history_floats) f.frame_pos = 0;
    f.block_buffer[f.frame_pos] = value;
    if (!f.run_flag) {
        // Start-up: the value 2 x hop positions behind the one just written
        // goes straight to the output ring.
        const int behind = ((f.frame_pos - 2 * f.hop) % f.history_floats + f.history_floats) % f.history_floats;
        if (f.ring_write < 0 || f.ring_write >= f.ring_length) f.ring_write = 0;
        f.history_ring[f.ring_write] = f.block_buffer[behind];
        if (++f.ring_write >= f.ring_length) f.ring_write = 0;
    }
    if (++f.frame_pos >= f.history_floats) {
        if (!f.run_flag) {
            f.run_flag = 1;
        } else {
            if (!f.buffers_cleared) {
                // Cleared on first use, the block just written included, as
                // the stage runner does.
                f.buffers_cleared = 1;
                const size_t n = static_cast<size_t>(f.frame_size);
                std::memset(f.block_buffer, 0, sizeof(float) * 2 * n);
                std::memset(f.history_ring, 0, sizeof(float) * 2 * n);
                if (f.complex_work) std::memset(f.complex_work, 0, sizeof(float) * 4 * n);
            }
            f.end_of_block();
        }
        f.frame_pos = 0;
        f.ring_read_step = 1;
    }
    if (f.ring_end < 0 || f.ring_end >= f.ring_length) f.ring_end = 0;
    const float out = f.history_ring[f.ring_end];
    f.ring_end += f.ring_read_step;
    if (f.ring_end >= f.ring_length) f.ring_end = 0;
    return out;
}
