/*
 * Allocates a bus-attached ring of 16-bit samples, plus two frame buffers and two spectrum
 * buffers, and releases all five arrays on destruction.
 */
#include "engine/history_ring16.h"

HistoryRing16::HistoryRing16(const BusBuffer& bus, int length) {
    attach_bus(bus);
    for (int i = 0; i < 2; ++i) {
        frame_buffers[i] = aligned_array<float>(frame_buffer_length);
        spectrum_buffers[i] = aligned_array<float>(spectrum_buffer_length);
    }
    ring_slots = length > 0 ? length : 0;
    // A length of zero or less leaves ring_slots at 0 but still allocates a one-entry array.
    ring = aligned_array<int16_t>(static_cast<size_t>(ring_slots > 0 ? ring_slots : 1));
}

HistoryRing16::~HistoryRing16() {
    for (int i = 0; i < 2; ++i) {
        release_array(frame_buffers[i]);
        release_array(spectrum_buffers[i]);
    }
    release_array(ring);
}
