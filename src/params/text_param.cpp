#include "params/text_param.h"

#include <cstring>

TextParam::TextParam(ItemTextBuffers* owner, int32_t id, int32_t max_length, const char* initial,
                     const char* short_key_, const char* section_, const char* name,
                     const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_text_param),
      maximum_length(max_length < 0 ? 0 : max_length),
      default_text(bounded_text(initial, maximum_length)),
      text(default_text) {
    name_setting(short_key_, section_, name, labels_);
}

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

const char* TextParam::display_text() {
    return text.c_str();
}

const char* TextParam::description(int variant) {
    return describe(variant, text.c_str());
}

void TextParam::copy_to_engine() {
    if (!bound || bound_capacity <= 0) return;
    size_t n = text.size();
    if (n > static_cast<size_t>(bound_capacity - 1)) n = static_cast<size_t>(bound_capacity - 1);
    std::memcpy(bound, text.data(), n);
    bound[n] = '\0';
}

void TextParam::copy_from_engine() {
    if (!bound || bound_capacity <= 0) return;
    set_text(std::string(bound, strnlen(bound, static_cast<size_t>(bound_capacity))).c_str());
}
