/*
 * Implements choice settings that select one entry of a constant option table by key, by file text
 * or by automation value, with an optional custom slot at index option_count. The selection is an
 * index clamped on every read, so an unmatched key leaves index -1 and reads fall back to entry 0.
 * Bound items copy the selected key to and from an engine field. Command buttons and the preset
 * selector reuse the class with an option count of 0, so reads return their one record.
 */
#include "params/choice_params.h"

#include <cstdio>
#include <cstring>

const ChoiceOption about_button_option = {0, "0", "About", 0};
const ChoiceOption help_button_option = {0, "0", "Help", 0};
const ChoiceOption download_button_option = {0, "0", "Download", 0};

ChoiceParam::ChoiceParam(ItemTextBuffers* owner, int32_t id, const ChoiceOption* options_,
                         int32_t, int32_t count, int32_t divisor, int32_t key_,
                         const char* short_key_, const char* section_, const char* name,
                         const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_choice_param),
      options(options_),
      option_count(options_ ? count : 0),
      automation_divisor(divisor),
      default_key(key_) {
    automatable = 1;
    name_setting(short_key_, section_, name, labels_);
    // The default is selected through set_key, which raises the change flags when the key matches
    // an entry.
    set_key(key_);
}

ChoiceParam::ChoiceParam(ItemTextBuffers* owner, int32_t id, const ChoiceOption* options_,
                         int32_t unused, int32_t count, int32_t divisor, int32_t* field,
                         const char* short_key_, const char* section_, const char* name,
                         const DescriptionRecord& labels_)
    : ChoiceParam(owner, id, options_, unused, count, divisor, *field, short_key_, section_, name,
                  labels_) {
    bound = field;
}

ChoiceParam::ChoiceParam(ItemTextBuffers* owner, int32_t id, int32_t type,
                         const ChoiceOption* record, const char* name,
                         const DescriptionRecord& labels_)
    : ParamItem(owner, id, type),
      options(record),
      option_count(0),
      automation_divisor(0),
      default_key(0) {
    automatable = 1;
    labels = labels_;
    name_text = bounded_text(name);
}

int32_t ChoiceParam::clamped_index() const {
    // The custom slot counts only while custom_active is set. With 3 options and a custom value,
    // indices 0 to 3 are allowed, index 4 (as set_from_text leaves it) reads as 3, the custom
    // slot, and index -1 reads as 0.
    int32_t last = custom_active ? option_count : option_count - 1;
    int32_t k = index > last ? last : index;
    return k < 0 ? 0 : k;
}

bool ChoiceParam::custom_selected() const {
    return custom_active && clamped_index() == option_count;
}

const ChoiceOption* ChoiceParam::selected_option() const {
    // Guard for a table without records: reads then give empty texts.
    if (!options) return nullptr;
    return &options[clamped_index()];
}

int32_t ChoiceParam::key() const {
    if (custom_selected()) return custom_choice_key;
    const ChoiceOption* o = selected_option();
    return o ? o->key : 0;
}

ChoiceParam& ChoiceParam::set_key(int32_t k) {
    // The custom key selects the custom slot only while a custom value is held; otherwise it is
    // looked up among the entries like any other key.
    if (custom_active && k == custom_choice_key) {
        index = option_count;
        if (option_count != -1) raise_value_changed();
        return *this;
    }
    custom_active = 0;
    index = -1;
    for (int32_t i = 0; i < option_count; ++i) {
        if (options[i].key != k) continue;
        raise_value_changed();
        index = i;
    }
    return *this;
}

void ChoiceParam::reset() {
    if (resettable) set_key(default_key);
}

const char* ChoiceParam::value_text(int) {
    const char* text = "";
    if (custom_selected()) {
        text = custom_text.c_str();
    } else if (const ChoiceOption* o = selected_option()) {
        text = o->file_text ? o->file_text : "";
    }
    // The text is copied into the item's value buffer, cut to item_text_size.
    std::snprintf(value_buffer(), item_text_size, "%s", text);
    return value_buffer();
}

void ChoiceParam::set_from_text(int, const char* text) {
    if (!text) return;
    bool matched = false;
    for (int32_t i = 0; i < option_count; ++i) {
        const char* file_text = options[i].file_text;
        if (!file_text || std::strcmp(file_text, text) != 0) continue;
        // Unlike set_key, a match raises the change flags only when it moves the selection.
        if (i != index) raise_value_changed();
        index = i;
        matched = true;
    }
    if (!matched && custom_allowed) {
        custom_text = bounded_text(text);
        custom_active = 1;
        // option_count + 1 clamps to the custom slot at option_count on every read.
        index = option_count + 1;
        raise_value_changed();
        return;
    }
    custom_active = 0;
}

FileTextVerdict ChoiceParam::set_from_file_text(int element, std::string_view text) {
    const std::string own(text);
    // With custom values or no options, any text is accepted, so there is no verdict to give.
    const bool free_text = custom_allowed || option_count <= 0;
    // No option's file text holds a zero byte: a text with one names none,
    // though the part before it might.
    const bool zero_byte = text.find('\0') != std::string_view::npos;
    if (zero_byte && !free_text) return {FileTextVerdict::no_option, value_text(element)};
    // c_str() stops at the first zero byte, so a free-text item stores only the part before it.
    set_from_text(element, own.c_str());
    if (free_text) return {};
    // The table is searched again because set_from_text does not report whether the text matched.
    for (int32_t i = 0; i < option_count; ++i) {
        if (options[i].file_text && std::strcmp(options[i].file_text, own.c_str()) == 0) return {};
    }
    return {FileTextVerdict::no_option, value_text(element)};
}

double ChoiceParam::get_automation(int) const {
    if (automation_divisor == 0) return 0.0;
    // Key 3 with divisor 4 gives 0.75, and set_from_automation turns 0.75 back into 3.125 before
    // saturating_int.
    return static_cast<double>(key()) / automation_divisor;
}

void ChoiceParam::set_from_automation(int, double x) {
    set_key(saturating_int(automation_divisor * x + 0.125));
}

const char* ChoiceParam::display_text() {
    if (custom_selected()) return "---";
    const ChoiceOption* o = selected_option();
    return o && o->display_label ? o->display_label : "";
}

const char* ChoiceParam::description(int variant) {
    if (custom_selected()) return describe(variant, custom_text.c_str());
    const ChoiceOption* o = selected_option();
    // Items without options, such as command buttons, are described with an empty label.
    const char* label = option_count > 0 && o && o->display_label ? o->display_label : "";
    return describe(variant, label);
}

void ChoiceParam::copy_to_engine() {
    // The custom value reaches the engine as custom_choice_key.
    if (bound) *bound = key();
}

void ChoiceParam::copy_from_engine() {
    // set_key raises the change flags whenever the engine value matches an entry, even an
    // unchanged one.
    if (bound) set_key(*bound);
}

CommandButton::CommandButton(ItemTextBuffers* owner, int32_t id, const ChoiceOption* record,
                             int32_t, const char* name, const DescriptionRecord& labels_)
    : ChoiceParam(owner, id, type_command_button, record, name, labels_) {}

PresetSelector::PresetSelector(ItemTextBuffers* owner, int32_t id, const ChoiceOption* record,
                               int32_t, const char* name, const DescriptionRecord& labels_)
    : ChoiceParam(owner, id, type_preset_selector, record, name, labels_) {}

const char* PresetSelector::description(int variant) {
    return describe(variant, "");
}
