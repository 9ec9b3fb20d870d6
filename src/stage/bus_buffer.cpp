/*
 * Allocates and frees a bus's signal buffer and FFT work area; a failed FFT allocation ends in
 * fatal_out_of_memory.
 */
#include "stage/bus_buffer.h"

#include "stage/memory.h"
#include "fft/fft.h"

void BusBuffer::allocate(int fft_work_bytes) {
    buffer = aligned_array<float>(buffer_floats);
    // A size of 0, as fft_work_max gives before setup, still yields a 64-byte area.
    const int bytes = fft_work_bytes > 0 ? fft_work_bytes : 64;
    fft_work = fft_aligned_alloc(bytes);
    if (!fft_work) fatal_out_of_memory(static_cast<size_t>(bytes));
}

void BusBuffer::free_work() {
    if (fft_work) fft_aligned_free(fft_work);
    fft_work = nullptr;
}

void BusBuffer::free_buffer() { release_array(buffer); }
