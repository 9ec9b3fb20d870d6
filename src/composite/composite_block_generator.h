// The block composite generator: the multiplex carrier tables of a block for
// composite clipping. It never runs in the console program; generation is
// not built yet.
#pragma once

#include <cstdint>

#include "stage/processing_stage.h"

class CompositeBlockGenerator : public ProcessingStage {
public:
    // On `bus` (the composite side's) with its result area; `second_bus`
    // lends its FFT work area.
    CompositeBlockGenerator(const BusBuffer& bus, float* shared, const BusBuffer& second_bus);
    void load_defaults() override {}
    // Clears the tables and carrier state; with `full` also the settings.
    void reset_state(bool full);
    // Order k, N and masks; no layout.
    void set_order(int k) { set_frame_size(k); }

    float carrier_rate = 0.0f;
    float pilot_level = 0.0f;        // copy of "FmPilVol"
    float rds_level = 0.0f;          // copy of "FmRdsVol"
    uint8_t ssb_enabled = 0;         // "COMPOSSB"
    uint8_t multipath_enabled = 0;   // "COMPMpOn"
    float multipath_level = 2.0f;    // "COMPMp"
    int32_t ssb_type = 3;            // "COMPSSBT"
    uint8_t pellarmask_active = 0;   // "FmEnab" and "LdPellar", written by the engine
    void* second_fft_work = nullptr;
    float* shared_buffer = nullptr;
};
