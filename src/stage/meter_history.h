// Meter values per tick, decoupled from the audio: the composite stage writes
// three values per meter every 2048 output frames into a ring of 1200 ticks,
// and a meter reads at its own pace, reducing the ticks it has not seen yet
// to one peak or minimum.
#pragma once

#include "stage/memory.h"

// Always created with `new` (alone or inside MeterHistories), whose storage
// comes zero-filled.
class MeterHistory : public AlignedObject {
public:
    static constexpr int ticks = 1200;
    static constexpr int series = 3;

    // Writes one tick at `write_index` and advances it; `tick_length` is the
    // tick's duration in seconds (negative: unknown).
    void tick(float v0, float v1, float v2, float tick_length);
    // Writes the last tick's values `times` more times.
    void repeat_last(int times);

    // The reader: `elapsed` seconds since the previous read select the ticks
    // not yet consumed; `peak` takes their maximum, otherwise their minimum,
    // into `result`. With a negative tick length the latest tick is taken and
    // `read_index` stays. Returns `current_value`.
    float read_since(double elapsed, bool peak, float result[series]);

    // No initialiser: the storage is zero already, so the engine's 1.3 MB of
    // ticks cost nothing until they are written.
    float values[series][ticks];
    int write_index = 0;
    int read_index = 0;
    float tick_seconds = 0.0f;
    float current_value = -1.0f;
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
};

// The engine's ninety histories, grouped by the stage their values come from.
// Create with `new MeterHistories` (not `new MeterHistories()`, which would
// clear the zero-filled storage once more).
struct MeterHistories : AlignedObject {
    MeterHistory classic_multiband[20];
    MeterHistory noise_gate[14];
    MeterHistory agc_bands[6];
    MeterHistory gain_reduction[1];
    MeterHistory agc_bass_band[2];
    MeterHistory post_agc_compressor[2];
    MeterHistory clipper[2];
    MeterHistory stereo_boost[1];
    MeterHistory stereo_image_levels[1];
    MeterHistory stereo_image[1];
    MeterHistory clipper_second[2];
    MeterHistory highs_deesser[1];
    MeterHistory bass_boost[2];
    MeterHistory declipper[2];
    MeterHistory singleband_compressor[2];
    MeterHistory fm_hiss_reducer[6];
    MeterHistory input_levels[2];
    MeterHistory output_levels[2];
    MeterHistory composite_limiter[1];
    MeterHistory singleband_compressor_2[2];
    MeterHistory fft_multiband[18];

    static constexpr int count = 90;
    [[no_unique_address]] ZeroFilledStorageCheck zero_filled_check{this};
};
