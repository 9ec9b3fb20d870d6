/*
 * Implements a frequency-curve setting whose points are separate elements, holding a default and a
 * current CurveRecord. Every write goes through set_point, which skips invalid elements and NaN;
 * only for a changed value does it bump the record's change counter and raise the change flags.
 * copy_to_engine copies the whole record, counter included, into the bound stage record.
 */
#include "params/curve_param.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {
bool valid_point(int element) {
    return element >= 0 && element < curve_point_count;
}
}  // namespace

CurveParam::CurveParam(ItemTextBuffers* owner, int32_t id, const CurveRecord& given,
                       const char* short_key_, const char* section_, const char* name,
                       const DescriptionRecord& labels_)
    : ParamItem(owner, id, type_curve_param),
      curve_tag(given.change_counter),
      curve_flag(given.flag) {
    automatable = 1;
    name_setting(short_key_, section_, name, labels_);
    // Default and current start equal, so reset restores the values given at construction.
    for (int i = 0; i < curve_point_count; ++i) {
        default_curve.values[i] = given.values[i];
        curve.values[i] = given.values[i];
    }
    // The item marks its records as kind 9; the stages do not read the word.
    default_curve.spare = curve.spare = 9;
}

CurveParam::CurveParam(ItemTextBuffers* owner, int32_t id, CurveRecord* field,
                       const char* short_key_, const char* section_, const char* name,
                       const DescriptionRecord& labels_)
    : CurveParam(owner, id, *field, short_key_, section_, name, labels_) {
    bound = field;
}

int CurveParam::point_frequency(int i) {
    return curve_point_frequency(i);
}

const char* CurveParam::name(int element) const {
    // An out-of-range element falls back to the item's own name.
    if (!valid_point(element)) return name_text.c_str();
    std::snprintf(point_name, sizeof point_name, "%s %d Hz", name_text.c_str(),
                  point_frequency(element));
    return point_name;
}

const char* CurveParam::value_text(int element) {
    if (!valid_point(element)) return nullptr;
    std::snprintf(value_buffer(), item_text_size, "%.7f",
                  static_cast<double>(curve.values[element]));
    trim_real_text(value_buffer());
    return value_buffer();
}

void CurveParam::set_point(int element, float v) {
    if (!valid_point(element) || std::isnan(v)) return;
    // An equal value leaves the counter alone, so writing the same curve again looks unchanged to
    // the stage.
    if (v != curve.values[element]) {
        curve.values[element] = v;
        ++curve.change_counter;
        raise_value_changed();
    }
}

void CurveParam::set_from_text(int element, const char* text) {
    // An empty text is ignored rather than read as a number.
    if (!text || !*text) return;
    set_point(element, static_cast<float>(leading_number(text)));
}

FileTextVerdict CurveParam::set_from_file_text(int element, std::string_view text) {
    if (!valid_point(element)) return {};
    auto short_text = [](float v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.7g", static_cast<double>(v));
        return std::string(t);
    };
    const FileNumber n = read_file_real(text);
    // Unreadable text is refused and the point keeps its value, which is reported back.
    if (!n.readable) return {FileTextVerdict::unreadable, short_text(curve.values[element])};
    // As a real item: stored as read when finite in single precision.
    const float v = static_cast<float>(n.value);
    // A value that is finite as a double can still overflow the float cast: 1e39 becomes infinity
    // and is refused.
    if (!std::isfinite(v)) return {FileTextVerdict::not_finite, short_text(curve.values[element])};
    // An out-of-limit value is still stored and the verdict only reports it; the far checks run
    // first, so the stronger verdict wins when both hold.
    set_point(element, v);
    if (v < -point_reach) return {FileTextVerdict::far_below_minimum, short_text(point_minimum), short_text(-point_reach)};
    if (v > point_reach) return {FileTextVerdict::far_above_maximum, short_text(point_maximum), short_text(point_reach)};
    if (v < point_minimum) return {FileTextVerdict::below_minimum, short_text(point_minimum)};
    if (v > point_maximum) return {FileTextVerdict::above_maximum, short_text(point_maximum)};
    return {};
}

double CurveParam::get_automation(int element) const {
    if (!valid_point(element)) return -1.0;
    // Automation scales a point by 1/32, so 16 becomes 0.5, and set_from_automation multiplies by
    // 32 to restore it; an invalid element reads as -1.
    return curve.values[element] / 32.0f;
}

void CurveParam::set_from_automation(int element, double x) {
    set_point(element, static_cast<float>(x * 32.0));
}

void CurveParam::set_points(const CurveRecord& record) {
    // Each point goes through set_point, so the counter rises once per changed point.
    for (int i = 0; i < curve_point_count; ++i) set_point(i, record.values[i]);
}

void CurveParam::reset() {
    if (resettable) set_points(default_curve);
}

void CurveParam::copy_to_engine() {
    if (bound) *bound = curve;
}

void CurveParam::copy_from_engine() {
    if (bound) set_points(*bound);
}
