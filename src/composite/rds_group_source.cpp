#include "composite/rds_group_source.h"

#include <cstring>
#include <ctime>

#include "composite/rds_frame_splitter.h"

namespace {

// Frames shown this often with PS in most groups, then fewer PS groups.
constexpr int32_t new_frame_passes = 3;
constexpr int32_t settled_frame_passes = 6;
// PS turns per RadioText turn, counting the RadioText turn.
constexpr int32_t ratio_new_frame = 8;
constexpr int32_t ratio_settling = 4;
constexpr int32_t ratio_settled = 2;
constexpr float ps_default_seconds = 3.0f;
constexpr float radiotext_default_seconds = 60.0f;
// A restart puts the position beyond any frame, so the next call starts a new one.
constexpr int32_t restart_past_any_frame = 99999;

}  // namespace

RdsGroupSource::RdsGroupSource()
    : channels{RdsChannel(RdsChannel::ps, &schedules[0], &group_count),
               RdsChannel(RdsChannel::radiotext, &schedules[1], &group_count),
               RdsChannel(RdsChannel::clock_time, nullptr, &group_count)} {}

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

bool RdsGroupSource::take_buffered_bit(int32_t& bit) {
    if (buffer_block < 0 || buffer_block >= blocks_per_group) return false;
    bit = static_cast<int32_t>((group_buffer[buffer_block] >> (bits_per_block - 1 - buffer_bit)) & 1u);
    if (++buffer_bit == bits_per_block) {
        buffer_bit = 0;
        ++buffer_block;
    }
    return true;
}

int RdsGroupSource::choose_kind() {
    const int32_t passes = channels[RdsChannel::ps].frame_passes;
    const int32_t limit = passes < new_frame_passes ? ratio_new_frame
                          : passes < settled_frame_passes ? ratio_settling
                                                         : ratio_settled;
    int kind = RdsChannel::ps;
    const int32_t c = rt_ratio_count + 1;
    if (c < limit) {
        rt_ratio_count = c;
    } else {
        rt_ratio_count = 0;
        if (radiotext_on) kind = RdsChannel::radiotext;
    }
    if (clock_time_on) {
        std::tm local{};
        if (clock->local_time(clock->now(), local) && local.tm_sec == 0 && local.tm_min != last_ct_minute) {
            last_ct_minute = local.tm_min;
            kind = RdsChannel::clock_time;
        }
    }
    return kind;
}

bool RdsGroupSource::build_or_advance(RdsChannel& channel) {
    buffer_block = 0;
    if (channel.build_group(group_buffer, *clock)) return true;
    // The frame is used up. When the item goes on, the group in the buffer
    // goes out once more and the advanced frame's first group waits for
    // this kind's next turn.
    return channel.advance_frame();
}

void RdsGroupSource::load_next_item(int kind) {
    RdsText& text = texts[kind];
    bool have = text.next_item(item_, *clock);
    if (!have) {
        text.restart();
        have = text.next_item(item_, *clock);
    }
    if (!have) return;
    const bool is_ps = kind == RdsChannel::ps;
    RdsFrameSplitter::load(schedules[kind], item_.timing, item_.text, item_.step, item_.bars,
                           is_ps ? ps_default_seconds : radiotext_default_seconds, text.single_item != 0, is_ps);
}

bool RdsGroupSource::next_bit(int32_t& bit) {
    bit = 0;
    if (take_buffered_bit(bit)) return true;
    const int kind = choose_kind();
    RdsChannel& channel = channels[kind];
    bool next_item = false;
    if (restart_pending[kind] && channel.schedule &&
        (channel.char_pos == 0 || channel.char_pos >= channel.schedule->width)) {
        restart_pending[kind] = 0;
        texts[kind].restart();
        channel.char_pos = restart_past_any_frame;
        channel.frame_index = -1;
        next_item = true;
    } else {
        next_item = !build_or_advance(channel);
    }
    if (next_item) {
        // Clock time always builds, so only the text kinds get here.
        load_next_item(kind);
        if (!build_or_advance(channel)) return false;
    }
    return take_buffered_bit(bit);
}
