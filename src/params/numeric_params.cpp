/*
 * Implements the numeric setting items: yes/no switches, reals, reals described in dB, and
 * integers shown plainly, in hexadecimal or as decimal text. Each item converts between its stored
 * value and value text, settings-file text (with a verdict on what was done), display text,
 * automation numbers, slider positions and a bound engine field. Value changes go through
 * set_value, which stores the value and raises the change flag only when it differs. Reals keep
 * file values beyond their limits, while engine_value caps what reaches the engine at ten spans
 * from the limits the item was made with. The file reader reports such values through the item's
 * beyond-limits rules.
 */
#include "params/numeric_params.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "stage/assert_log.h"

namespace {

// Seven significant digits for verdict texts, so a float widened to double reads short: 0.1f, held
// as 0.100000001490116, prints as "0.1".
std::string short_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// Integer form, used by switches and integer items when naming their current or stored value in a
// verdict.
std::string short_text(int64_t v) { return std::to_string(v); }

}  // namespace

// ---- BoolParam ----

BoolParam::BoolParam(ItemTextBuffers* owner, int32_t id, uint8_t v, const char* short_key_,
                     const char* section_, const char* name, const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_bool_param), default_value(v ? 1 : 0), value(v ? 1 : 0) {
    // A switch's automation number is 0 or 1, and any number from 0.5 up turns it on.
    automatable = 1;
    name_setting(short_key_, section_, name, labels_);
}

// The field must be non-null: it is read before the pointer is kept, and its value, normalised to
// 0 or 1, becomes both value and default.
BoolParam::BoolParam(ItemTextBuffers* owner, int32_t id, uint8_t* field, const char* short_key,
                     const char* section_, const char* name, const DescriptionRecord& labels_)
    : BoolParam(owner, id, *field, short_key, section_, name, labels_) {
    bound = field;
}

// Goes through set_value, so resetting an item already at its default raises no change.
void BoolParam::reset() {
    if (resettable) set_value(default_value);
}

BoolParam& BoolParam::set_value(uint8_t v) {
    // Normalising first makes 2 and 1 compare equal, so writing 2 over a stored yes raises no
    // change.
    uint8_t b = v ? 1 : 0;
    if (b != value) {
        value = b;
        raise_value_changed();
    }
    return *this;
}

const char* BoolParam::value_text(int) {
    std::snprintf(value_buffer(), item_text_size, "%d", value);
    return value_buffer();
}

// Null or empty text leaves the value as it is; otherwise a non-zero leading integer means yes.
void BoolParam::set_from_text(int, const char* text) {
    if (!text || !*text) return;
    set_value(leading_integer(text) != 0 ? 1 : 0);
}

// An unreadable text leaves the value and returns it as the verdict's text; a default-built
// verdict means the text was taken.
FileTextVerdict BoolParam::set_from_file_text(int, std::string_view text) {
    const FileNumber n = read_file_integer(text);
    if (!n.readable) return {FileTextVerdict::unreadable, short_text(int64_t{value})};
    set_value(n.integer != 0 ? 1 : 0);
    return {};
}

double BoolParam::get_automation(int) const {
    return value ? 1.0 : 0.0;
}

// Rounds to the nearer state: 0.49 gives no, 0.5 gives yes.
void BoolParam::set_from_automation(int, double x) {
    set_value(x >= 0.5 ? 1 : 0);
}

const char* BoolParam::display_text() {
    return value ? "YES" : "NO";
}

const char* BoolParam::description(int variant) {
    return describe(variant, value ? "YES" : "NO");
}

// An unbound item only keeps its own value.
void BoolParam::copy_to_engine() {
    if (bound) *bound = value;
}

// The engine's byte passes through set_value, so a non-zero byte becomes 1 and the change flag
// rises only if it differs.
void BoolParam::copy_from_engine() {
    if (bound) set_value(*bound);
}

// ---- FloatParam ----

