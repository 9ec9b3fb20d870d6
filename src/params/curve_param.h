// A 256-point frequency curve setting (equaliser, phase equaliser and
// side-chain curves). Each point is one element with its own key, named by
// its frequency in whole hertz, so neighbouring low points share a key.
#pragma once

#include "filters/curve_record.h"
#include "filters/curve_sampling.h"
#include "params/param_item.h"

inline constexpr int curve_point_count = CurveRecord::points;

class CurveParam : public ParamItem {
public:
    CurveParam(ItemTextBuffers* owner, int32_t id, const CurveRecord& curve,
               const char* short_key, const char* section, const char* name,
               const DescriptionRecord& labels);
    // Bound to a stage's curve record: copy_to_engine copies the whole record
    // (points, spare word, change counter, flag) so the stage sees the change.
    CurveParam(ItemTextBuffers* owner, int32_t id, CurveRecord* field, const char* short_key,
               const char* section, const char* name, const DescriptionRecord& labels);

    void reset() override;
    int rows() const override { return curve_point_count; }
    int columns() const override { return curve_point_count; }
    // "<name> <f> Hz", in a buffer of the item that the next call overwrites.
    const char* name(int element) const override;
    const char* value_text(int element) override;
    void set_from_text(int element, const char* text) override;
    // Refuses what is not one finite number and keeps points within the
    // point limits.
    FileTextVerdict set_from_file_text(int element, std::string_view text) override;
    double get_automation(int element) const override;
    void set_from_automation(int element, double x) override;
    void copy_to_engine() override;
    void copy_from_engine() override;

    // Stores every point that differs (NaN points are skipped); the record's
    // trailing words are ignored.
    virtual void set_points(const CurveRecord& record);
    virtual int32_t get_curve_tag() const { return curve_tag; }
    const CurveRecord* points() const { return &curve; }

    // Whole-hertz frequency of point i: 10 * 2400^(i/256), rounded.
    static int point_frequency(int i);

    CurveRecord default_curve;
    CurveRecord curve;
    int32_t curve_tag;
    uint8_t curve_flag;
    // Limits of a point read from a settings file (dB or milliseconds; a point
    // far outside them would only overflow the stage's arithmetic).
    float point_minimum = -100.0f;
    float point_maximum = 100.0f;
    // How far beyond the limits a point reaches when the stage uses it: one
    // further out is stored as read but acts as one at +-reach.
    float point_reach = curve_gain_reach_db;
    CurveRecord* bound = nullptr;

private:
    void set_point(int element, float v);
    mutable char point_name[item_text_size + 16] = {};
};
