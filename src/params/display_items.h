// Read-only items that show engine state: level meters fed from meter
// history rings, and status displays that follow flags and counters of
// engine objects. They hold no setting; their one behaviour is take_changed,
// which tells an observer when the display has something new to draw.
//
// Each keeps plain pointers into the engine object it follows (given by the
// table); the engine objects outlive the items.
#pragma once

#include <functional>

#include "params/param_item.h"

inline constexpr int meter_ring_length = 1200;

// A meter history ring: three rows of 1200 values, the next write position,
// a read position that readers advance, seconds per entry (negative: show
// only the newest entry) and a current value.
struct MeterRingRef {
    const float* values = nullptr;  // rows [3][1200], contiguous
    const int* write_index = nullptr;
    int* read_index = nullptr;
    const float* tick_seconds = nullptr;
    const float* current_value = nullptr;
};

// The reference to any ring type with the fields above.
template <class Ring>
MeterRingRef meter_ring(Ring& ring) {
    return {&ring.values[0][0], &ring.write_index, &ring.read_index, &ring.tick_seconds,
            &ring.current_value};
}

// A sample history ring as the timed displays read it.
struct HistoryRingRef {
    const int* length = nullptr;
    const int* write_position = nullptr;
    const float* rate = nullptr;  // positions per second of audio
};

// The reference to any ring type with the slot count, write position and
// rate the timed displays read.
template <class Ring>
HistoryRingRef history_ref(const Ring& ring) {
    return {&ring.ring_slots, &ring.write_pos, &ring.ring_rate};
}

// The values an observer computed from one ring at its last call (-1 before
// its first).
struct MeterWindow {
    float cur = -1.0f, win1 = -1.0f, win2 = -1.0f, win3 = -1.0f;
};

// Reduces the entries of a ring not yet read to one triple (maximum when
// peak_mode is 1, minimum when 0) and advances the ring's read position.
MeterWindow read_meter_window(const MeterRingRef& ring, uint8_t peak_mode, float delay);

// Hysteresis of 0.005 on a 0..1 scale that tightens near zero and near full
// scale: whether reported value r and candidate c differ enough to redraw.
bool meter_values_differ(float r, float c);

class MonoMeterDisplay : public ParamItem {
public:
    MonoMeterDisplay(ItemTextBuffers* owner, int32_t id, float scale, MeterRingRef ring,
                     uint8_t ignored, uint8_t peak_mode, int32_t style, int32_t ignored2 = 0,
                     int32_t ignored3 = 0);
    bool take_changed(int observer, float delay = 0.0f) override;
    MonoMeterDisplay& set_option(int ignored = 0);

    float scale;
    MeterRingRef ring;
    uint8_t peak_mode;
    int32_t style;
    int32_t last_style = -1;
    MeterWindow computed[observer_count];
    MeterWindow reported[observer_count];
};

class StereoMeterDisplay : public ParamItem {
public:
    StereoMeterDisplay(ItemTextBuffers* owner, int32_t id, float scale, MeterRingRef ring_a,
                       MeterRingRef ring_b, uint8_t ignored, uint8_t peak_mode, int32_t number,
                       const char* label, int32_t ignored2 = 0);
    bool take_changed(int observer, float delay = 0.0f) override;
    // Source 1 marks input meters, 2 output meters (their clip holds differ).
    StereoMeterDisplay& set_source(int32_t source, int ignored = 0);

    float scale;
    double scale_factor;
    MeterRingRef ring_a;
    MeterRingRef ring_b;
    uint8_t peak_mode;
    int32_t number;
    std::string label;
    MeterWindow computed_a[observer_count], computed_b[observer_count];
    MeterWindow reported_a[observer_count], reported_b[observer_count];
    int32_t source = 0;
    int32_t source_aux = 0;
    float hold_a = 0.0f;
    float hold_b = 0.0f;
    uint8_t hold_active_a = 0;
    uint8_t hold_active_b = 0;
};

class TimedDisplay : public ParamItem {
public:
    TimedDisplay(ItemTextBuffers* owner, int32_t id, HistoryRingRef history,
                 const void* second_object, TimedDisplay* followed, uint8_t leader_flag,
                 float interval, int32_t ignored = 0, int32_t ignored2 = 0);
    // Refreshes each observer at most once per interval of audio (seconds
    // when >= 0, a count of positions when negative); followers ask their leader.
    bool take_changed(int observer, float delay = 0.0f) override;
    virtual bool is_fast() const;