FloatParam::FloatParam(ItemTextBuffers* owner, int32_t id, int32_t type, float min, float max,
                       float scale, float v, int32_t decimals_, float exponent,
                       const char* short_key_, const char* section_, const char* name,
                       const DescriptionRecord& labels_, float multiplier)
    : ParamItem(owner, id, type),
      minimum(min),
      maximum(max),
      default_value(v),
      value(v),
      decimals(decimals_),
      automation_scale(scale),
      curve_exponent(std::fabs(exponent)),
      exponent_negative(exponent < 0 ? 1 : 0),
      display_multiplier(multiplier),
      made_minimum(min),
      made_maximum(max) {
    // Reals take automation as value divided by automation_scale, shifted by half for items with a
    // negative minimum.
    automatable = 1;
    name_setting(short_key_, section_, name, labels_);
}

FloatParam::FloatParam(ItemTextBuffers* owner, int32_t id, float min, float max, float scale,
                       float v, int32_t decimals_, float exponent, const char* short_key_,
                       const char* section_, const char* name, const DescriptionRecord& labels_,
                       float multiplier)
    : FloatParam(owner, id, type_float_param, min, max, scale, v, decimals_, exponent, short_key_,
                 section_, name, labels_, multiplier) {}

FloatParam::FloatParam(ItemTextBuffers* owner, int32_t id, float min, float max, float scale,
                       float* field, int32_t decimals_, float exponent, const char* short_key_,
                       const char* section_, const char* name, const DescriptionRecord& labels_,
                       float multiplier)
    : FloatParam(owner, id, type_float_param, min, max, scale, *field, decimals_, exponent,
                 short_key_, section_, name, labels_, multiplier) {
    // The field must be non-null, since the delegated constructor reads it for value and default.
    bound = field;
}

void FloatParam::reset() {
    if (resettable) set_value(default_value);
}

FloatParam& FloatParam::set_value(float v) {
    // A NaN never enters an item: it would reach the engine on the next push.
    if (std::isnan(v) || std::isnan(value)) return *this;
    // Exact comparison: -0.0 equals 0.0, so flipping the sign of zero raises no change.
    if (v != value) {
        value = v;
        raise_value_changed();
    }
    return *this;
}

// Changes the current maximum only; made_maximum stays, so engine_value's reach is unaffected. The
// change flag rises though the value is untouched.
FloatParam& FloatParam::set_max(float m) {
    if (m != maximum) {
        maximum = m;
        raise_value_changed();
    }
    return *this;
}

// The element is ignored, and neither the value nor the change flag is touched.
void FloatParam::set_default(int, float v) {
    default_value = v;
}

// The multiplier scales display text, description, the linear slider grid and the step count, so a
// change raises the flag.
FloatParam& FloatParam::set_display_multiplier(float m) {
    if (m != display_multiplier) {
        display_multiplier = m;
        raise_value_changed();
    }
    return *this;
}

const char* FloatParam::value_text(int) {
    // Fixed notation with nine decimals, so 0.5 prints as "0.500000000" before trimming; get_value
    // lets a subclass's value show.
    std::snprintf(value_buffer(), item_text_size, "%.09f", static_cast<double>(get_value()));
    trim_real_text(value_buffer());
    return value_buffer();
}

void FloatParam::set_from_text(int, const char* text) {
    if (!text || !*text) return;
    // The parsed number is narrowed to float and stored unclamped, so typed text may leave the
    // limits.
    set_value(static_cast<float>(leading_number(text)));
}

