// The declipper's settings and its eight lanes, one per channel; lanes 1 and
// up get a worker thread for as many channels as the owner says it uses (the
// master runs lane 0 itself, and a lane without a worker after it). Per block it un-windows each channel's frame, hands every
// lane a copy of the settings, lets the lanes detect, mask and restore their
// channels in parallel, and then takes per channel either the restoration or
// the untouched input.
#pragma once

#include <cstdint>

#include "clipper/declipper_lane.h"
#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

// The restoration's round count from "DcQual", "DcMaxDis" and "DcStepRd":
// more rounds for higher quality, a higher first threshold and a slower
// shrinking threshold (26 quality steps and 36 rounds with the defaults).
int declipper_iteration_count(float quality, float max_distortion, float step_reduction);

class DeclipperLaneContainer : public ProcessingStage {
public:
    static constexpr int max_lanes = WorkerLanes::max_lanes;
    static constexpr int row_floats = DeclipperLane::row_floats;
    // Beyond what the settings' ranges give (at most 881 rounds).
    static constexpr int max_iterations = 1024;

    // Lane i on bus i of the array; the container on bus 0. Workers for the
    // first `channels_in_use` channels.
    explicit DeclipperLaneContainer(const LaneBusArray& buses, int channels_in_use = max_lanes);
    // Lane 0 on `a`, lane 1 on `b`, the others on `a`: serves at most two
    // channels.
    DeclipperLaneContainer(const BusBuffer& a, const BusBuffer& b, int channels_in_use = 2);
    ~DeclipperLaneContainer() override;
    void load_defaults() override;
    // The frame order of all eight lanes and of the container; the lanes'
    // level histories and tilts start again.
    void set_lane_order(int k);
    // Restores the clipped passages of the rows of `in` into `result` (rows
    // 4128 floats apart), lane c on channel c. `copy` holds the rows with the
    // analysis window, `copy2` and `scratch` are work rows; `length` and
    // `overlap` are the block's. The window tables, the sample rate and
    // `use_multicore` are set before. `lane_work` is not read.
    void process(float* lane_work, float* in, float* result, float* copy, float* copy2, float* scratch, int length,
                 int overlap, int channels);
    int worker_thread_count() const { return workers.worker_count(); }
    // Starts the missing workers of lanes 1 .. channels - 1 (within
    // `channel_limit`); never stops one. Not while a block runs.
    void start_workers(int channels);

    // Settings, in their order, with the values of load_defaults.
    uint8_t DcAnalog = 0;          // analog input
    float DcMaxPk = 4.0f;          // maximum restored peak, times full scale
    float DcQual = 25.0f;          // quality / precision
    float DcStepRd = 0.87f;        // step size reduction; stored back limited to 0.99
    float DcMaxDis = 0.11f;        // maximum expected distortion
    float DcMarDef = 0.97f;        // definitely clipped above (relative)
    float DcMarLik = 0.8f;         // probably clipped above
    float DcMarMay = 0.67f;        // possibly clipped above
    float DcNotBel = 4090.0f;      // never clipped below (sample scale)
    uint8_t DcChkTil = 1;          // only declip when the tilt is known
    float DcStrMar = 0.45f;        // straight line margin
    float DcShoMar = 0.27f;        // surrounding higher peaks margin
    uint8_t DcShoMOn = 1;
    uint8_t DcForHi = 0;           // restored peaks never below the clipped signal
    float DcIncStr = 1.0f;         // peaks must increase above
    float DcIncTxt = 1.0f;         // texture must increase above
    float DcLMIgnL = 0.31f;        // ignore loudest, long term (percent)
    float DcLMIgnS = 0.62f;        // ignore loudest, short term (percent)
    float DcTilDef = 0.0f;         // tilts in half turns
    float DcTilMov = 0.027777778f;
    uint8_t DcTiltOn = 1;
    float DcTilMin = -0.25f;
    float DcTilMax = 0.25f;
    uint8_t DcChkSym = 0;          // symmetrical histogram spike only
    int32_t DcIfType = 3;          // declip if: 1 short, 2 long, 3 either, 4 both
    float DcIfMar = 0.92f;         // long against short term margin
    uint8_t DcDynLik = 1;
    uint8_t DcDynMay = 1;
    float DcVeiNDw = 0.44f;        // veil elasticities, dB/ms
    float DcVeiSDw = 1.16f;
    float DcVeiS2N = 1.62f;        // veil spike to normal time, ms
    float DcVeiMar = 0.9f;
    // The block's window tables (pairs), set by the front end every block.
    const float* window_pairs = nullptr;
    const float* inverse_pairs = nullptr;
    const float* soft_inverse_pairs = nullptr;
    uint8_t DcMp3 = 1;             // compressed (MP3) input
    float DcMp3Mar = 0.925f;
    int32_t DcMp3Smp = 1;          // MP3 dirty area, samples

    // Per channel, rows 4128 apart, after every block: the lanes' rotated
    // frames, veils and reliability (1 = trusted; all 1 before the first
    // block), for the display and the chain's trace.
    float* tilt_rows = nullptr;
    float* veil_upper_rows = nullptr;
    float* veil_lower_rows = nullptr;
    uint8_t* reliable_rows = nullptr;
    int block_length = 0;
    int block_overlap = 0;
    float* unwindowed_rows = nullptr;
    float* restored_rows = nullptr;
    int32_t* marks_rows = nullptr;
    float* input_rows = nullptr;

    DeclipperLane* lanes[max_lanes] = {};
    uint8_t accepted[max_lanes] = {};
    float gain_cap[max_lanes] = {};
    float peak_levels[max_lanes] = {};
    int iteration_count = 0;
    // The channels a block may have: one per lane with a bus of its own (2
    // for a container on two buses).
    int channel_limit = max_lanes;
    WorkerLanes workers;

private:
    void start_declipper_lanes(int channels_in_use);
    static void declipper_lane_main(void* owner, int lane);
    void copy_settings_to_lanes(int channels, float step_reduction);
    void unwindow_inputs(int channels);
    void detect(int c);
    void restore(int c);
    void store_step_reduction(float read, float limited);
    void collect_results(int channels);

    // The current block, for the lanes.
    float* block_in = nullptr;
    float* block_result = nullptr;
    float* block_copy = nullptr;
    float* block_copy2 = nullptr;
    float* block_scratch = nullptr;
    float* lane_work = nullptr;
};
