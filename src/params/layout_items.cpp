/*
 * Builds the items that carry no setting. Each constructor passes its type code to ParamItem and
 * fills labels, layout fields or dialog texts. A few override description to format a label into
 * the owner's description buffer. Items without a label of their own get a record with one empty
 * variant. The three status-bar labels take fixed ids and ignore the id they are given.
 */
#include "params/layout_items.h"

#include <cstdio>

namespace {
// Count 1 with the texts left default: one empty label variant.
DescriptionRecord one_empty_variant() {
    DescriptionRecord r;
    r.count = 1;
    return r;
}
}  // namespace

GroupItem::GroupItem(ItemTextBuffers* owner) : ParamItem(owner, -1, type_group_item) {
    labels = one_empty_variant();
}

PageItem::PageItem(ItemTextBuffers* owner, int32_t id, int32_t depth_,
                   const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_page_item), depth(depth_) {
    labels = labels_;
}

ConfirmButtonItem::ConfirmButtonItem(ItemTextBuffers* owner, int32_t id,
                                     const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_confirm_button_item) {
    labels = labels_;
}

const char* ConfirmButtonItem::description(int variant) {
    // Serves variants 0 to 3, each copied unchanged; snprintf truncates to item_text_size - 1
    // characters. The returned pointer is the owner's buffer, so the next write to that buffer
    // overwrites it.
    if (variant < 0 || variant >= 4) return nullptr;
    std::snprintf(text_buffers->description, item_text_size, "%s", labels.texts[variant].c_str());
    return text_buffers->description;
}

WarningItem::WarningItem(ItemTextBuffers* owner, int32_t id, uint8_t suppressed_, uint8_t b,
                         int32_t w, int32_t h, const char* title_, const char* message_,
                         uint8_t a)
    : ParamItem(owner, id, type_warning_item),
      option_a(a),
      option_b(b),
      suppressed_flag(suppressed_),
      initial_suppressed(suppressed_),
      dialog_width(w),
      dialog_height(h),
      title(title_),
      message(message_) {
    // A new warning starts unshown with zero width and raises value-changed at once.
    shown = 0;
    width = 0;
    raise_value_changed();
}

uint8_t WarningItem::take_trigger() {
    // Read-and-clear, so each trigger is returned once.
    uint8_t t = trigger;
    trigger = 0;
    return t;
}

StatusTextItem::StatusTextItem(ItemTextBuffers* owner, int32_t id,
                               const DescriptionRecord& labels_, uint8_t b)
    : ParamItem(owner, id, type_status_text_item), status_byte(b) {
    labels = labels_;
}

// The id argument is ignored in favour of the fixed id, as in the two label items below.
RangeLabelItem::RangeLabelItem(ItemTextBuffers* owner, int32_t, const DescriptionRecord& labels_)
    : ParamItem(owner, 10419, type_range_label_item) {
    labels = labels_;
}

TextLabelItem::TextLabelItem(ItemTextBuffers* owner, int32_t, const DescriptionRecord& labels_)
    : ParamItem(owner, 10420, type_text_label_item) {
    labels = labels_;
}

NumberLabelItem::NumberLabelItem(ItemTextBuffers* owner, int32_t, const DescriptionRecord& labels_)
    : ParamItem(owner, 10421, type_number_label_item) {
    labels = labels_;
}

IndicatorItem::IndicatorItem(ItemTextBuffers* owner, int32_t id, const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_indicator_item) {
    labels = labels_;
}

SectionButton::SectionButton(ItemTextBuffers* owner, int32_t id, const char* title, int32_t,
                             int32_t columns_, int32_t linked)
    : ParamItem(owner, id, type_section_button), column_count(columns_), linked_page(linked) {
    saved = 0;
    // A null title leaves the labels at their defaults.
    if (title) labels.set(title);
}

const char* SectionButton::description(int variant) {
    if (!has_label(variant)) return nullptr;
    // Variants without a label give null. A title too long for the buffer loses its trailing bar
    // first, because snprintf cuts from the end.
    std::snprintf(text_buffers->description, item_text_size, "%s|", labels.texts[variant].c_str());
    return text_buffers->description;
}

SeparatorItem::SeparatorItem(ItemTextBuffers* owner, int32_t, uint8_t o1, uint8_t o2,
                             int32_t columns_)
    : ParamItem(owner, -1, type_separator_item), option_1(o1), option_2(o2),
      column_count(columns_) {
    saved = 0;
    labels = one_empty_variant();
}

const char* SeparatorItem::description(int) {
    // Returns a literal, not the shared buffer, for every variant.
    return "";
}

ScopeMarker::ScopeMarker(ItemTextBuffers* owner, int32_t id, const char* marker_text)
    : ParamItem(owner, id, type_scope_marker) {
    saved = 0;
    // A null marker text is stored as empty.
    labels.set(marker_text ? marker_text : "");
}

AliasItem::AliasItem(ItemTextBuffers* owner, int32_t aliased_id, uint8_t b1, uint8_t b2,
                     int32_t w, int32_t h, int32_t value)
    : ParamItem(owner, aliased_id, type_alias_item) {
    labels = one_empty_variant();
    layout_byte_1 = b1;
    layout_byte_2 = b2;
    width = w;
    height = h;
    layout_value = value;
}

PanelLayoutItem::PanelLayoutItem(ItemTextBuffers* owner, int32_t id)
    : ParamItem(owner, id, type_panel_layout_item) {
    labels = one_empty_variant();
    width = 30;
}
