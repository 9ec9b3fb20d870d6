/*
 * Writes text into a fixed buffer that never overruns, below a limit that can be lowered, and
 * escapes setting text for HTML, for script string literals that are later read back as HTML, and
 * for URL prefixes. Each appender measures the room left before the limit. The escaping appenders
 * stop at the first piece that does not fit, so everything after it is dropped too. reserve_tail
 * lowers the limit, so a closing text written after release_reserve always has room.
 */
#include "web/text_escaping.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace web {

BoundedText::BoundedText(char* buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity), limit_(capacity) {
    // The terminator is written at once, so view() is valid before any append.
    buffer_[0] = '\0';
}

void BoundedText::put(std::string_view piece) {
    // Callers check the room first: put never looks at the limit.
    std::memcpy(buffer_ + length_, piece.data(), piece.size());
    length_ += piece.size();
    buffer_[length_] = '\0';
}

BoundedText& BoundedText::append(std::string_view text) {
    std::size_t room = limit_ - length_;
    // Plain text may be cut mid-way: with 3 characters of room, "abcdef" leaves "abc".
    put(text.substr(0, room));
    return *this;
}

BoundedText& BoundedText::appendf(const char* format, ...) {
    std::size_t room = limit_ - length_;
    va_list args;
    va_start(args, format);
    // The size passed counts the terminator, so at most `room` characters land. n is the length
    // the whole text would have had, hence the smaller of n and room is added.
    int n = std::vsnprintf(buffer_ + length_, room + 1, format, args);
    va_end(args);
    if (n > 0) length_ += static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
    buffer_[length_] = '\0';
    return *this;
}

namespace {

// The character reference of an HTML-significant character, or empty.
std::string_view html_reference(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&#34;";
        case '\'': return "&#39;";
        default: return {};
    }
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

BoundedText& BoundedText::append_html(std::string_view text) {
    for (char c : text) {
        std::string_view reference = html_reference(c);
        std::string_view piece = reference.empty() ? std::string_view(&c, 1) : reference;
        // With 3 characters of room, '&' (5 as &amp;) ends the loop.
        if (!fits(piece.size())) break;
        put(piece);
    }
    return *this;
}

BoundedText& BoundedText::append_script_html(std::string_view text) {
    for (char c : text) {
        char escape[8];
        std::string_view piece = html_reference(c);
        if (piece.empty()) {
            if (c == '\\') {
                piece = "\\\\";
            } else if (is_control(static_cast<unsigned char>(c))) {
                // A tab becomes \x09: four characters.
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
                piece = escape;
            } else {
                piece = std::string_view(&c, 1);
            }
        }
        if (!fits(piece.size())) break;
        put(piece);
    }
    return *this;
}

void BoundedText::reserve_tail(std::size_t n) {
    // With capacity 100, n 10 and 95 written, the limit stays 95, so limit_ - length_ never wraps.
    limit_ = capacity_ - (n < capacity_ ? n : capacity_);
    if (limit_ < length_) limit_ = length_;
}

void BoundedText::release_reserve() { limit_ = capacity_; }

void append_url_prefix(BoundedText& out, std::string_view prefix) {
    static constexpr std::string_view plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/@!$+,;=%";
    for (char c : prefix) {
        char code[4] = {c, '\0'};
        if (plain.find(c) == std::string_view::npos) {
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
        }
        // An encoded character such as %20 goes whole or not at all.
        if (!out.room_for(std::strlen(code))) break;
        out.append(code);
    }
}

}  // namespace web
