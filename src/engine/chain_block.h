// What the steps of one block of the chain hand on (see engine_chain.cpp).
#pragma once

#include "engine/engine.h"

// The buffers and per-block values the steps of one block hand on.
struct Engine::ChainBlock {
    const ChainSide* side = nullptr; // the resources the steps work in
    int frames = 0;
    int rows = 0;                    // planar rows: min(channels, 8)
    uint8_t short_filter = 0;        // the time-domain filters serve this block
    uint8_t composite_ran = 0;       // block composite mode generated this block's carriers
    float* incoming = nullptr;       // the working block up to the bass protection
    float* natural = nullptr;        // natural dynamics' output for the AGC, when it runs after it
    float* agc_out = nullptr;
    float* clean = nullptr;          // the clean reference
    float* outgoing = nullptr;       // the working block from the bass protection on
    float* deemphasized = nullptr;   // the planar copy for the second output
    bool post_highpass_needed = false;
    bool post_highpass_early = false;
    float asymmetry_top = 1.0f;
    float asymmetry_bottom = 1.0f;
};
