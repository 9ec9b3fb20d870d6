// A run of per-sample calls as a caller hands them to the engine in one go
// (Engine::process_samples), and the level readings it may ask for in it.
#pragma once

// What the level line shows of the engine at one call: the classic multiband
// compressor's two gains per band and the largest input and output
// magnitudes per channel since the reading before.
struct LevelReading {
    static constexpr int bands = 10;
    float band_gain[bands][2] = {};
    float input_peak[2] = {};
    float output_peak[2] = {};
};

// `samples[k]` is the sample of call k (channel (first_channel + k) % 2), in
// and out. `refresh` asks for a reconfiguration before the first call; with
// a `refresh_period`, call k > 0 asks for one too when `refresh_offset` + k
// is a multiple of it (the offset: where call 0 stands in its period).
// After call k, for k >= dither_from, `dither[k]` receives one draw of the
// engine's random generator (none when `dither` is null). After each call
// named in `reading_calls` (ascending), the next entry of `readings`
// receives what the level line shows, and the peaks start again.
//
// The same outputs, draws, readings and engine state as the calls one at a
// time. Unless `whole`, the engine may leave the calls after the last block
// that the run completes (fewer than a hop) to come again at the start of
// the next run: then no call of this run waits for a block still running on
// the chain's second thread.
struct SampleRun {
    float* samples = nullptr;
    int count = 0;
    int first_channel = 0;
    bool refresh = false;
    int refresh_period = 0;
    int refresh_offset = 0;
    int* dither = nullptr;
    int dither_from = 0;
    const int* reading_calls = nullptr;
    LevelReading* readings = nullptr;
    int reading_count = 0;
    bool whole = true;

    bool refreshes(int k) const {
        return k == 0 ? refresh : refresh_period > 0 && (refresh_offset + k) % refresh_period == 0;
    }
};
