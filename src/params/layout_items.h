// Items that carry no setting: pages, section buttons, separators, groups,
// scope markers, items placed a second time, questions and warnings, and the
// labels of the status bar. They have no value text and set nothing from text.
#pragma once

#include "params/param_item.h"

// Separates groups of items.
class GroupItem : public ParamItem {
public:
    explicit GroupItem(ItemTextBuffers* owner);
};

// Opens a page; its parent is the nearest earlier page one level up.
class PageItem : public ParamItem {
public:
    PageItem(ItemTextBuffers* owner, int32_t id, int32_t depth, const DescriptionRecord& labels);
    int32_t depth;
    int32_t field_a = -1;
    int32_t field_b = -1;
};

// A button that asks for confirmation ("Restart", "Reset").
class ConfirmButtonItem : public ParamItem {
public:
    ConfirmButtonItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels);
    // Variant n unchanged, without the label-count test.
    const char* description(int variant) override;
};

// A question or warning that a host may present; nothing in this program
// shows it or sets its trigger.
class WarningItem : public ParamItem {
public:
    WarningItem(ItemTextBuffers* owner, int32_t id, uint8_t suppressed, uint8_t option_b,
                int32_t dialog_width, int32_t dialog_height, const char* title,
                const char* message, uint8_t option_a);
    uint8_t suppressed() const { return suppressed_flag; }
    WarningItem& set_suppressed(uint8_t b) { suppressed_flag = b; return *this; }
    // Returns the host's one-shot trigger and clears it.
    uint8_t take_trigger();

    uint8_t option_a;
    uint8_t option_b;
    uint8_t suppressed_flag;
    uint8_t initial_suppressed;
    int32_t dialog_width;
    int32_t dialog_height;
    const char* title;
    const char* message;
    uint8_t trigger = 0;
};

class StatusTextItem : public ParamItem {
public:
    StatusTextItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels,
                   uint8_t status_byte);
    uint8_t status_byte;
    std::string status_text;  // at most 1024 characters
};

// Its id is always 10419.
class RangeLabelItem : public ParamItem {
public:
    RangeLabelItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels);
    int32_t fields[3] = {0, 0, 1};
};

// Its id is always 10420.
class TextLabelItem : public ParamItem {
public:
    TextLabelItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels);
    uint8_t flag = 1;
    int32_t number = 50;
    uint8_t bytes[4] = {};
    int32_t last = -1;
};

// Its id is always 10421.
class NumberLabelItem : public ParamItem {
public:
    NumberLabelItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels);
    int32_t fields[2] = {0, 0};
};

class IndicatorItem : public ParamItem {
public:
    IndicatorItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels);
    int32_t fields[2] = {0, 0};
};

// Heads a group of items within a page, or opens `linked_page` (-1: none).
class SectionButton : public ParamItem {
public:
    SectionButton(ItemTextBuffers* owner, int32_t id, const char* title, int32_t ignored,
                  int32_t columns, int32_t linked_page);
    // The title followed by "|", so hosts find a label with an empty format.
    const char* description(int variant) override;
    SectionButton& set_columns(int32_t n) { column_count = n; return *this; }

    uint8_t section_flag = 1;
    int32_t column_count;
    int32_t linked_page;
};

class SeparatorItem : public ParamItem {
public:
    SeparatorItem(ItemTextBuffers* owner, int32_t ignored_id, uint8_t option_1, uint8_t option_2,
                  int32_t columns);
    const char* description(int variant) override;
    SeparatorItem& set_columns(int32_t n) { column_count = n; return *this; }

    uint8_t option_1;
    uint8_t option_2;
    int32_t column_count;
};

// Marks the start or end of a range of settings ("---AUDIO END---").
class ScopeMarker : public ParamItem {
public:
    ScopeMarker(ItemTextBuffers* owner, int32_t id, const char* marker_text);
};

// Places the item with the given id once more; never entered in the id map.
class AliasItem : public ParamItem {
public:
    AliasItem(ItemTextBuffers* owner, int32_t aliased_id, uint8_t layout_byte_1,
              uint8_t layout_byte_2, int32_t width, int32_t height, int32_t layout_value);
};

class PanelLayoutItem : public ParamItem {
public:
    PanelLayoutItem(ItemTextBuffers* owner, int32_t id);
};