FileTextVerdict FloatParam::set_from_file_text(int, std::string_view text) {
    const FileNumber n = read_file_real(text);
    if (!n.readable) return {FileTextVerdict::unreadable, short_text(static_cast<double>(get_value()))};
    // Kept in single precision: a number beyond the float range would be an
    // infinity, and is refused like one.
    const float v = static_cast<float>(n.value);
    if (!std::isfinite(v)) return {FileTextVerdict::not_finite, short_text(static_cast<double>(get_value()))};
    // A real is stored as read, also beyond its limits: an exported preset
    // may hold such values, and must process the same when read back. The
    // limits are compared in single precision, so the nine decimals the
    // writer prints of a limit read back as that limit, without a word.
    set_value(v);
    // Example: limits 0..1, file value 1.5, no rule: not below, above the maximum, so the verdict
    // is above_maximum with limit "1".
    const bool below = v < minimum;
    if (!below && !(v > maximum)) return {};
    const std::string limit = short_text(static_cast<double>(below ? minimum : maximum));
    // What the stage is given (the value, or as far as a setting reaches),
    // then what the stage's own rule makes of that.
    const float given = engine_value();
    // With limits 0..1 a file value of 50 reaches the engine as 11 (one span of ten beyond 1), so
    // this reads "11, as far as a setting reaches".
    const std::string given_text =
        given != v ? short_text(static_cast<double>(given)) + ", as far as a setting reaches" : std::string();
    if (const BeyondLimits* rule = beyond_limits_rule(given)) {
        std::string used = rule->used_text();
        // A rule for one part only names that part and says what the rest of the use sees, e.g. "1
        // in the make-up, elsewhere as it is".
        if (rule->part) {
            used += std::string(" in ") + rule->part + ", elsewhere as " + (given_text.empty() ? "it is" : given_text);
        }
        const auto kind = below ? FileTextVerdict::replaced_below_minimum : FileTextVerdict::replaced_above_maximum;
        return {kind, limit, used};
    }
    // No rule, but the engine is given less than was read: the verdict carries the capped value as
    // its text.
    if (!given_text.empty()) {
        return {below ? FileTextVerdict::far_below_minimum : FileTextVerdict::far_above_maximum, limit,
                short_text(static_cast<double>(given))};
    }
    return {below ? FileTextVerdict::below_minimum : FileTextVerdict::above_maximum, limit};
}

void FloatParam::set_beyond_limits(std::initializer_list<BeyondLimits> rules) {
    // Up to two rules are kept; any more are logged here and then dropped by the loop.
    assert_log(rules.size() <= beyond_limits.size(), "FloatParam::set_beyond_limits: more rules than an item keeps");
    // Each call replaces the earlier rules rather than adding to them.
    beyond_limits_count = 0;
    for (const BeyondLimits& r : rules) {
        if (beyond_limits_count == beyond_limits.size()) break;
        beyond_limits[beyond_limits_count++] = r;
    }
}

const BeyondLimits* FloatParam::beyond_limits_rule(float v) const {
    // Rules are tried in the order given, and the first that holds and changes the value wins.
    for (int i = 0; i < beyond_limits_count; ++i) {
        const BeyondLimits& r = beyond_limits[i];
        // A rule whose value is the one given changes nothing: used as it
        // is. Compared by their bits: where denormals count as zero, a gate
        // of 1e-40 would equal the 0 it is used as.
        if (r.holds(v) && (r.words || std::bit_cast<uint32_t>(r.value) != std::bit_cast<uint32_t>(v))) return &r;
    }
    return nullptr;
}

std::string BeyondLimits::used_text() const {
    // Words win over the number, whose text is then unused.
    return words ? std::string(words) : short_text(static_cast<double>(value));
}

double FloatParam::get_automation(int) const {
    // A zero scale would divide by zero, so such items report 0.
    if (automation_scale == 0.0f) return 0.0;
    double a = get_value() / automation_scale;
    // Example: scale 2, minimum -1, value -1 gives -0.5 + 0.5 = 0; value 1 gives 1.
    if (minimum < 0) a += 0.5;
    return a;
}

void FloatParam::set_from_automation(int, double x) {
    // Undoes get_automation: the half is taken off again before scaling, so x 0 with scale 2 and a
    // negative minimum stores -1.
    if (minimum < 0) x -= 0.5;
    set_value(static_cast<float>(x * automation_scale));
}

const char* FloatParam::display_text() {
    // Nine decimals at the most, the precision of the value text.
    int digits = decimals < 0 ? 0 : (decimals > 9 ? 9 : decimals);
    // Written to the item's inline buffer, which the next call overwrites; value 0.25, multiplier
    // 100, decimals 1 prints "25.0".
    std::snprintf(inline_text, sizeof inline_text, "%.*f", digits,
                  static_cast<double>(get_value() * display_multiplier));
    return inline_text;
}

const char* FloatParam::description(int variant) {
    // Description is given the displayed value, with the multiplier applied.
    return describe(variant, static_cast<double>(get_value() * display_multiplier));
}

