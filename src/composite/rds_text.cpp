#include "composite/rds_text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "composite/rds_clock.h"
#include "platform/bounded_file.h"

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends `bytes` without control characters (line ends and tabs too),
// upper-casing a-z when asked, until `out` holds `limit` characters.
void append_visible(std::string& out, std::string_view bytes, bool to_upper, size_t limit) {
    for (char c : bytes) {
        if (out.size() >= limit) return;
        if (static_cast<unsigned char>(c) < 32) continue;
        out += to_upper ? upper(c) : c;
    }
}

}  // namespace

// The state of one item's parse.
struct RdsText::Parse {
    Item& item;
    const RdsClock& clock;
    int64_t now;
    bool have_local = false;
    bool local_ok = false;
    std::tm local{};
    int splices = 0;
    bool stop = false;

    // The item's local time, converted once on first use.
    const std::tm* local_time() {
        if (!have_local) {
            local_ok = clock.local_time(now, local);
            have_local = true;
        }
        return local_ok ? &local : nullptr;
    }
    void append(char c) {
        if (item.text.size() < item_text_limit) item.text += c;
    }
};

RdsText::RdsText() {
    working.reserve(working_limit);
    spliced_.reserve(working_limit);
    file_bytes_.reserve(file_limit);
    file_name_.reserve(name_limit);
    restart();
}

void RdsText::restart() {
    working.assign(source, 0, working_limit);
    position = 0;
    ended_at_slash = 0;
}

void RdsText::set_source(const char* text) {
    source = text && *text ? text : " ";
    if (never_set || position == 0) {
        never_set = 0;
        restart();
    }
}

bool RdsText::next_item(Item& item, const RdsClock& clock) {
    item.step = 0;
    item.bars = 0;
    if (position < 0 || static_cast<size_t>(position) >= working.size()) return false;
    item.timing.clear();
    item.text.clear();
    single_item = position == 0;
    ended_at_slash = 0;
    Parse p{item, clock, clock.now()};
    bool colon_seen = false;
    while (static_cast<size_t>(position) < working.size() && !p.stop) {
        const char c = working[position];
        if (c == '\\') {
            if (static_cast<size_t>(position) + 1 >= working.size()) {
                ++position;  // a backslash at the very end is dropped
                break;
            }
            const char letter = working[position + 1];
            switch (letter) {
            case 'T': case 't': time_field(p, false); break;
            case 'D': case 'd': time_field(p, true); break;
            case 'F': case 'f': case 'R': case 'r': case 'W': case 'w': file_or_track(p); break;
            default:
                p.append(letter);
                position += 2;
            }
            continue;
        }
        ++position;
        switch (c) {
        case '/':
            ended_at_slash = 1;
            p.stop = true;
            break;
        case ':':
            // The first colon ends the timing prefix; later ones are dropped.
            if (!colon_seen) {
                item.timing.swap(item.text);
                item.text.clear();
                colon_seen = true;
            }
            break;
        case '<': ++item.step; break;
        case '>': --item.step; break;
        case '|': ++item.bars; break;
        default: p.append(c);
        }
    }
    if (item.timing.size() > timing_limit) item.timing.resize(timing_limit);
    if (single_item) single_item = static_cast<size_t>(position) == working.size();
    return true;
}

// \T or \D at `position`: optional '0', optional width, field letter.
void RdsText::time_field(Parse& p, bool date) {
    size_t i = static_cast<size_t>(position) + 2;
    bool zero = false;
    if (i < working.size() && working[i] == '0') {
        zero = true;
        ++i;
    }
    int width = 0;
    for (; i < working.size() && working[i] >= '0' && working[i] <= '9'; ++i)
        width = std::min(width * 10 + (working[i] - '0'), field_width_limit);
    if (i >= working.size()) {
        // No field letter before the end of the text.
        p.append('-');
        position = static_cast<int32_t>(i);
        return;
    }
    const char field = working[i];
    position = static_cast<int32_t>(i + 1);
    const std::tm* t = p.local_time();
    if (!t || !is_letter(field)) {
        p.append('-');
        return;
    }
    if (!date && (field == 'A' || field == 'a')) {
        const bool morning = t->tm_hour < 12;
        p.append(field == 'A' ? (morning ? 'A' : 'P') : (morning ? 'a' : 'p'));
        return;
    }
    int value = 0;
    const char f = upper(field);
    if (!date && f == 'H') value = t->tm_hour;
    else if (!date && f == 'M') value = t->tm_min;
    else if (!date && f == 'S') value = t->tm_sec;
    else if (!date && f == 'U') value = t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12;
    else if (date && f == 'D') value = t->tm_mday;
    else if (date && f == 'M') value = t->tm_mon + 1;
    else if (date && f == 'Y') value = t->tm_year + 1900;
    else {
        p.append('-');
        return;
    }
    if (width > 0 && width < 10) {
        // Too many digits for the width: keep the last ones, zero-filled.
        int limit = 1;
        for (int k = 0; k < width; ++k) limit *= 10;
        if (value >= limit || value <= -limit) {
            value %= limit;
            zero = true;
        }
    }
    char digits[field_width_limit + 16];
    // A fixed pattern: only the width and the value come from the text and the clock.
    const int n = zero ? std::snprintf(digits, sizeof digits, "%0*d", width, value)
                       : std::snprintf(digits, sizeof digits, "%*d", width, value);
    for (int k = 0; k < n && k < static_cast<int>(sizeof digits) - 1; ++k) p.append(digits[k]);
}

// \F, \R or \W at `position`, then a name in double quotes.
void RdsText::file_or_track(Parse& p) {
    single_item = 0;
    const char letter = working[position + 1];
    const char kind = upper(letter);
    const bool to_upper = letter == kind;
    size_t i = static_cast<size_t>(position) + 2;
    if (kind != 'W' && i < working.size() && working[i] == 'D') ++i;
    if (i >= working.size()) {
        position = static_cast<int32_t>(i);
        p.stop = true;
        return;
    }
    if (working[i] != '"') {
        position = static_cast<int32_t>(i + 1);  // that character is consumed, nothing inserted
        return;
    }
    const size_t close = working.find('"', i + 1);
    if (close == std::string::npos) {
        // An unterminated name ends the item with nothing inserted.
        position = static_cast<int32_t>(working.size());
        p.stop = true;
        return;
    }
    const size_t name_length = close - i - 1;
    position = static_cast<int32_t>(close + 1);
    if (kind == 'W') {
        append_visible(p.item.text, current_track_text, to_upper, item_text_limit);
        return;
    }
    // A full text needs no more: the file is not read.
    if (kind == 'R' && p.item.text.size() >= item_text_limit) return;
    if (kind == 'F') {
        if (p.splices >= splice_limit) return;
        ++p.splices;
    }
    if (name_length > name_limit) return;
    file_name_.assign(working, i + 1, name_length);
    if (!platform::read_regular_file_head(file_name_, file_limit, file_bytes_)) return;
    if (kind == 'R') {
        append_visible(p.item.text, file_bytes_, to_upper, item_text_limit);
        return;
    }
    // The file's contents replace everything up to the escape and are
    // parsed in its place; the tail beyond the working limit is cut.
    spliced_.clear();
    append_visible(spliced_, file_bytes_, to_upper, working_limit);
    const size_t tail = working.size() - (close + 1);
    spliced_.append(working, close + 1, std::min(tail, working_limit - spliced_.size()));
    working.swap(spliced_);
    position = 0;
}
