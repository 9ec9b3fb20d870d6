// The base of every parameter and user-interface item: identity, flags,
// labels, settings-file section and name, layout numbers and the per-observer
// change flags. Values cross the item's interface as text.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Longest label, section or name text an item keeps (one more byte holds the
// terminator in the shared buffers).
inline constexpr int item_text_max = 128;
inline constexpr int item_text_size = item_text_max + 1;

// Observers of the change flags: the web settings interface is 2, the table's
// own band-frequency order pass 9; the others are free for hosts.
inline constexpr int observer_count = 10;

inline bool valid_observer(int observer) {
    return observer >= 0 && observer < observer_count;
}

// Returns the observer's flag and clears it; false for an unknown observer.
bool take_observer_flag(uint8_t (&flags)[observer_count], int observer);

// Class codes, as hosts and the registry see them.
enum ItemTypeCode : int32_t {
    type_group_item = 1,
    type_bool_param = 2,
    type_float_param = 3,
    type_float_db_param = 4,
    type_int_param = 6,
    type_hex_int_param = 7,
    type_int_text_param = 8,
    type_choice_param = 9,
    type_command_button = 10,
    type_preset_selector = 11,
    type_page_item = 13,
    type_text_param = 15,
    type_curve_param = 16,
    type_mono_meter_display = 17,
    type_stereo_meter_display = 18,
    type_timed_display = 19,
    type_declipper_display = 20,
    type_mpx_spectrum_display = 21,
    type_phase_rotation_display = 22,
    type_azimuth_display = 23,
    type_multiband_graph_display = 24,
    type_bs412_graph_display = 25,
    type_rds_status_display = 26,
    type_confirm_button_item = 28,
    type_fm_hiss_display = 29,
    type_warning_item = 31,
    type_status_text_item = 32,
    type_range_label_item = 33,
    type_text_label_item = 34,
    type_number_label_item = 35,
    type_indicator_item = 36,
    type_section_button = 37,
    type_separator_item = 38,
    type_scope_marker = 39,
    type_alias_item = 40,
    type_panel_layout_item = 41,
    type_rf_spectrum_display = 42,
};

// The registry's two shared text buffers: `description` and `value_text` of
// most classes print into them, so a returned text is valid only until the
// next such call on any item.
struct ItemTextBuffers {
    char description[item_text_size] = {};
    char value_text[item_text_size] = {};
};

// Up to four label variants, longest first. Each is a label, a vertical bar
// and the printf format of the value ("Pre amplifier|%+.2f dB (%.1f%%)").
struct DescriptionRecord {
    int32_t count = 0;
    std::array<std::string, 4> texts;

    DescriptionRecord() = default;
    // The texts given in order; a null entry leaves its slot empty. `count`
    // becomes the position of the last text given.
    DescriptionRecord(std::initializer_list<const char*> labels);
    void set(const char* text1, const char* text2 = nullptr, const char* text3 = nullptr,
             const char* text4 = nullptr);
};
using Labels = DescriptionRecord;

// Copies at most 8 characters of a short key (the table's keys are never longer).
std::string copy_ini_key(const char* key);

// Cuts a text to the `limit` characters an item field keeps; null gives "".
std::string bounded_text(const char* text, int limit = item_text_max);

// What a settings-file text did to an item's element.
struct FileTextVerdict {
    enum Kind {
        taken,               // the text was read and stored as it stands
        unreadable,          // no number, or more than blanks after it: the element keeps its value
        not_finite,          // NaN or infinite: the element keeps its value
        raised_to_minimum,   // an integer below the limits: the minimum is stored
        lowered_to_maximum,  // an integer above the limits: the maximum is stored
        below_minimum,       // a real below the limits: stored as read
        above_maximum,       // a real above the limits: stored as read
        far_below_minimum,   // a real so far below that the engine takes a value nearer (`used`)
        far_above_maximum,   // a real so far above that the engine takes a value nearer (`used`)
        no_option,           // a choice text that names none of its options: the selection stays
        replaced_below_minimum,  // a real below the limits that its stage takes as another value (`used`)
        replaced_above_maximum,  // a real above the limits that its stage takes as another value (`used`)
        text_cut_at_zero,        // a zero byte inside a text ends it: the characters before it are stored
        text_cut_at_line_break,  // so does a carriage return, which would break a written file's line
        text_cut_to_length,      // a text longer than the item keeps: its first characters are stored
    };
    FileTextVerdict() = default;
    FileTextVerdict(Kind k, std::string v, std::string u = {}) : kind(k), value(std::move(v)), used(std::move(u)) {}

    Kind kind = taken;
    // Unless taken: the element's value now (the kept value, the limit used,
    // or for a real beyond its limits the limit it passed), as a short text;
    // for a text cut, the number of characters stored.
    std::string value;
    // For a real far beyond its limits: the value the engine is given; for
    // one its stage takes as another: what it is used as ("0", "the least
    // positive limit", "1 in the make-up, elsewhere as it is").
    std::string used;
};

// A settings-file text read as one number: leading blanks, the number, and
// nothing after it but blanks (spaces and tabs); a zero byte is no blank.
struct FileNumber {
    bool readable = false;
    double value = 0.0;     // read_file_real
    int64_t integer = 0;    // read_file_integer
};
// Reals as the standard conversion reads them (so "nan" and "inf" are read,
// and left to the caller to refuse); integers in decimal, saturated to the
// 64-bit range.
FileNumber read_file_real(std::string_view text);
FileNumber read_file_integer(std::string_view text);

