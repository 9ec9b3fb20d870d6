// The composite limiter: an oversampled look-ahead limiter on the FM
// multiplex. The audio part of every multiplex sample is driven above its
// share by the overdrive factor; the sum of audio and carriers is
// interpolated (the pair streamed `oversampling` times through a low-pass
// at the oversampled rate) to find the peaks between samples; a
// `PeakLookahead` turns the peaks into a gain that has reached what a peak
// needs when that peak leaves the delay line; and the whole reduction is
// taken from the audio, which carries only its share of the level. The
// carriers pass unchanged.
//
// The interpolation sees each sample held for the whole pair, and the hold
// takes off a good part of what lies near half the rate: at 44.1 kHz the
// 19 kHz pilot comes out at about 0.7 of its level, audio at 10 kHz at 0.9.
// So the peak is also never taken below the value of the multiplex sample
// (of either channel, where they are limited apart) that leaves the delay
// line while this peak's gain applies: the output samples themselves stay
// within full scale.
#pragma once

#include <cstdint>

class PeakLookahead;
class ProcessingStage;

class CompositeLimiter {
public:
    static constexpr int ring_pairs = 4096;

    struct Settings {
        float overdrive = 1.0f;            // factor on the audio part
        int oversampling = 8;              // pushes of each pair through the interpolation filter
        float audio_scale_inverse = 1.0f;  // 1 / the audio's share of the multiplex
        int delay = 0;                     // pairs from input to output
    };

    // One multiplex sample (audio part, carriers): returns the delayed,
    // limited sample and keeps it in `limited_sample`.
    float limit(PeakLookahead& envelope, ProcessingStage& interpolation, float audio, float carriers,
                const Settings& settings);
    // Without stereo encoding each channel is its own multiplex: both
    // channels' audio (with the same carriers) are limited by one gain, found
    // from the larger of their interpolated peaks. Returns the left output
    // and keeps the right one in `limited_right`.
    float limit_channels(PeakLookahead& envelope, ProcessingStage& interpolation, float left, float right,
                         float carriers, const Settings& settings);

    // Steps of `limit`, in order.
    void store(float audio, float carriers, float right_audio = 0.0f);
    float interpolated_peak(ProcessingStage& interpolation, float audio, float carriers, int oversampling);
    float interpolated_peak_channels(ProcessingStage& interpolation, float left, float right, int oversampling);
    // The pairs between a sample's storing and the moment the gain that its
    // peak sets meets it.
    static int interpolation_lag(const PeakLookahead& envelope, const Settings& settings);
    // The magnitude of the stored multiplex sample (audio plus carriers)
    // `lag` pairs before the newest one; of the larger of the two channels'
    // multiplexes, where they are limited apart.
    float stored_peak(int lag) const;
    float stored_peak_channels(int lag) const;
    float audio_gain(PeakLookahead& envelope, float peak, float audio_scale_inverse);
    float delayed_output(float gain, int delay);

    // The ring's entry `lag` pairs before the newest one.
    const float* stored_entry(int lag) const;

    static constexpr int ring_columns = 3;          // audio, carriers, the right channel's audio
    float ring[ring_columns * ring_pairs] = {};
    int32_t ring_pos = 0;
    float gain = 1.0f;                // last audio gain
    float min_gain = 1.0f;            // smallest applied gain since the meter last read it
    float limited_sample = 0.0f;      // output of the current pair
    float limited_right = 0.0f;       // the right channel's output when the channels are limited apart
};

// Streams one value through the interpolation filter: like the stage
// runner, except at the start. The first block is not filtered but copied,
// delayed by the filter's hop, into the output ring (which the reads reach
// one block later), so the filter's output follows its input from the
// start instead of staying silent for two blocks; the first filtered block
// is the second of the input.
float stream_interpolation(ProcessingStage& filter, float value);