    HistoryRingRef history;
    const void* second_object;
    uint8_t leader_flag;
    TimedDisplay* followed;
    float interval;
    uint8_t fast_capable = 1;
    int32_t last_position[observer_count];
    uint8_t last_result = 0;

protected:
    TimedDisplay(ItemTextBuffers* owner, int32_t id, int32_t type_code, HistoryRingRef history,
                 float interval);
    int32_t interval_positions() const;
};

class MpxSpectrumDisplay : public TimedDisplay {
public:
    MpxSpectrumDisplay(ItemTextBuffers* owner, int32_t id, HistoryRingRef history, float range,
                       uint8_t flag);
    bool is_fast() const override { return fast_capable != 0; }

    float range;
    uint8_t flag;
};

class DeclipperDisplay : public ParamItem {
public:
    DeclipperDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* source_flag, const void* data,
                     const void* data1, const void* data2, const void* data3, int32_t number1,
                     int32_t number2, DeclipperDisplay* followed, uint8_t byte1,
                     int32_t ignored = 0, int32_t ignored2 = 0, uint8_t byte2 = 0);
    // The first observer to ask after an update takes it; followers return
    // their leader's last result.
    bool take_changed(int observer, float delay = 0.0f) override;
    void set_followed(DeclipperDisplay* item) { followed = item; }
    // The fourth and fifth traces of the five-trace displays (pointers do
    // not fit the constructor's two numbers).
    DeclipperDisplay& set_extra_traces(const void* fourth, const void* fifth) {
        extra_data[0] = fourth;
        extra_data[1] = fifth;
        return *this;
    }
    uint8_t mode_flag() const { return mode; }

    uint8_t* source_flag;
    const void* data[4];
    int32_t numbers[2];
    const void* extra_data[2] = {};
    DeclipperDisplay* followed;
    uint8_t byte1, byte2;
    uint8_t last_result = 0;
    uint8_t mode = 0;
};

// Follows a one-shot source: the first observer to ask takes the news from
// the engine for every observer, and each observer sees each update once.
class OneShotDisplay : public ParamItem {
public:
    // Reads the source and clears it; true when it was set.
    using Source = std::function<bool()>;
    bool take_changed(int observer, float delay = 0.0f) override;

    Source take_source;
    uint8_t pending[observer_count] = {};

protected:
    OneShotDisplay(ItemTextBuffers* owner, int32_t id, int32_t type_code, int32_t height,
                   Source source);
};

// Reads a one-shot byte and clears it.
OneShotDisplay::Source one_shot_byte(uint8_t* flag);

class PhaseRotationDisplay : public OneShotDisplay {
public:
    PhaseRotationDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* display_updated);
};

class AzimuthDisplay : public OneShotDisplay {
public:
    AzimuthDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* display_updated);
};

class FmHissDisplay : public OneShotDisplay {
public:
    FmHissDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* display_updated);
};

// Follows the first or (with `which` set) the second updated byte of the
// multiplex-power limiter.
class Bs412GraphDisplay : public OneShotDisplay {
public:
    Bs412GraphDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* first_updated,
                      uint8_t* second_updated, uint8_t byte, uint8_t which, int32_t length,
                      float scale);
    uint8_t byte;
    uint8_t which;
    int32_t length;
    float scale;
};

// Follows the RDS encoder: `source` takes the PS and RadioText frame-changed
// bytes and the clock-time changed byte and tells whether any was set.
class RdsStatusDisplay : public OneShotDisplay {
public:
    RdsStatusDisplay(ItemTextBuffers* owner, int32_t id, Source source);
    int32_t constant = 2;
};

// Follows the FFT multiband compressor: lets it update its graph data, takes
// its updated byte and compares its band bytes with the item's copy.
class MultibandGraphDisplay : public OneShotDisplay {
public:
    MultibandGraphDisplay(ItemTextBuffers* owner, int32_t id, std::function<void()> update_graph,
                          uint8_t* updated, const uint8_t* band_bytes, const int32_t* band_count);
    uint8_t band_copy[9] = {};

private:
    bool take_graph_news();
    std::function<void()> update_graph_;
    uint8_t* updated_;
    const uint8_t* band_bytes_;
    const int32_t* band_count_;
};

// Follows the spectrum analyser's generation counter; reset clears its two
// 256-entry accumulation arrays and forces the next change.
class RfSpectrumDisplay : public ParamItem {
public:
    RfSpectrumDisplay(ItemTextBuffers* owner, int32_t id, const int32_t* generation,
                      float* peak_spectrum_a, float* peak_spectrum_b);
    bool take_changed(int observer, float delay = 0.0f) override;
    void reset() override;

    const int32_t* generation;
    float* peak_spectrum_a;
    float* peak_spectrum_b;
    int32_t last_generation = -1;
};
