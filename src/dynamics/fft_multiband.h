// The FFT multiband compressor: splits every channel into up to nine bands,
// compresses each with its own band compressor and sums them back. Each
// channel runs on its own worker lane. Processing is not built yet: the rows
// pass unchanged, though every block still goes through both lane passes.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

struct BlockContext;
class FftBandCompressor;

class FftMultiband : public ProcessingStage {
public:
    static constexpr int max_bands = 9;

    // One lane per bus of the array (lane 0 on the caller, workers for the
    // others); the bands work on the first bus.
    explicit FftMultiband(const LaneBusArray& buses);
    ~FftMultiband() override;
    void load_defaults() override;
    // The split pass and the gain pass on lanes 0 .. channels - 1, then the
    // band sum. Not built yet: both passes run and leave the rows unchanged.
    void process(BlockContext* context, float* planar, int channels, int unused = 0);

    // The FFT work areas of the lane buses, one per lane.
    void copy_lane_work_areas(const LaneBusArray& buses);
    int lane_count() const { return lanes_available; }
    int worker_thread_count() const { return lanes.worker_count(); }

    int32_t mb_band_count = 5;       // "Mb3Bands"
    float mb_drive = 1.0f;           // "Mb3Drive"
    float mb_density = 1.0f;         // "Mb3Dens"
    float mb_output = 1.0f;          // "Mb3Amp"
    FftBandCompressor* mb_bands[max_bands] = {};
    float flat_response = 0.33f;     // "Mb3Flat"
    float slope_from[max_bands] = {32, 32, 32, 32, 32, 32, 32, 32, 32};  // "Mb3Steep" (left flank)
    float slope_to[max_bands] = {32, 32, 32, 32, 32, 32, 32, 32, 32};    // "Mb3Steep" (right flank)
    float band_frequency[max_bands] = {60, 150, 500, 2000, 10000, 12000, 15000, 20000, 22000};  // "Mb3Frq%02d", Hz
    uint8_t band_monitor[max_bands] = {};  // "MbMonito": the band is heard alone
    float mb_aggressiveness = 1.0f;  // "Mb3Aggr"
    float mb_attack_mult = 1.0f;     // "Mb3AttM"
    float mb_release_mult = 1.0f;    // "Mb3RelM"
    float mb_hold_mult = 1.0f;       // "Mb3ReHM"
    float band_coupling = 0.4f;      // "Mb3Coup"; 0 switches coupling off
    float low_freedom = 0.71f;       // "Mb3LoLo"
    float high_freedom = 0.71f;      // "Mb3LoHi"
    uint8_t hide_median = 0;         // "Mb3HiMed"
    uint8_t masks_rebuilt = 0;       // one-shot: the band masks were rebuilt (the graph display takes it)
    void* lane_work_areas[WorkerLanes::max_lanes] = {};
    int lane_phase = 0;              // 1 split pass, 2 gain pass
    float* planar_block = nullptr;
    int lane_passes = 0;             // lane units run (a count for tests)
    WorkerLanes lanes;

private:
    static void multiband_lane_main(void* owner, int lane);
    int lanes_available = 0;
};
