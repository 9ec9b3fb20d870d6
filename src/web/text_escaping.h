// Text written into the pages: a bounded writer over the server's fixed text
// buffers, and the escaping that keeps a setting's text (a label, a value, a
// text from a settings file or a preset) plain text wherever it lands: in
// the HTML of a page, or in a script string literal whose value the page's
// script writes into the page as HTML.
#pragma once

#include <cstddef>
#include <string_view>

namespace web {

// Appends into a fixed character buffer and keeps it terminated. What does
// not fit is cut; an escape sequence is written whole or not at all, so a cut
// never leaves half a character reference or half a script escape.
class BoundedText {
public:
    // `capacity` counts the characters the buffer holds besides the terminator.
    BoundedText(char* buffer, std::size_t capacity);

    BoundedText& append(std::string_view text);
    BoundedText& appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // `text` as HTML text and as the content of a script string literal in
    // apostrophes or double quotes at once: & < > " ' become character
    // references, a backslash and control characters become script escapes.
    // The page shows exactly `text`, and no text can end the literal or the
    // script block or open a tag.
    BoundedText& append_script_html(std::string_view text);
    // `text` as HTML text or attribute value (character references only).
    BoundedText& append_html(std::string_view text);
    // Holds back `n` characters of the capacity for a closing text that must
    // always fit, until release_reserve() gives them back.
    void reserve_tail(std::size_t n);
    void release_reserve();

    std::string_view view() const { return {buffer_, length_}; }
    std::size_t size() const { return length_; }
    bool full() const { return length_ >= limit_; }
    bool room_for(std::size_t n) const { return fits(n); }

private:
    bool fits(std::size_t n) const { return length_ + n <= limit_; }
    void put(std::string_view piece);

    char* buffer_;
    std::size_t capacity_;
    std::size_t limit_;
    std::size_t length_ = 0;
};

// A URL prefix (the skin location) made safe for an HTML attribute, a script
// string and a style-sheet url(): every character outside the plain URL set
// is percent-encoded, which leaves the address it names unchanged.
void append_url_prefix(BoundedText& out, std::string_view prefix);

}  // namespace web
