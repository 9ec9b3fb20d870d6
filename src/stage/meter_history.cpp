/*
 * A ring of 1200 ticks of three series: tick writes at write_index, and read_since folds the slots
 * from read_index up to a point set by the elapsed time.
 */
#include "stage/meter_history.h"

#include <algorithm>

namespace {
// Example: -1 gives 1199, -2 gives 1198.
int wrap(int i) {
    // Brings any index into 0..1199; a negative one counts back from 1199.
    if (i >= 0) return i % MeterHistory::ticks;
    return (MeterHistory::ticks - 1) - ((MeterHistory::ticks - 1 - i) % MeterHistory::ticks);
}
}  // namespace

void MeterHistory::tick(float v0, float v1, float v2, float tick_length) {
    values[0][write_index] = v0;
    values[1][write_index] = v1;
    values[2][write_index] = v2;
    write_index = write_index + 1 >= ticks ? 0 : write_index + 1;
    tick_seconds = tick_length;
}

void MeterHistory::repeat_last(int times) {
    const int last = write_index == 0 ? ticks - 1 : write_index - 1;
    for (int i = 0; i < times; ++i) tick(values[0][last], values[1][last], values[2][last], tick_seconds);
}

float MeterHistory::read_since(double elapsed, bool peak, float result[series]) {
    if (tick_seconds >= 0.0f) {
        // The floor keeps a zero tick length from dividing by zero: n is then capped at 1200, and
        // g becomes the newest slot. A NaN ratio becomes 0.
        double n = elapsed / std::max(static_cast<double>(tick_seconds), 1e-10);
        if (!(n >= 0.0)) n = 0.0;
        if (n > ticks) n = ticks;
        // With write_index 10 and n = 3, g is 6; with read_index 4, slots 4 and 5 are folded, and
        // 6 starts the next read.
        const int g = wrap(write_index - static_cast<int>(n) - 1);
        int h = wrap(read_index);
        for (int s = 0; s < series; ++s) result[s] = values[s][h];
        while (h != g) {
            for (int s = 0; s < series; ++s)
                result[s] = peak ? std::max(result[s], values[s][h]) : std::min(result[s], values[s][h]);
            h = h + 1 >= ticks ? 0 : h + 1;
        }
        read_index = g;
    } else {
        const int latest = wrap(write_index - 1);
        for (int s = 0; s < series; ++s) result[s] = values[s][latest];
    }
    return current_value;
}
