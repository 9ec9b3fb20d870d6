/*
 * Takes snapshots from the scratch pool under the labels DIFF and DIFF_MUS, and after the stage
 * has run replaces the block by the scaled snapshot minus the processed block. Each snapshot goes
 * back to the pool in end, end_bands or the destructor.
 */
#include "stage/diff_monitor.h"

#include <cstring>

#include "stage/sample_blocks.h"
#include "stage/scratch_pool.h"

DiffMonitor::~DiffMonitor() {
    if (pool && band_snapshot) pool->release(band_snapshot);
    if (pool && diff_snapshot) pool->release(diff_snapshot);
}

void DiffMonitor::begin(const float* block, uint8_t difference) {
    if (!difference || diff_snapshot || !pool) return;
    // A block longer than one scratch buffer (2 x frames over buffer_floats) gets no snapshot, so
    // the matching end leaves the processed block as it is.
    if (frames < 0 || 2 * frames > ScratchPool::buffer_floats) return;
    diff_snapshot = pool->claim("DIFF");
    if (diff_snapshot) std::memcpy(diff_snapshot, block, sizeof(float) * 2 * frames);
}

void DiffMonitor::end(float* block, float gain) {
    if (!diff_snapshot) return;
    // Example: snapshot 0.5, gain 1 and processed 0.3 give 0.2, the part the stage removed.
    for (int i = 0; i < 2 * frames; ++i) block[i] = diff_snapshot[i] * gain - block[i];
    if (pool) pool->release(diff_snapshot);
    // Cleared so that the next begin can claim a fresh snapshot.
    diff_snapshot = nullptr;
}

void DiffMonitor::begin_bands(const float* rows_in, uint8_t difference) {
    if (!difference || band_snapshot || !pool) return;
    if (frames < 0 || frames > planar_row_stride || rows < 0 || rows > max_planar_rows) return;
    band_snapshot = pool->claim("DIFF_MUS");
    if (!band_snapshot) return;
    for (int r = 0; r < rows; ++r)
        std::memcpy(band_snapshot + r * planar_row_stride, rows_in + r * planar_row_stride, sizeof(float) * frames);
}

void DiffMonitor::end_bands(float* rows_out, float gain) {
    if (!band_snapshot) return;
    for (int r = 0; r < rows; ++r) {
        const float* s = band_snapshot + r * planar_row_stride;
        float* b = rows_out + r * planar_row_stride;
        for (int i = 0; i < frames; ++i) b[i] = s[i] * gain - b[i];
    }
    if (pool) pool->release(band_snapshot);
    band_snapshot = nullptr;
}
