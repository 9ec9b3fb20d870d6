// The BS.412 limiter's 24-hour history for its two graph displays: ten
// series, one entry per quarter second of processed audio, each entry the
// minimum or the maximum of a measured value over its quarter second.
// Entries never written read -1 (no data). The arrays (about 13.8 MB of
// address space) are created on the first block the limiter processes and
// made "no data" a stretch at a time, just ahead of the current entry:
// filling all 24 hours at once wrote every page on the first block, which
// took a fifth of a short run's time and its memory.
#pragma once

#include <cstdint>

class Bs412History {
public:
    static constexpr int series_count = 10;
    static constexpr int entries = 345600;         // 24 h x 3600 s x 4
    static constexpr float entry_seconds = 0.25f;
    static constexpr float no_data = -1.0f;
    // Entries made "no data" at a time: 4096 quarter seconds, 17 minutes.
    static constexpr int fill_stretch = 4096;
    enum Series : int {
        volume_min = 0,        // the limiter's volume factor
        mpx_ratio_max = 1,     // 60-second multiplex RMS over the reference
        applied_gain_min = 2,  // the power control's fast gain
        main_gain_min = 3,     // the main limiter's gain
        main_gain_max = 4,
        deesser_min = 5,       // the de-esser's gain ratio
        deesser_max = 6,
        debasser_min = 7,      // the de-basser's gain ratio
        debasser_max = 8,
        mpx_peak_max = 9,      // the multiplex output peak, written by the power meter
    };

    Bs412History() = default;
    ~Bs412History();
    Bs412History(const Bs412History&) = delete;
    Bs412History& operator=(const Bs412History&) = delete;

    // Creates the series, `no_data` up to the end of the current entry's
    // stretch; does nothing when they exist.
    void create();
    bool ready() const { return series[0] != nullptr; }
    // Folds a value into the current entry of a series.
    void fold_min(Series s, float v);
    void fold_max(Series s, float v);
    // Counts `samples` more of audio at `rate`; once a quarter second is
    // full it moves to the next entry (wrapping after 24 hours) and returns
    // true. The caller then starts the entry with `start_entry`.
    bool advance(float samples, float rate);
    void start_entry(const float (&values)[series_count]);
    float value(Series s, int entry) const;

    float* series[series_count] = {};
    int32_t index = 0;   // the current entry
    float time = 0.0f;   // samples counted toward the next entry
    int32_t filled = 0;  // entries [0, filled) hold data or `no_data`; the rest nothing yet

private:
    // Makes the stretch that holds `entry` (and those before it) "no data"
    // where it is not yet.
    void fill_through(int32_t entry);
};
