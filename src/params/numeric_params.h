// Numeric settings: yes/no switches, reals (plain and shown in dB), integers
// (plain, shown in hexadecimal, entered as decimal text). Each keeps its
// value, default and limits and converts to and from settings-file text,
// display text, automation numbers and slider positions.
//
// Each class has a constructor that takes the value and one that takes a
// pointer to the engine field it is bound to: the field's current value
// becomes value and default, and copy_to_engine / copy_from_engine move the
// value across.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "params/param_item.h"

class BoolParam : public ParamItem {
public:
    BoolParam(ItemTextBuffers* owner, int32_t id, uint8_t value, const char* short_key,
              const char* section, const char* name, const DescriptionRecord& labels);
    BoolParam(ItemTextBuffers* owner, int32_t id, uint8_t* field, const char* short_key,
              const char* section, const char* name, const DescriptionRecord& labels);

    void reset() override;
    const char* value_text(int element) override;
    void set_from_text(int element, const char* text) override;
    // One integer, any non-zero one yes; anything else is refused.
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    double get_automation(int element) const override;
    void set_from_automation(int element, double x) override;
    const char* display_text() override;
    const char* description(int variant) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Stores the value (any non-zero byte is yes); raises the change flags
    // only when it differs.
    virtual BoolParam& set_value(uint8_t v);
    // Enabled and on: what the table's enabled rules ask of a switch.
    bool is_active() const { return enabled != 0 && value != 0; }

    uint8_t default_value;
    uint8_t value;
    uint8_t* bound = nullptr;
};

// What a stage makes of a value beyond its item's limits where that is not
// the value itself: a floor, a clamp or a switch on the field the item is
// bound to (a limit at or below 0 cuts as deep as the arithmetic goes, a
// negative look-ahead is none). The item's table row gives it beside the
// item; the settings reader's warning says it: "used as 0", "used as the
// least positive limit", and for a rule that holds in one part of the
// setting's use only, "used as 1 in the make-up, elsewhere as it is".
struct BeyondLimits {
    enum class Side : uint8_t { below, at_or_below, above };

    // Values below `bound` act as `value` (or as `words` say).
    static constexpr BeyondLimits below(float bound, float value) { return {Side::below, bound, value}; }
    static constexpr BeyondLimits below(float bound, const char* words) { return {Side::below, bound, 0.0f, words}; }
    static constexpr BeyondLimits at_or_below(float bound, float value) { return {Side::at_or_below, bound, value}; }
    static constexpr BeyondLimits at_or_below(float bound, const char* words) {
        return {Side::at_or_below, bound, 0.0f, words};
    }
    static constexpr BeyondLimits above(float bound, float value) { return {Side::above, bound, value}; }
    // The same, in the named part of the setting's use only.
    constexpr BeyondLimits only_in(const char* part_of_use) const {
        BeyondLimits r = *this;
        r.part = part_of_use;
        return r;
    }

    constexpr bool holds(float v) const {
        switch (side) {
            case Side::below: return v < bound;
            case Side::at_or_below: return v <= bound;
            case Side::above: return v > bound;
        }
        return false;
    }
    // What the stage takes, as the warning says it.
    std::string used_text() const;

    Side side = Side::below;
    float bound = 0.0f;
    float value = 0.0f;
    const char* words = nullptr;  // what the stage takes where no value says it
    const char* part = nullptr;   // the part of the setting's use that takes it; none: the whole
};

// How far beyond its limits a real item's value reaches the engine, in
// spans (maximum - minimum): far beyond any setting's use, and the reach
// that every real has been processed at.
inline constexpr double usable_spans_beyond = 10.0;

class FloatParam : public ParamItem {
public:
    FloatParam(ItemTextBuffers* owner, int32_t id, float minimum, float maximum,
               float automation_scale, float value, int32_t decimals, float curve_exponent,
               const char* short_key, const char* section, const char* name,
               const DescriptionRecord& labels, float display_multiplier);
    FloatParam(ItemTextBuffers* owner, int32_t id, float minimum, float maximum,
               float automation_scale, float* field, int32_t decimals, float curve_exponent,
               const char* short_key, const char* section, const char* name,
               const DescriptionRecord& labels, float display_multiplier);

