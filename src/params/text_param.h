// A bounded text setting (RDS texts, file names, recent files).
#pragma once

#include "params/param_item.h"

class TextParam : public ParamItem {
public:
    TextParam(ItemTextBuffers* owner, int32_t id, int32_t maximum_length, const char* initial,
              const char* short_key, const char* section, const char* name,
              const DescriptionRecord& labels);
    // Bound to an engine text buffer of `capacity` bytes (it must hold the
    // maximum length and a terminator; a smaller one cuts the copy).
    TextParam(ItemTextBuffers* owner, int32_t id, int32_t maximum_length, char* field,
              int32_t capacity, const char* short_key, const char* section, const char* name,
              const DescriptionRecord& labels);

    void reset() override;
    const char* value_text(int element) override;
    void set_from_text(int element, const char* text) override;
    // A text holds one line: a zero byte or a carriage return ends it, and
    // at most `maximum_length` characters of it are kept. A text cut so is
    // told, with the number of characters kept.
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    const char* display_text() override;
    const char* description(int variant) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Stores the first `maximum_length` characters when they differ from the
    // stored text; an empty text empties the value.
    virtual TextParam& set_text(const char* text);

    int32_t maximum_length;
    std::string default_text;
    std::string text;
    char* bound = nullptr;
    int32_t bound_capacity = 0;
};
