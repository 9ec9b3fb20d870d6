// The band compressor's level detector, for one channel of one block: a
// multi-resolution RMS that follows the signal's envelope closely without
// reacting to single waveform peaks, and a peak envelope that holds the
// largest magnitude and decays only as fast as the RMS does.
//
// The RMS is built from local deviations at every octave of time resolution:
// level 1 looks at groups of four samples, each further level at groups of
// the level before, decimated by two. Each level's deviations are smoothed,
// cleaned by an edge-preserving median and averaged, and the squares of all
// levels are summed from the coarsest to the finest and read back per
// sample. The result is scaled so that its energy matches the block's.
#pragma once

#include "stage/memory.h"

// The arrays one channel's measurement works in; nothing in them outlives
// the measurement, so one set serves every band a lane measures.
struct LevelWork : AlignedObject {
    static constexpr int max_frames = 4096;
    static constexpr int max_levels = 16;

    // Made only by new: the arrays start as fresh zero pages, untouched until used.
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
    float values[max_frames];                  // the detector values, decimated in place level by level
    float levels[max_frames];                  // every level's deviations, finest first; then their sums
    float smoothed[max_frames / 2];
    float medians[max_frames / 2];
    double prefix[max_frames / 2 + 1];         // running sums for the window means
    int level_size[max_levels] = {};           // m of each level
    int level_offset[max_levels] = {};         // where each level starts in `levels`
    int level_count = 0;
};

// Steps 3 and 4 of the RMS: the deviations of every level of the n values
// in work.values (n a power of two from 4 to 4096; the values are
// decimated in place), then their squares summed from the coarsest level
// to the finest into work.levels.
void measure_deviation_levels(LevelWork& work, int n);
void combine_deviation_levels(LevelWork& work);

// Reads the finest combined level back at every one of n samples: the RMS
// r[i] before its scaling.
void per_sample_rms(const LevelWork& work, int n, float* rms);

// Scales r so that its energy through the analysis window equals the block
// energy times drive^2: r x sqrt(energy x drive^2 / n) / sqrt(J / n) with
// J = 1 + sum (r x window)^2.
void match_block_energy(float* rms, int n, const float* analysis_window, double energy, float drive);

// The peak envelope of the magnitudes: the largest magnitude so far, scaled
// down with the RMS whenever the RMS falls, run forwards and then backwards
// over the forward result. `peak` may not alias the inputs.
void peak_envelope(const float* magnitude, const float* rms, int n, float* peak);

// The edge-preserving median of three: the mean of the `width` values
// ending at k, the mean of those starting at k, and s[k] itself.
void window_median(const float* s, int m, float* y, double* prefix);
