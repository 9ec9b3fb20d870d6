// Stereo image processing and azimuth correction, one packed stereo
// spectrum at a time (the frame machinery is the split-filter runner's).
//
// Azimuth correction: a tape head set at an angle, or a badly aligned
// source, leaves a small delay between the channels, a phase difference
// that grows linearly with frequency. Every frame the stage searches the
// phase slope (radians per bin) that best lines the left channel's phase up
// with the right's, follows it slowly, and rotates the left channel by it.
// The limit and the speed are given in micrometres of head offset:
// 1 um is fs / 47600 radians over the whole spectrum, about 0.147 samples.
//
// Image processing: a phase amplifier pushes each channel's phase away from
// (or toward) the phase of the mid signal with a strength that regulates
// itself toward a target separation; a width amplifier spreads the channel
// levels; a fixed phase shift turns the right channel; a mono/stereo control
// removes the common part or the difference.
//
// The engine runs two instances: the first may correct the azimuth and shape
// the image, the second shapes the image after the stereo boost when the
// image must follow the boost.
#pragma once

#include <cstdint>

#include "filters/split_filter_runner.h"

class StereoImage : public SplitFilterRunner {
public:
    static constexpr int max_ring_order = 12;
    static constexpr int max_half = (1 << max_ring_order) / 2;
    static constexpr int max_search_records = 500;

    StereoImage(const BusBuffer& bus, float* static_buffer);
    void load_defaults() override;

    // Settings (the parameter items write the first instance's).
    float phase_amount = 1.0f;        // "StImPhas" image phase amplifier
    float width_amount = 1.0f;        // "StImWidt"
    float phase_shift = 0.0f;         // "StImPhas" phase shift (a second item, same key), half turns
    float max_angle = 1.0f;           // "StImLim"
    float max_separation = 1.0f;      // "StImMxPh"
    float mono_stereo = 0.0f;         // "StImStSt": > 0 toward stereo only, < 0 toward mono
    uint8_t center_bass = 0;          // "StImCBas"
    uint8_t azimuth_enabled = 1;      // copy of "StAzimEn", written by reconfiguration
    float azimuth_limit = 0.0f;       // "StAzLim", micrometres
    float azimuth_speed = 0.0f;       // "StAzSpd", micrometres per second
    uint8_t azimuth_allowed = 1;      // this instance may correct the azimuth
    uint8_t image_allowed = 1;        // this instance may shape the image
    float search_step_factor = 3.0f;  // the slope search's step, written by the chain

    // State.
    float separation_sum = 0.0f;      // the previous frame's separation measure
    float level_sum = 0.0f;
    float separation_gain = 1.0f;     // the phase amplifier's self-adjusting strength
    float azimuth_offset = 0.0f;      // the tracked slope, radians per bin
    struct SearchRecord {
        float cost;
        float dip_ratio;
        float slope;
    };
    SearchRecord search_records[max_search_records] = {};
    float min_magnitude[max_half] = {};
    float phase_difference[max_half] = {};
    uint8_t display_updated = 0;      // one-shot: new azimuth display data

    // Azimuth correction, steps in order (public so that each can be tested).
    // Only the bins below 16 kHz (and below N/2) count.
    int searched_bins() const;
    // The weaker channel's magnitude and the phase difference right - left
    // (folded into [-pi/2, pi/2]) of every searched bin.
    void measure_phase_differences(const float* packed);
    // The alignment cost of every slope from beyond -limit to beyond +limit;
    // returns the number of records (at most `max_search_records`).
    int search_slopes(float limit);
    // The record whose cost dips deepest below the largest costs on both of
    // its sides; writes its ratio (100 when there is no dip).
    int find_dip(int count, float* best_ratio);
    // The slope between the dip's neighbours, weighted by how steeply the
    // ratio falls toward the dip from each side.
    float estimate_slope(int best) const;
    // Moves `azimuth_offset` toward the estimate when the dip is clear.
    void track_offset(float estimate, float best_ratio, float limit);
    // Rotates the left channel by the tracked slope.
    void rotate_left(float* packed) const;

protected:
    void process_spectrum(float* packed) override;

private:
    struct ImageSwitches {
        bool phase_shift, amplifier, width, mono_stereo;
        bool any() const { return phase_shift || amplifier || width || mono_stereo; }
    };
    ImageSwitches image_switches() const;
    void correct_azimuth(float* packed);
    void update_separation_gain();
    // First pass: the phase amplifier and the width amplifier on every bin.
    void amplify_phase_and_width(float* packed, const ImageSwitches& on);
    // Second pass: the phase shift and the mono/stereo control.
    void shift_and_balance(float* packed, const ImageSwitches& on) const;
    void treat_frame_means(const ImageSwitches& on);
};