float FloatParam::slider_position() const {
    float range = maximum - minimum;
    // A zero range or exponent would divide by zero, so the slider sits at 0.
    if (range == 0.0f || curve_exponent == 0.0f) return 0.0f;
    float e = curve_exponent;
    // Position is the normalised value to the power 1/e: limits 0..1, e 2, value 0.25 gives 0.5.
    float p = static_cast<float>(
        std::pow(static_cast<double>((get_value() - minimum) / range), 1.0 / e));
    // Steep curves further square the lower parts of the travel piecewise: e 10 and p 0.6 becomes
    // 0.75 × 0.8² = 0.48, which no later step changes.
    if (e > 5) {
        if (p < 0.75f) p = 0.75f * (p / 0.75f) * (p / 0.75f);
        if (e > 15 && p < 0.5f) p = 0.5f * (p / 0.5f) * (p / 0.5f);
        if (p < 0.25f) p = 0.25f * (p / 0.25f) * (p / 0.25f);
        if (e > 15 && p < 0.125f) p = 0.125f * (p / 0.125f) * (p / 0.125f);
    }
    return p;
}

void FloatParam::set_from_slider_position(float x) {
    float e = curve_exponent;
    if (e > 5) {
        // Square roots in the reverse order undo slider_position's squarings: 0.48 becomes 0.75 ×
        // √0.64 = 0.6.
        if (e > 15 && x < 0.125f) x = 0.125f * std::sqrt(x * 8.0f);
        if (x < 0.25f) x = 0.25f * std::sqrt(x * 4.0f);
        if (e > 15 && x < 0.5f) x = 0.5f * std::sqrt(x * 2.0f);
        if (x < 0.75f) x = 0.75f * std::sqrt(x * 1.3333334f);
    }
    // The curve is applied and the result stored unclamped, so a position outside 0..1 can leave
    // the limits.
    float v = std::pow(x, e) * (maximum - minimum) + minimum;
    if (e == 1.0f) {
        // Linear sliders land on the displayed grid.
        float m = 1.0f;
        for (int i = 0; i < decimals; ++i) m *= 10.0f;
        m *= display_multiplier;
        // Rounds half up to the display grid: decimals 2, multiplier 1, v 0.123456 gives
        // trunc(12.8456)/100 = 0.12.
        if (m != 0.0f) v = std::trunc(v * m + 0.5f) / m;
    }
    set_value(v);
}

float FloatParam::step_count() const {
    // Grid points across the range as displayed: limits 0..1, decimals 2, multiplier 100 gives 10
    // 000 steps.
    double steps = std::pow(10.0, decimals) * (static_cast<double>(maximum) - minimum) *
                   display_multiplier;
    return static_cast<float>(std::trunc(steps + 0.5));
}

float FloatParam::engine_value() const {
    const float v = get_value();
    // From the limits the item was made with, which another setting may
    // narrow (the post amplifier's maximum, 1 or 10, follows its limit
    // switch): the reach stays the same whatever the order of the passes.
    // In double precision: ten spans beyond limits near the float range's
    // ends must not overflow the bound itself.
    const double low = made_minimum, high = made_maximum;
    // Crossed or equal limits have no span, so the larger of |maximum| and 1 stands in; limits
    // 0..0 allow reach -10..10.
    const double span = high > low ? high - low : std::max(std::fabs(high), 1.0);
    const double lowest = low - usable_spans_beyond * span, highest = high + usable_spans_beyond * span;
    // Example: made limits 0..1 and value 50 exceed highest, 11, so the engine is given 11; the
    // cast stays finite because the bound is first held within the float range.
    if (v < lowest) return static_cast<float>(std::max(lowest, -double{std::numeric_limits<float>::max()}));
    if (v > highest) return static_cast<float>(std::min(highest, double{std::numeric_limits<float>::max()}));
    return v;
}

void FloatParam::copy_to_engine() {
    if (bound) *bound = engine_value();
}

void FloatParam::copy_from_engine() {
    // An engine still holding what this item gave it leaves the item's own
    // value, also one beyond the bound, in place.
    if (bound && *bound != engine_value()) set_value(*bound);
}

// ---- FloatDbParam ----

FloatDbParam::FloatDbParam(ItemTextBuffers* owner, int32_t id, float min, float max, float scale,
                           float v, int32_t decimals_, float exponent, float reference,
                           float multiplier, const char* short_key_, const char* section_,
                           const char* name, const DescriptionRecord& labels_)
    : FloatParam(owner, id, type_float_db_param, min, max, scale, v, decimals_, exponent,
                 short_key_, section_, name, labels_, multiplier),
      db_reference(reference) {}

