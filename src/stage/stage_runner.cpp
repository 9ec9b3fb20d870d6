// Running a block stage one value at a time, for the per-sample paths of the
// composite stage.
#include <cstring>

#include "stage/processing_stage.h"

void ProcessingStage::push_pull(float* value) {
    if (!block_buffer || !history_ring || history_floats <= 0 || ring_length <= 0) return;
    block_buffer[frame_pos] = *value;
    if (++frame_pos >= history_floats) {
        if (!buffers_cleared) {
            // The stage's buffers are cleared on first use, the block just
            // written included, so the first block comes out as silence.
            buffers_cleared = 1;
            const size_t n = static_cast<size_t>(frame_size);
            std::memset(block_buffer, 0, sizeof(float) * 2 * n);
            std::memset(history_ring, 0, sizeof(float) * 2 * n);
            if (complex_work) std::memset(complex_work, 0, sizeof(float) * 4 * n);
        }
        end_of_block();
        frame_pos = 0;
        ring_read_step = 1;
    }
    if (ring_end < 0 || ring_end >= ring_length) ring_end = 0;
    *value = history_ring[ring_end];
    ring_end += ring_read_step;
    if (ring_end >= ring_length) ring_end = 0;
}
