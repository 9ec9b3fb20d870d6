// Engine buses: a large signal buffer with an FFT work area beside it.
//
// Stages on one bus run one after another on one thread and use its regions
// and work area as scratch within their own frame only; a lane container
// gives each worker lane a bus of its own.
#pragma once

struct BusBuffer {
    static constexpr int buffer_floats = 263200;     // 1,052,800 bytes
    static constexpr int left_spectrum_offset = 132096;   // floats (528,384 bytes)
    static constexpr int right_spectrum_offset = 197648;   // floats (790,592 bytes)

    float* buffer = nullptr;   // 64-byte aligned, zero-filled
    void* fft_work = nullptr;  // fft_work_max bytes from the FFT's allocator

    // Allocates both parts; `fft_work_bytes` is the engine's fft_work_max.
    void allocate(int fft_work_bytes);
    void free_work();
    void free_buffer();
    bool allocated() const { return buffer != nullptr; }
};

// The buses of a chain's lane containers and equalizers.
struct LaneBusArray {
    static constexpr int max_buses = 8;
    BusBuffer bus[max_buses];
    int count = 0;  // buses that exist: 8 on the main chain, 2 on the second
};