FloatDbParam::FloatDbParam(ItemTextBuffers* owner, int32_t id, float min, float max, float scale,
                           float* field, int32_t decimals_, float exponent, float reference,
                           float multiplier, const char* short_key_, const char* section_,
                           const char* name, const DescriptionRecord& labels_)
    : FloatDbParam(owner, id, min, max, scale, *field, decimals_, exponent, reference, multiplier,
                   short_key_, section_, name, labels_) {
    // The field must be non-null; its value becomes value and default.
    bound = field;
}

const char* FloatDbParam::description(int variant) {
    float v = get_value();
    // Level relative to the reference, or value + 1 without a positive one, so value 0 without a
    // reference is 0 dB.
    float a = db_reference > 0 ? v / db_reference : v + 1.0f;
    float db = -99.0f;
    if (a > 0) {
        // 20 · ln(a) · log10(e) is 20 · log10(a): reference 1, value 0.5 gives about -6.02 dB.
        db = static_cast<float>(std::log(static_cast<double>(a)) * 20.0 * 0.4342944758723105);
        // Non-positive levels and anything below -99 dB are reported as -99.
        if (db < -99.0f) db = -99.0f;
    }
    return describe(variant, static_cast<double>(db), static_cast<double>(v * display_multiplier));
}

// ---- IntParam ----

IntParam::IntParam(ItemTextBuffers* owner, int32_t id, int32_t min, int32_t max,
                   int32_t divisor, int32_t v, const char* short_key_, const char* section_,
                   const char* name, const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_int_param),
      minimum(min),
      maximum(max),
      automation_divisor(divisor),
      default_value(v),
      value(v) {
    automatable = 1;
    name_setting(short_key_, section_, name, labels_);
}

IntParam::IntParam(ItemTextBuffers* owner, int32_t id, int32_t min, int32_t max,
                   int32_t divisor, int32_t* field, const char* short_key_, const char* section_,
                   const char* name, const DescriptionRecord& labels_)
    : IntParam(owner, id, min, max, divisor, *field, short_key_, section_, name, labels_) {
    // The field must be non-null; its value becomes value and default.
    bound = field;
}

IntParam::IntParam(ItemTextBuffers* owner, int32_t id, int32_t type, int32_t max, int32_t v, const char* short_key_, const char* section_, const char* name,
                   const DescriptionRecord& labels_)
    : IntParam(owner, id, 0, max, max, v, short_key_, section_, name, labels_) {
    // Delegation sets the integer type, so the given type code replaces it afterwards.
    type_code = type;
}

void IntParam::reset() {
    if (resettable) set_value(default_value);
}

IntParam& IntParam::set_value(int32_t v) {
    if (v != value) {
        value = v;
        raise_value_changed();
    }
    return *this;
}

int32_t IntParam::clamp_to_limits(int64_t v) const {
    // Clamping in 64 bits takes out-of-range input without overflow; with crossed limits (minimum
    // 5, maximum 3) the maximum applies last and wins: 0 becomes 3.
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    return static_cast<int32_t>(v);
}

const char* IntParam::value_text(int) {
    std::snprintf(value_buffer(), item_text_size, "%d", value);
    return value_buffer();
}

void IntParam::set_from_text(int, const char* text) {
    if (!text || !*text) return;
    int64_t v = leading_integer(text);
    // The default is kept even when it lies outside the limits.
    set_value(v == default_value ? default_value : clamp_to_limits(v));
}

FileTextVerdict IntParam::set_from_file_text(int, std::string_view text) {
    const FileNumber n = read_file_integer(text);
    if (!n.readable) return {FileTextVerdict::unreadable, short_text(int64_t{value})};
    if (n.integer == default_value) {
        set_value(default_value);
        return {};
    }
    const int32_t v = clamp_to_limits(n.integer);
    set_value(v);
    // Example: limits 0..10, file value 15 stores 10 and reports lowered_to_maximum with "10".
    if (v == n.integer) return {};
    // With crossed limits the maximum wins: name the limit that was stored.
    const auto kind = v == maximum ? FileTextVerdict::lowered_to_maximum : FileTextVerdict::raised_to_minimum;
    return {kind, short_text(int64_t{v})};
}

