#include "composite/rds_frame_splitter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "composite/rds_schedule.h"

namespace {

// Minimums a scrolling frame starts with: shown twice, no display time.
constexpr int32_t scroll_transmissions = 2;
constexpr float no_seconds = -1.0f;
constexpr int32_t no_transmissions = -1;
// Only this much of a timing value is read.
constexpr size_t timing_value_span = 32;
// Frame indices beyond this are outside any run; keeps index sums in range.
constexpr int64_t index_limit = 1000000000;

// A decimal integer with an optional leading '-', up to the first character
// that is no digit; 0 without digits. Saturates instead of overflowing.
int32_t read_integer(std::string_view s) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) i = 1;
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), index_limit);
    return static_cast<int32_t>(negative ? -v : v);
}

// A number of digits and points read as a decimal fraction ("1.5"; 0 when
// it holds no number).
float read_fraction(std::string_view s) {
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) return 0.0f;
    return static_cast<float>(v);
}

struct TimingValue {
    float seconds = no_seconds;
    int32_t transmissions = no_transmissions;
};

// "1.5s", "2t", "2t1.5s": digits and points collect a number, s and t
// take it as seconds or transmissions; other characters are passed over.
TimingValue read_timing_value(std::string_view value) {
    TimingValue v;
    // The digits and points collected so far (other characters may stand
    // between them); the span limit bounds them.
    char number[timing_value_span];
    size_t number_length = 0;
    const size_t n = std::min(value.size(), timing_value_span);
    for (size_t i = 0; i < n; ++i) {
        const char c = value[i];
        if ((c >= '0' && c <= '9') || c == '.') {
            number[number_length++] = c;
        } else if (c == 's' || c == 'S') {
            v.seconds = read_fraction(std::string_view(number, number_length));
            number_length = 0;
        } else if (c == 't' || c == 'T') {
            v.transmissions = read_integer(std::string_view(number, number_length));
            number_length = 0;
        }
    }
    return v;
}

// One part of a timing entry: its characters without blanks. A timing
// prefix holds at most 255 characters, so a part never fills the room; a
// longer one (from a direct call) keeps its first characters.
class EntryPart {
public:
    void push(char c) {
        if (length_ < sizeof chars_) chars_[length_++] = c;
    }
    std::string_view view() const { return std::string_view(chars_, length_); }
    bool empty() const { return length_ == 0; }

private:
    char chars_[256];
    size_t length_ = 0;
};

struct TimingEntry {
    EntryPart first, second, value;
    bool range = false;
    bool indexed = false;
};

// The frames [lo, hi] an entry applies to within the run [first, last];
// false when it applies to none.
bool entry_frames(const RdsSchedule& s, const TimingEntry& e, int32_t first, int32_t last, int32_t& lo_out,
                  int32_t& hi_out) {
    if (!e.indexed) {
        lo_out = first;
        hi_out = last;
    } else {
        const int64_t lo =
            e.range ? (e.first.empty() ? 1 : read_integer(e.first.view())) : read_integer(e.first.view());
        const int64_t hi = e.range ? (e.second.empty() ? -1 : read_integer(e.second.view())) : lo;
        if (lo == 0) {
            // Index 0 names a static frame (or a run of one frame).
            if (hi != 0 || first != last) return false;
            lo_out = hi_out = first;
        } else {
            if (hi == 0 || last <= first) return false;
            const int64_t a = std::max<int64_t>(lo < 0 ? last + lo + 1 : first + lo - 1, first);
            const int64_t b = std::min<int64_t>(hi < 0 ? last + hi + 1 : first + hi - 1, last);
            if (a < 0 || a > b || b >= s.frame_count) return false;
            lo_out = static_cast<int32_t>(a);
            hi_out = static_cast<int32_t>(b);
        }
    }
    return lo_out >= 0 && hi_out < s.frame_count && lo_out <= hi_out;
}

void apply_entry(RdsSchedule& s, const TimingEntry& e, int32_t first, int32_t last) {
    const std::string_view value = e.indexed ? e.value.view() : e.first.view();
    if (value.empty()) return;
    int32_t lo = 0, hi = -1;
    if (!entry_frames(s, e, first, last, lo, hi)) return;
    const TimingValue v = read_timing_value(value);
    for (int32_t i = lo; i <= hi; ++i) {
        s.seconds[i] = v.seconds;
        s.transmissions[i] = v.transmissions;
    }
}

}  // namespace

