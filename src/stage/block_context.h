// The per-block record handed to the stages: geometry, rate, window tables
// and the scratch pool of the chain that calls them.
#pragma once

#include <cstdint>

class WindowMasks;
class ScratchPool;

struct BlockContext {
    BlockContext() = default;
    BlockContext(WindowMasks* w, ScratchPool* s) : windows(w), scratch(s) {}

    int frames = 0;         // frame size N of the block
    int length = 0;         // overlap length L: frames repeated from the previous block
    int overlap = 0;        // L again
    float quality = 0.0f;   // the quality setting
    int order = 0;          // FFT order of the block
    float rate = 0.0f;      // sample rate
    WindowMasks* windows = nullptr;
    ScratchPool* scratch = nullptr;
    int new_frames = 0;     // frames - length, stored by update_windows

    // Stores `new_frames` and rebuilds the window tables when this context's
    // geometry, order or the single-sideband flag changed. Returns what
    // WindowMasks::build returns, or 0 without a window store.
    int update_windows(uint8_t ssb, uint8_t dual);
};
