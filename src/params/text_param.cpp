/*
 * Holds a text setting cut to a maximum length, which can be mirrored to a fixed-size engine char
 * buffer. Every change goes through set_text, which cuts the text and raises a change only when
 * the result differs from the stored text. copy_to_engine and copy_from_engine move the text to
 * and from the bound buffer, and the outgoing copy always writes a terminator. File text is first
 * cut at a zero byte or a carriage return, and the verdict reports that cut.
 */
#include "params/text_param.h"

#include <cstring>
#include <string>

TextParam::TextParam(ItemTextBuffers* owner, int32_t id, int32_t max_length, const char* initial,
                     const char* short_key_, const char* section_, const char* name,
                     const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_text_param),
      maximum_length(max_length < 0 ? 0 : max_length),
      default_text(bounded_text(initial, maximum_length)),
      text(default_text) {
    name_setting(short_key_, section_, name, labels_);
}

// Reads the buffer's current contents as the initial and default text, taking at most `capacity`
// bytes even when no terminator is present. Only after that is the buffer bound.
TextParam::TextParam(ItemTextBuffers* owner, int32_t id, int32_t max_length, char* field,
                     int32_t capacity, const char* short_key_, const char* section_,
                     const char* name, const DescriptionRecord& labels_)
    : TextParam(owner, id, max_length,
                std::string(field, strnlen(field, capacity > 0 ? capacity : 0)).c_str(),
                short_key_, section_, name, labels_) {
    bound = field;
    bound_capacity = capacity;
}

void TextParam::reset() {
    // A row that is not resettable keeps its current text.
    if (resettable) set_text(default_text.c_str());
}

TextParam& TextParam::set_text(const char* t) {
    std::string next = bounded_text(t ? t : "", maximum_length);
    if (next != text) {
        text = std::move(next);
        raise_value_changed();
    }
    return *this;
}

const char* TextParam::value_text(int) {
    return text.c_str();
}

void TextParam::set_from_text(int, const char* t) {
    set_text(t);
}

FileTextVerdict TextParam::set_from_file_text(int, std::string_view text) {
    // The engine's texts end at a zero byte, and a settings file written
    // with a carriage return inside a value would break its line there (the
    // writer cuts a value at it): what stands before either is the text.
    const std::size_t end = text.find_first_of(std::string_view("\0\r", 2));
    const std::string_view line = text.substr(0, end);
    const std::string_view kept = line.substr(0, static_cast<std::size_t>(maximum_length));
    set_text(std::string(kept).c_str());
    const std::string count = std::to_string(kept.size());
    // A length cut is reported before a cut at an end character. With maximum 5, the text
    // "abcdefg\r" yields end 7, line "abcdefg" and kept "abcde", so the verdict is a length cut
    // with count "5", not a line-break cut.
    if (kept.size() < line.size()) return {FileTextVerdict::text_cut_to_length, count};
    if (end == std::string_view::npos) return {};
    const auto kind = text[end] == '\0' ? FileTextVerdict::text_cut_at_zero : FileTextVerdict::text_cut_at_line_break;
    return {kind, count};
}

const char* TextParam::display_text() {
    return text.c_str();
}

const char* TextParam::description(int variant) {
    return describe(variant, text.c_str());
}

void TextParam::copy_to_engine() {
    if (!bound || bound_capacity <= 0) return;
    size_t n = text.size();
    // Leaves room for the terminator: a capacity of 8 copies at most 7 characters.
    if (n > static_cast<size_t>(bound_capacity - 1)) n = static_cast<size_t>(bound_capacity - 1);
    std::memcpy(bound, text.data(), n);
    bound[n] = '\0';
}

void TextParam::copy_from_engine() {
    if (!bound || bound_capacity <= 0) return;
    // Goes through set_text, so an engine text longer than the maximum is cut and a change is
    // raised only if the result differs.
    set_text(std::string(bound, strnlen(bound, static_cast<size_t>(bound_capacity))).c_str());
}