void RdsFrameSplitter::load(RdsSchedule& schedule, std::string_view timing, std::string& text, int32_t step,
                            int32_t bars, float default_seconds, bool single_item, bool is_ps) {
    schedule.clear();
    split_words(schedule, text, step, bars, is_ps);
    if (single_item && schedule.frame_count == 1) default_seconds = 0.0f;
    for (int32_t i = 0; i < schedule.frame_count; ++i) {
        const bool scrolling = schedule.frame_kinds[i] > 0;
        schedule.seconds[i] = scrolling ? no_seconds : default_seconds;
        schedule.transmissions[i] = scrolling ? scroll_transmissions : no_transmissions;
    }
    // A static frame is a run by itself; a scrolling run is its first frame
    // and every following frame of a higher kind.
    for (int32_t i = 0; i < schedule.frame_count;) {
        int32_t last = i;
        if (schedule.frame_kinds[i] != 0)
            while (last + 1 < schedule.frame_count && schedule.frame_kinds[last + 1] > 1) ++last;
        apply_timing(schedule, timing, i, last);
        i = last + 1;
    }
}

void RdsFrameSplitter::split_words(RdsSchedule& schedule, std::string& text, int32_t step, int32_t bars,
                                   bool is_ps) {
    const bool plain = bars == 0 && step == 0 && is_ps;
    if (plain)
        while (text.size() > ps_word_width && text.back() == ' ') text.pop_back();
    if (!plain && bars != 1 && bars != 2) {
        add_frames(schedule, text, step);
    } else {
        // A word is always one stretch of the text: it ends at a blank that
        // does not join it and the next word starts behind that blank.
        const std::string_view all(text);
        size_t start = 0;
        auto emit = [&](size_t end) {
            std::string_view word = all.substr(start, end - start);
            char centred[ps_word_width];
            if (plain) word = centre_frame(word, centred);
            add_frames(schedule, word, step);
            start = end + 1;
        };
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] != ' ') continue;
            if (bars == 2) {
                emit(i);
                continue;
            }
            // Pack the next word behind a blank while both fit in a frame.
            size_t next = i + 1;
            while (next < all.size() && all[next] != ' ') ++next;
            const size_t next_length = next - (i + 1);
            const size_t word_length = i - start;
            if (!(word_length < ps_word_width && word_length + 1 + next_length <= ps_word_width)) emit(i);
        }
        emit(all.size());
    }
    schedule.seconds.assign(schedule.frame_count, 0.0f);
    schedule.transmissions.assign(schedule.frame_count, 0);
}

std::string_view RdsFrameSplitter::centre_frame(std::string_view word, char (&room)[ps_word_width]) {
    if (word.size() >= ps_word_width - 1) return word;
    const size_t blanks = (ps_word_width - word.size()) / 2;
    std::fill_n(room, blanks, ' ');
    std::copy(word.begin(), word.end(), room + blanks);
    return std::string_view(room, blanks + word.size());
}

void RdsFrameSplitter::add_frames(RdsSchedule& s, std::string_view text, int32_t step) {
    const int64_t length = static_cast<int64_t>(text.size());
    auto add = [&](int64_t offset, int32_t kind) {
        for (int64_t j = 0; j < s.width; ++j)
            s.frames += j < length - offset ? text[static_cast<size_t>(offset + j)] : s.pad;
        s.frame_kinds.push_back(kind);
        ++s.frame_count;
    };
    if (step == 0) {
        add(0, 0);
    } else if (step > 0) {
        const int64_t end = length - s.width + step;
        if (end <= 0) {
            add(0, 0);
            return;
        }
        int32_t kind = 1;
        for (int64_t offset = 0; offset < end; offset += step) add(offset, kind++);
    } else {
        const int64_t back = -static_cast<int64_t>(step);
        int64_t start = length - s.width + back - 1;
        start -= start % back;  // the remainder takes the sign of `start`
        if (start < 0) {
            add(0, 0);
            return;
        }
        int32_t kind = 1;
        for (int64_t offset = start; offset >= 0; offset -= back) add(offset, kind++);
    }
}

void RdsFrameSplitter::apply_timing(RdsSchedule& schedule, std::string_view timing, int32_t first, int32_t last) {
    TimingEntry entry;
    EntryPart* current = &entry.first;
    // The terminating position counts as the end of the last entry.
    for (size_t i = 0; i <= timing.size(); ++i) {
        const char c = i < timing.size() ? timing[i] : '\0';
        if (c == ' ') continue;
        if (c == '.' && i + 1 < timing.size() && timing[i + 1] == '.') {
            ++i;
            entry.range = true;
            current = &entry.second;
        } else if (c == '=') {
            entry.indexed = true;
            current = &entry.value;
        } else if (c == ',' || c == '\0') {
            apply_entry(schedule, entry, first, last);
            entry = TimingEntry{};
            current = &entry.first;
        } else {
            current->push(c);
        }
    }
}