    void reset() override;
    const char* value_text(int element) override;
    void set_from_text(int element, const char* text) override;
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    double get_automation(int element) const override;
    void set_from_automation(int element, double x) override;
    const char* display_text() override;
    const char* description(int variant) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Stores the value unclamped when it compares unequal; a NaN (new or
    // stored) changes nothing.
    virtual FloatParam& set_value(float v);
    virtual float get_value() const { return value; }
    // The value the engine is given: the item's own, held within ten spans
    // (maximum - minimum) of the limits it was made with. A settings file may give a real any
    // finite value, and the item keeps it (an export writes it back as
    // read); but a gain, a time or a size made from a value toward the ends
    // of the float range overflows, and no stage means anything by it.
    float engine_value() const;
    virtual FloatParam& set_max(float m);
    virtual void set_default(int element, float v);
    virtual float slider_position() const;
    virtual float step_count() const;
    virtual void set_from_slider_position(float x);
    FloatParam& set_display_multiplier(float m);

    float minimum;
    float maximum;
    float default_value;
    float value;
    int32_t decimals;
    float automation_scale;
    float curve_exponent;
    uint8_t exponent_negative;
    float display_multiplier;
    // The limits as the table made the item; the reach of `engine_value`
    // is measured from them.
    float made_minimum;
    float made_maximum;
    float* bound = nullptr;
    // What the stage makes of values beyond the limits, first rule first
    // (set by the item's table row; the reader's warning names it).
    void set_beyond_limits(std::initializer_list<BeyondLimits> rules);
    // The rule that the engine value `v` meets, if any.
    const BeyondLimits* beyond_limits_rule(float v) const;
    static constexpr int max_beyond_limits = 2;
    std::array<BeyondLimits, max_beyond_limits> beyond_limits{};
    uint8_t beyond_limits_count = 0;

protected:
    FloatParam(ItemTextBuffers* owner, int32_t id, int32_t type_code, float minimum,
               float maximum, float automation_scale, float value, int32_t decimals,
               float curve_exponent, const char* short_key, const char* section,
               const char* name, const DescriptionRecord& labels, float display_multiplier);
};

class FloatDbParam : public FloatParam {
public:
    FloatDbParam(ItemTextBuffers* owner, int32_t id, float minimum, float maximum,
                 float automation_scale, float value, int32_t decimals, float curve_exponent,
                 float db_reference, float display_multiplier, const char* short_key,
                 const char* section, const char* name, const DescriptionRecord& labels);
    FloatDbParam(ItemTextBuffers* owner, int32_t id, float minimum, float maximum,
                 float automation_scale, float* field, int32_t decimals, float curve_exponent,
                 float db_reference, float display_multiplier, const char* short_key,
                 const char* section, const char* name, const DescriptionRecord& labels);

    // Label printed with the level in dB (relative to `db_reference`, or to
    // value + 1 without a positive reference) and the displayed value.
    const char* description(int variant) override;

    float db_reference;
};

class IntParam : public ParamItem {
public:
    IntParam(ItemTextBuffers* owner, int32_t id, int32_t minimum, int32_t maximum,
             int32_t automation_divisor, int32_t value, const char* short_key,
             const char* section, const char* name, const DescriptionRecord& labels);
    IntParam(ItemTextBuffers* owner, int32_t id, int32_t minimum, int32_t maximum,
             int32_t automation_divisor, int32_t* field, const char* short_key,
             const char* section, const char* name, const DescriptionRecord& labels);

    void reset() override;
    const char* value_text(int element) override;
    // The leading integer clamped to the limits (the maximum wins when the
    // minimum exceeds it), except that the item's own default is kept as it
    // stands: some defaults are markers below the limits ("no preset active"
    // is -1), and a settings file must load back to the same value whether
    // it names the item or leaves it to its own text.
    void set_from_text(int element, const char* text) override;
    // As set_from_text for one decimal integer (the default kept as it
    // stands, anything else clamped); any other text is refused.
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    double get_automation(int element) const override;
    void set_from_automation(int element, double x) override;
    const char* display_text() override;
    const char* description(int variant) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Stores the value unclamped; raises the change flags when it differs.
    virtual IntParam& set_value(int32_t v);
    virtual float slider_position() const;
    virtual float step_count() const;
    virtual void set_from_slider_position(float x);
    int32_t clamp_to_limits(int64_t v) const;

    int32_t minimum;
    int32_t maximum;
    int32_t automation_divisor;
    int32_t default_value;
    int32_t value;
    int32_t* bound = nullptr;

protected:
    // Minimum 0; the automation divisor is the maximum.
    IntParam(ItemTextBuffers* owner, int32_t id, int32_t type_code, int32_t maximum,
             int32_t value, const char* short_key, const char* section, const char* name,
             const DescriptionRecord& labels);
};

// The RDS PI code: shown in hexadecimal, stored in decimal.
class HexIntParam : public IntParam {
public:
    HexIntParam(ItemTextBuffers* owner, int32_t id, int32_t digits, int32_t value,
                const char* short_key, const char* section, const char* name,
                const DescriptionRecord& labels);
    HexIntParam(ItemTextBuffers* owner, int32_t id, int32_t digits, int32_t* field,
                const char* short_key, const char* section, const char* name,
                const DescriptionRecord& labels);
    const char* display_text() override;

    int32_t digits;
};

// An integer entered as decimal text (the web port).
class IntTextParam : public IntParam {
public:
    IntTextParam(ItemTextBuffers* owner, int32_t id, int32_t digits, int32_t value,
                 const char* short_key, const char* section, const char* name,
                 const DescriptionRecord& labels);
    IntTextParam(ItemTextBuffers* owner, int32_t id, int32_t digits, int32_t* field,
                 const char* short_key, const char* section, const char* name,
                 const DescriptionRecord& labels);

    int32_t digits;
};
