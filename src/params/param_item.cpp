/*
 * Implements the base item: label records and length-bounded texts, per-observer change flags,
 * printing labels into the owner's shared buffers, and helpers that read numbers from
 * settings-file texts. Setters raise a whole flag row for all observers, but only when the stored
 * byte actually changes. Each observer then clears its own byte through a take call, so observers
 * see the same change independently. Label texts print into the owner's description buffer, so a
 * returned pointer is overwritten by the next such call on any item.
 */
#include "params/param_item.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps only the first four labels and drops the rest without notice; slots beyond the list stay
// null, so set leaves them empty.
DescriptionRecord::DescriptionRecord(std::initializer_list<const char*> labels) {
    const char* t[4] = {nullptr, nullptr, nullptr, nullptr};
    int i = 0;
    for (const char* label : labels) {
        if (i == 4) break;
        t[i++] = label;
    }
    set(t[0], t[1], t[2], t[3]);
}

void DescriptionRecord::set(const char* text1, const char* text2, const char* text3,
                            const char* text4) {
    const char* given[4] = {text1, text2, text3, text4};
    // count ends one past the last non-null text, so a null in the middle leaves an empty slot
    // inside the count: set("a", nullptr, "c") gives count 3 with texts[1] empty.
    count = 0;
    for (int i = 0; i < 4; ++i) {
        texts[i].clear();
        if (given[i]) {
            texts[i] = bounded_text(given[i]);
            count = i + 1;
        }
    }
}

std::string copy_ini_key(const char* key) {
    // A longer key is cut to its first 8 characters, not refused.
    return bounded_text(key, 8);
}

std::string bounded_text(const char* text, int limit) {
    if (!text) return {};
    // strnlen reads at most limit bytes, so the text need not be terminated within them; a
    // 200-character text with the default limit keeps its first 128 characters.
    return std::string(text, strnlen(text, static_cast<size_t>(limit)));
}

ParamItem::ParamItem(ItemTextBuffers* owner, int32_t id_, int32_t type)
    : id(id_), type_code(type), text_buffers(owner) {}

void ParamItem::name_setting(const char* short_key_, const char* section_, const char* name,
                             const DescriptionRecord& labels_) {
    labels = labels_;
    section = bounded_text(section_);
    name_text = bounded_text(name);
    short_key = copy_ini_key(short_key_);
}

// Test-and-clear: a second take by the same observer gives false until a setter raises the row
// again; an out-of-range observer neither reads nor clears anything.
bool take_observer_flag(uint8_t (&flags)[observer_count], int observer) {
    if (!valid_observer(observer)) return false;
    bool raised = flags[observer] != 0;
    flags[observer] = 0;
    return raised;
}

bool ParamItem::take_changed(int observer, float) {
    return take_observer_flag(value_changed, observer);
}

bool ParamItem::take_enabled_changed(int observer) {
    return take_observer_flag(enabled_changed, observer);
}

bool ParamItem::take_alert(int observer) {
    return take_observer_flag(alert, observer);
}

const char* ParamItem::name(int) const {
    return name_text.c_str();
}

const char* ParamItem::value_text(int) {
    return nullptr;
}

void ParamItem::set_from_text(int, const char*) {}

double ParamItem::get_automation(int) const {
    return -1.0;
}

void ParamItem::set_from_automation(int, double) {}

const char* ParamItem::display_text() {
    return "";
}

const char* ParamItem::description(int variant) {
    return copy_label(variant);
}

bool ParamItem::has_label(int variant) const {
    // The bound of 4 keeps the texts index in range even when count, a public field, was assigned
    // a larger value directly.
    return variant >= 0 && variant < labels.count && variant < 4;
}

const char* ParamItem::copy_label(int variant) {
    if (!has_label(variant)) return nullptr;
    // Printed through "%s", so percent signs in the label are copied literally; the result is cut
    // to item_text_max characters.
    std::snprintf(text_buffers->description, item_text_size, "%s", labels.texts[variant].c_str());
    return text_buffers->description;
}

// The arguments must match the label's conversions in number and type, since vsnprintf reads them
// from the variadic list as the format asks.
const char* ParamItem::describe(int variant, ...) {
    if (!has_label(variant)) return nullptr;
    va_list args;
    va_start(args, variant);
    // The label's whole text is the format: the label and "|" print literally.
    std::vsnprintf(text_buffers->description, item_text_size, labels.texts[variant].c_str(), args);
    va_end(args);
    return text_buffers->description;
}