class ParamItem {
public:
    ParamItem(ItemTextBuffers* owner, int32_t id, int32_t type_code);
    ParamItem(const ParamItem&) = delete;
    ParamItem& operator=(const ParamItem&) = delete;
    virtual ~ParamItem() = default;

    // Back to the default value when `resettable`; the base does nothing.
    virtual void reset() {}
    virtual bool is_automatable() const { return automatable != 0; }
    // Number of value elements (a curve has 256) and the second element count.
    virtual int rows() const { return 1; }
    virtual int columns() const { return 1; }
    // Returns the observer's value-changed byte and clears it. `delay` is read
    // only by the meter displays.
    virtual bool take_changed(int observer, float delay = 0.0f);
    // The element's key in settings files.
    virtual const char* name(int element) const;
    // The element's settings-file text, or null for items that store no value.
    virtual const char* value_text(int element);
    // Parses a settings-file text into the element (presets use this too).
    virtual void set_from_text(int element, const char* text);
    // As set_from_text, for a text read from a settings file: a number item
    // refuses a text that is not one number (keeping its value) and a
    // non-finite number, and brings a number outside its limits within them,
    // so a file cannot put NaN or a wild value into the engine. The verdict
    // says which of these happened, for the reader's warning. The text is
    // the value as the file holds it, a zero byte included.
    virtual FileTextVerdict set_from_file_text(int element, std::string_view text) {
        set_from_text(element, std::string(text).c_str());
        return {};
    }
    virtual double get_automation(int element) const;
    virtual void set_from_automation(int element, double x);
    virtual const char* display_text();
    // Label variant `variant` with the value printed into its format, or null
    // when the variant was not given.
    virtual const char* description(int variant);

    // Transfers between the item and the engine field it is bound to; items
    // without a binding leave these to the table's own code.
    virtual void copy_to_engine() {}
    virtual void copy_from_engine() {}

    // Chained setters, applied by the table after construction or fetch.
    ParamItem& set_shown(bool flag);
    ParamItem& set_enabled(bool flag);
    ParamItem& apply_ui_level(int minimum, int current);
    ParamItem& set_saved(int ignored = 0);
    ParamItem& set_resettable(int ignored = 0);
    ParamItem& set_configuration(int ignored = 0);
    ParamItem& set_width(int32_t n) { width = n; return *this; }
    ParamItem& set_height(int32_t n) { height = n; return *this; }
    ParamItem& set_label_width(int32_t n) { label_width = n; return *this; }
    ParamItem& set_layout_flag(bool b) { layout_flag = b ? 1 : 0; return *this; }
    ParamItem& set_layout_option(int ignored = 0);
    ParamItem& set_meter_layout(int ignored = 0);
    ParamItem& raise_alert();

    // Rows 1 and 2 of the change flags, taken like row 0.
    bool take_enabled_changed(int observer);
    bool take_alert(int observer);

    int32_t id;
    int32_t type_code;
    uint8_t shown = 1;
    uint8_t visible = 1;
    uint8_t saved = 1;
    uint8_t resettable = 1;
    uint8_t configuration = 0;
    uint8_t enabled = 1;
    DescriptionRecord labels;
    std::string section;
    std::string name_text;
    std::string short_key;
    ItemTextBuffers* text_buffers;
    char inline_text[32] = {};
    uint8_t automatable = 0;
    uint8_t value_changed[observer_count] = {};
    uint8_t enabled_changed[observer_count] = {};
    uint8_t alert[observer_count] = {};
    // The frequency-order pass may move this item's value (it is kept in
    // order with its neighbours).
    uint8_t keeps_order = 0;
    int32_t width = 100;
    int32_t height = 50;
    int32_t label_width = 0;
    int32_t layout_value = 0;
    uint8_t layout_byte_1 = 0;
    uint8_t layout_byte_2 = 0;
    int32_t layout_option = 0;
    uint8_t layout_flag = 1;

protected:
    // A setting's settings-file identity and labels, as its constructor takes them.
    void name_setting(const char* short_key, const char* section, const char* name,
                      const DescriptionRecord& labels);
    // Raises row 0 for every observer.
    void raise_value_changed();
    // Prints label variant n with the given arguments into the shared
    // description buffer; null when the variant was not given.
    const char* describe(int variant, ...);
    // Label variant n unchanged into the shared description buffer; null
    // when the variant was not given.
    const char* copy_label(int variant);
    bool has_label(int variant) const;
    char* value_buffer() { return text_buffers->value_text; }
};

// Trims a printed real: trailing zeros, then a trailing point; "" becomes "0".
void trim_real_text(char* text);

// Reads the leading integer of a text as the standard conversion does
// (leading blanks and a sign allowed, 0 without digits), saturated to the
// 64-bit range instead of overflowing.
int64_t leading_integer(const char* text);
// Reads the leading real number of a text as the standard conversion does.
double leading_number(const char* text);
// Truncates toward zero into the int32 range (saturating; NaN gives 0).
int32_t saturating_int(double x);
