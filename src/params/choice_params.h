// Choice settings: one entry of a fixed option table (with an optional free
// custom value), and its variants for command buttons and the preset selector.
#pragma once

#include "params/param_item.h"

// One entry of an option table (tables are constant data).
struct ChoiceOption {
    int32_t key;             // the value the engine uses
    const char* file_text;   // stored in settings files and matched when read
    const char* display_label;
    int32_t flag;
};

// The key that stands for the custom value.
inline constexpr int32_t custom_choice_key = -9999;

class ChoiceParam : public ParamItem {
public:
    ChoiceParam(ItemTextBuffers* owner, int32_t id, const ChoiceOption* options, int32_t unused,
                int32_t option_count, int32_t automation_divisor, int32_t key,
                const char* short_key, const char* section, const char* name,
                const DescriptionRecord& labels);
    ChoiceParam(ItemTextBuffers* owner, int32_t id, const ChoiceOption* options, int32_t unused,
                int32_t option_count, int32_t automation_divisor, int32_t* field,
                const char* short_key, const char* section, const char* name,
                const DescriptionRecord& labels);

    void reset() override;
    const char* value_text(int element) override;
    // Selects the option whose file text equals the text byte for byte (the
    // last match wins); an unknown text keeps the selection.
    void set_from_text(int element, const char* text) override;
    // As set_from_text; a text that names no option (and no custom value)
    // is told, with the option the item keeps.
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    double get_automation(int element) const override;
    void set_from_automation(int element, double x) override;
    const char* display_text() override;
    const char* description(int variant) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Selects the entry with this key (the last match wins) and raises the
    // change flags at every match, also when the selection does not move.
    // A key no entry has leaves no selection (reads then use entry 0).
    virtual ChoiceParam& set_key(int32_t key);
    // The selected option's key, or custom_choice_key for the custom value.
    int32_t key() const;

    const ChoiceOption* options;
    int32_t option_count;
    int32_t automation_divisor;
    int32_t default_key;
    int32_t index = -1;
    std::string custom_text;
    uint8_t custom_active = 0;
    uint8_t custom_allowed = 0;
    int32_t* bound = nullptr;

protected:
    // Command buttons and the preset selector: an empty table naming one record.
    ChoiceParam(ItemTextBuffers* owner, int32_t id, int32_t type_code, const ChoiceOption* record,
                const char* name, const DescriptionRecord& labels);
    // The selection limited to the table; negative results become 0.
    int32_t clamped_index() const;
    bool custom_selected() const;
    const ChoiceOption* selected_option() const;
};

class CommandButton : public ChoiceParam {
public:
    CommandButton(ItemTextBuffers* owner, int32_t id, const ChoiceOption* record, int32_t unused,
                  const char* name, const DescriptionRecord& labels);
};

class PresetSelector : public ChoiceParam {
public:
    PresetSelector(ItemTextBuffers* owner, int32_t id, const ChoiceOption* record,
                   int32_t unused, const char* name, const DescriptionRecord& labels);
    const char* description(int variant) override;
};

// The constant records of the About, Help and Download buttons.
extern const ChoiceOption about_button_option;
extern const ChoiceOption help_button_option;
extern const ChoiceOption download_button_option;