void ParamItem::raise_value_changed() {
    // Every byte of the row becomes 1, so each observer sees the change on its next take.
    std::memset(value_changed, 1, sizeof value_changed);
}

ParamItem& ParamItem::set_shown(bool flag) {
    uint8_t b = flag ? 1 : 0;
    // Only a real change raises flags, so setting the same state again notifies no one; a change
    // of shown is reported through the value-changed row.
    if (b != shown) {
        shown = b;
        raise_value_changed();
    }
    return *this;
}

ParamItem& ParamItem::set_enabled(bool flag) {
    uint8_t b = flag ? 1 : 0;
    if (b != enabled) {
        enabled = b;
        std::memset(enabled_changed, 1, sizeof enabled_changed);
    }
    return *this;
}

ParamItem& ParamItem::apply_ui_level(int minimum, int current) {
    // Only the two levels decide: minimum 2 with current 1 hides the item, current 2 or more shows
    // it.
    visible = current >= minimum ? 1 : 0;
    return *this;
}

ParamItem& ParamItem::set_saved(int) {
    // The argument is ignored; saved is always cleared, so the item leaves the set that
    // save_vxs_file writes.
    saved = 0;
    return *this;
}

ParamItem& ParamItem::set_resettable(int) {
    resettable = 0;
    return *this;
}

ParamItem& ParamItem::set_configuration(int) {
    configuration = 1;
    return *this;
}

ParamItem& ParamItem::set_layout_option(int) {
    layout_option = 1;
    return *this;
}

ParamItem& ParamItem::set_meter_layout(int) {
    // Height 0 and layout value 36 are set whatever the argument.
    height = 0;
    layout_value = 36;
    return *this;
}

ParamItem& ParamItem::raise_alert() {
    std::memset(alert, 1, sizeof alert);
    return *this;
}

// The text must hold a decimal point, as zeros are stripped before the point is checked: "2.500"
// gives "2.5", "3.000" gives "3", and "0.000" becomes "0." then "0".
void trim_real_text(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == '0') text[--n] = '\0';
    if (n > 0 && text[n - 1] == '.') text[--n] = '\0';
    if (n == 0) std::strcpy(text, "0");
}

int64_t leading_integer(const char* text) {
    if (!text) return 0;
    // strtoll saturates at the 64-bit limits where atoi would overflow.
    long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int64_t>(v);
}

double leading_number(const char* text) {
    if (!text) return 0.0;
    // A text without a leading number gives 0.0.
    return std::strtod(text, nullptr);
}

namespace {

// Whether nothing but blanks follows the number.
bool only_blanks(const char* rest) {
    while (*rest == ' ' || *rest == '\t') ++rest;
    return *rest == '\0';
}

}  // namespace

FileNumber read_file_real(std::string_view text) {
    FileNumber n;
    // The conversion stops at a zero byte, which would hide what follows it.
    if (text.find('\0') != std::string_view::npos) return n;
    // Copied so strtod meets a terminator at the view's end, since a view need not be terminated.
    const std::string own(text);
    char* end = nullptr;
    n.value = std::strtod(own.c_str(), &end);
    // At least one character must be converted and only blanks may follow: " 12 " is readable,
    // "12x" and "" are not, though value still holds what strtod returned.
    n.readable = end != own.c_str() && only_blanks(end);
    return n;
}

FileNumber read_file_integer(std::string_view text) {
    FileNumber n;
    if (text.find('\0') != std::string_view::npos) return n;
    const std::string own(text);
    char* end = nullptr;
    // strtoll saturates, so "99999999999999999999" is readable with integer INT64_MAX.
    n.integer = static_cast<int64_t>(std::strtoll(own.c_str(), &end, 10));
    n.readable = end != own.c_str() && only_blanks(end);
    return n;
}

int32_t saturating_int(double x) {
    if (std::isnan(x)) return 0;
    // The comparisons use the double forms of the limits, so values the cast could not represent
    // saturate: 3e9 gives INT32_MAX; values inside truncate toward zero, -2.7 giving -2.
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}