double IntParam::get_automation(int) const {
    // A zero divisor reports 0 instead of dividing.
    if (automation_divisor == 0) return 0.0;
    return static_cast<float>(value) / static_cast<float>(automation_divisor);
}

void IntParam::set_from_automation(int, double x) {
    // A product just under an integer, such as 2.9999, becomes 3.1249 before conversion; the
    // result is then clamped to the limits.
    set_value(clamp_to_limits(saturating_int(automation_divisor * x + 0.125)));
}

const char* IntParam::display_text() {
    std::snprintf(inline_text, sizeof inline_text, "%d", value);
    return inline_text;
}

const char* IntParam::description(int variant) {
    return describe(variant, value);
}

float IntParam::slider_position() const {
    float range = static_cast<float>(maximum) - static_cast<float>(minimum);
    // Equal limits put the slider at 0 instead of dividing by zero.
    if (range == 0.0f) return 0.0f;
    return (static_cast<float>(value) - static_cast<float>(minimum)) / range;
}

float IntParam::step_count() const {
    return static_cast<float>(maximum) - static_cast<float>(minimum);
}

void IntParam::set_from_slider_position(float x) {
    // Adding 0.5 before truncation rounds to the nearest integer for non-negative results: 0..10
    // at x 0.34 gives 3.9, stored as 3; nothing clamps it.
    float v = (static_cast<float>(maximum) - static_cast<float>(minimum)) * x +
              static_cast<float>(minimum) + 0.5f;
    set_value(saturating_int(std::trunc(v)));
}

void IntParam::copy_to_engine() {
    if (bound) *bound = value;
}

void IntParam::copy_from_engine() {
    if (bound) set_value(*bound);
}

// ---- HexIntParam and IntTextParam ----

namespace {
// Gives base^digits - 1, the largest number of that many digits, capped at INT32_MAX: (16, 4)
// gives 65535 and (10, 3) gives 999. The loop stops once m exceeds INT32_MAX, so the 64-bit
// product cannot overflow.
int32_t power_minus_one(int32_t base, int32_t digits) {
    int64_t m = 1;
    for (int i = 0; i < digits && m <= INT32_MAX; ++i) m *= base;
    m -= 1;
    return m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
}
}  // namespace

// Limits 0 to the largest hex number of `digits` digits; the automation divisor equals that
// maximum.
HexIntParam::HexIntParam(ItemTextBuffers* owner, int32_t id, int32_t digits_, int32_t v,
                         const char* short_key_, const char* section_, const char* name,
                         const DescriptionRecord& labels_)
    : IntParam(owner, id, type_hex_int_param, power_minus_one(16, digits_), v,
               short_key_, section_, name, labels_),
      digits(digits_) {}

HexIntParam::HexIntParam(ItemTextBuffers* owner, int32_t id, int32_t digits_, int32_t* field,
                         const char* short_key_, const char* section_, const char* name,
                         const DescriptionRecord& labels_)
    : HexIntParam(owner, id, digits_, *field, short_key_, section_, name, labels_) {
    bound = field;
}

const char* HexIntParam::display_text() {
    // Lowercase hexadecimal without leading zeros: 4660 shows as "1234", while value_text stays
    // decimal.
    std::snprintf(inline_text, sizeof inline_text, "%x", static_cast<unsigned>(value));
    return inline_text;
}

// Limits 0 to the largest decimal number of `digits` digits, e.g. 5 digits gives 99999.
IntTextParam::IntTextParam(ItemTextBuffers* owner, int32_t id, int32_t digits_, int32_t v,
                           const char* short_key_, const char* section_, const char* name,
                           const DescriptionRecord& labels_)
    : IntParam(owner, id, type_int_text_param, power_minus_one(10, digits_), v,
               short_key_, section_, name, labels_),
      digits(digits_) {}

IntTextParam::IntTextParam(ItemTextBuffers* owner, int32_t id, int32_t digits_, int32_t* field,
                           const char* short_key_, const char* section_, const char* name,
                           const DescriptionRecord& labels_)
    : IntTextParam(owner, id, digits_, *field, short_key_, section_, name, labels_) {
    bound = field;
}
