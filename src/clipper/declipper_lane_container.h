// The declipper's eight lanes, one per channel, each with a worker thread
// (the lane-0 worker is never handed work: the master runs lane 0 itself).
// Detection and reconstruction are not built yet: each lane copies its input
// row to its result row.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"
#include "stage/worker_lanes.h"

class DeclipperLane;

class DeclipperLaneContainer : public ProcessingStage {
public:
    static constexpr int max_lanes = WorkerLanes::max_lanes;
    static constexpr int row_floats = 4128;

    // Lane i on bus i of the array; the container on bus 0.
    explicit DeclipperLaneContainer(const LaneBusArray& buses);
    // Lane 0 on `a`, lane 1 on `b`, the others without a bus of their own
    // (on `a`); serves at most two channels.
    DeclipperLaneContainer(const BusBuffer& a, const BusBuffer& b);
    ~DeclipperLaneContainer() override;
    void load_defaults() override;
    // The frame order of all eight lanes and of the container.
    void set_lane_order(int k);
    // Restores clipped passages of the rows of `in` into `result` (rows 4128
    // floats apart), lane c on channel c. Not built yet: rows are copied.
    void process(float* lane_work, float* in, float* result, float* copy, float* copy2, float* scratch, int length,
                 int overlap, int channels);
    int worker_thread_count() const { return workers.worker_count(); }

    // Settings, in their order, with the values of load_defaults.
    uint8_t DcAnalog = 0;          // analog input
    float DcMaxPk = 4.0f;          // maximum restored peak
    float DcQual = 25.0f;          // quality / precision
    float DcStepRd = 0.87f;        // step size reduction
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
    uint8_t DcMp3 = 1;             // compressed (MP3) input
    float DcMp3Mar = 0.925f;
    int32_t DcMp3Smp = 1;          // MP3 dirty area, samples

    DeclipperLane* lanes[max_lanes] = {};
    // Per channel and frame of the last block: 1 where the sample was judged
    // reliable (not clipped).
    uint8_t* reliable_rows = nullptr;
    int channel_limit = max_lanes;
    WorkerLanes workers;

private:
    void start_declipper_lanes();
    static void declipper_lane_main(void* owner, int lane);
    float* block_in = nullptr;
    float* block_result = nullptr;
};
