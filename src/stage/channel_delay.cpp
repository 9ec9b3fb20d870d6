#include "stage/channel_delay.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "stage/memory.h"

ChannelDelay::ChannelDelay() {
    // From `new` the line is fresh zero pages already.
    if (!in_zero_filled_storage(this)) std::fill(std::begin(delay_line), std::end(delay_line), 0.0f);
    clear();
}

void ChannelDelay::clear() {
    delay_time = 0.0f;
    delay_output = 0.0f;
}

void ChannelDelay::process(float x) {
    call_parity = !call_parity;
    const bool delayed = (delay_time > 0.0f && call_parity) || (delay_time < 0.0f && !call_parity);
    if (!delayed) {
        delay_output = x;
        return;
    }
    // Only the delayed channel's calls move through the line, so the delay
    // counts samples of that channel.
    const float samples = std::fabs(delay_time) * sample_rate;
    int d = samples >= static_cast<float>(line_length - 1) ? line_length - 1
            : samples > 0.0f                                ? static_cast<int>(samples)
                                                            : 0;
    delay_line[(delay_write_pos + d) % line_length] = x;
    delay_output = delay_line[delay_write_pos];
    delay_write_pos = (delay_write_pos + 1) % line_length;
}
