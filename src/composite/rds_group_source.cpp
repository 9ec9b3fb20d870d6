#include "composite/rds_group_source.h"

#include <cstring>

RdsGroupSource::RdsGroupSource()
    : channels{RdsChannel(0, &schedules[0], &group_count), RdsChannel(1, &schedules[1], &group_count),
               RdsChannel(2, nullptr, &group_count)} {}

bool RdsGroupSource::get_text(int kind, char* out) const {
    if (!out) return false;
    out[0] = '\0';
    if (kind < 0 || kind > 1) return false;
    const std::string& source = texts[kind].source;
    size_t n = source.size() < text_buffer_size - 1 ? source.size() : text_buffer_size - 1;
    std::memcpy(out, source.data(), n);
    out[n] = '\0';
    return true;
}

bool RdsGroupSource::set_text(int kind, const char* text) {
    if (kind < 0 || kind > 1) return false;
    const int32_t frames_before = schedules[kind].frame_count;
    const uint8_t more_items_followed = texts[kind].ended_at_slash;
    texts[kind].set_source(text);
    // Only RadioText waits for a restart: its last item of a single frame
    // would otherwise stay on air for its whole display time.
    if (kind == 1 && texts[1].working != texts[1].source && frames_before == 1 && !more_items_followed)
        restart_pending[1] = 1;
    return true;
}
