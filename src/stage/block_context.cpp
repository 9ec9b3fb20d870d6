/*
 * new_frames is stored before the null check, so it is set even without a window store.
 */
#include "stage/block_context.h"

#include "stage/window_masks.h"

int BlockContext::update_windows(uint8_t ssb, uint8_t dual) {
    new_frames = frames - length;
    if (!windows) return 0;
    return windows->build(*this, ssb, dual);
}
