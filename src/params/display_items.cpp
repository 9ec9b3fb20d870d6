/*
 * Turns engine state into redraw decisions for read-only display items, one decision per observer
 * index. Meters reduce the unread span of a three-row history ring with read_meter_window, then
 * compare through meter_values_differ the values last reported to an observer with those computed
 * at its previous call. Timed displays count the ring positions written since an observer's last
 * refresh. The one-shot, declipper and spectrum items take a flag byte or counter that the engine
 * sets and the item clears or copies. Followers hold a pointer to a leader and return the leader's
 * last result instead of reading the engine.
 */
#include "params/display_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// True modulo over the ring length for negative positions too, since C++ % keeps the dividend's
// sign: -1 maps to 1199, -1200 to 0 and 1201 to 1.
int wrap(int64_t x) {
    if (x >= 0) return static_cast<int>(x % meter_ring_length);
    return static_cast<int>(meter_ring_length - 1 - ((meter_ring_length - 1 - x) % meter_ring_length));
}

// True when any of the four values differs past the hysteresis, tested as reported value against
// candidate.
bool any_differs(const MeterWindow& reported, const MeterWindow& previous) {
    return meter_values_differ(reported.cur, previous.cur) ||
           meter_values_differ(reported.win1, previous.win1) ||
           meter_values_differ(reported.win2, previous.win2) ||
           meter_values_differ(reported.win3, previous.win3);
}

}  // namespace

MeterWindow read_meter_window(const MeterRingRef& ring, uint8_t peak_mode, float delay) {
    MeterWindow out;
    // All four values stay -1 when the values, write or read pointer is null.
    if (!ring.values || !ring.write_index || !ring.read_index) return out;
    const float* row[3] = {ring.values, ring.values + meter_ring_length,
                           ring.values + 2 * meter_ring_length};
    int64_t w = *ring.write_index;
    // A missing tick-seconds pointer counts as negative, so only the newest entry is shown.
    float rate = ring.tick_seconds ? *ring.tick_seconds : -1.0f;
    if (rate >= 0) {
        // Entries younger than delay seconds are held back. With delay 0.05 and 0.01 s per entry,
        // ticks is 5, so with write index 100 the window stops before entry 94. The count is
        // capped at the ring length and the divisor is kept above zero.
        double n = std::min(static_cast<double>(delay) / std::max(static_cast<double>(rate), 1e-10),
                            static_cast<double>(meter_ring_length));
        int64_t ticks = n > 0 ? static_cast<int64_t>(n) : 0;
        int end = wrap(w - ticks - 1);
        // The window starts with the entry at the read position, which is the previous call's end.
        // When the read position already equals end, the window is that one entry.
        int i = wrap(*ring.read_index);
        float a[3] = {row[0][i], row[1][i], row[2][i]};
        while (i != end) {
            for (int k = 0; k < 3; ++k)
                a[k] = peak_mode == 1 ? std::max(a[k], row[k][i]) : std::min(a[k], row[k][i]);
            // The walk wraps from 1199 to 0, so a read position past end runs around the ring.
            i = (i + 1) % meter_ring_length;
        }
        out.win1 = a[0];
        out.win2 = a[1];
        out.win3 = a[2];
        // The read position is shared by every reader of the ring.
        *ring.read_index = end;
    } else {
        // No reduction is done here and the read position is left alone; write minus one, wrapped,
        // is the newest entry.
        int newest = wrap(w - 1);
        out.win1 = row[0][newest];
        out.win2 = row[1][newest];
        out.win3 = row[2][newest];
    }
    // A missing current-value pointer leaves only cur at -1.
    out.cur = ring.current_value ? *ring.current_value : -1.0f;
    return out;
}

bool meter_values_differ(float r, float c) {
    if (r == c) return false;
    // For example, a candidate of 0.01 and a reported 0.007 are within 0.005, yet 0.007 < 0.0075
    // makes them differ. Near full scale, 0.99 against 0.993 differs because 0.007 < 0.0075. The
    // negated >= test also counts a NaN on either side as different.
    return r > c + 0.005f || !(r >= c - 0.005f) || r < 0.75f * c || (1 - r) < 0.75f * (1 - c);
}

// ---- MonoMeterDisplay ----

MonoMeterDisplay::MonoMeterDisplay(ItemTextBuffers* owner, int32_t id, float scale_,
                                   MeterRingRef ring_, uint8_t, uint8_t peak_mode_,
                                   int32_t style_, int32_t, int32_t)
    : ParamItem(owner, id, type_mono_meter_display),
      scale(scale_),
      ring(ring_),
      peak_mode(peak_mode_),
      style(style_) {
    saved = 0;
}

MonoMeterDisplay& MonoMeterDisplay::set_option(int) {
    // The argument is ignored; the only effect is layout_byte_2 = 1.
    layout_byte_2 = 1;
    return *this;
}

bool MonoMeterDisplay::take_changed(int o, float delay) {
    if (!valid_observer(o)) return false;
    // Before an observer's first call both computed and reported hold -1, so its second call is
    // the first that can find meter values differing.
    MeterWindow previous = computed[o];
    MeterWindow now = read_meter_window(ring, peak_mode, delay);
    computed[o] = now;
    // The candidates are the previous call's values, as the meter always did.
    bool changed = style != last_style || any_differs(reported[o], previous);
    if (changed) {
        last_style = style;
        // reported moves only when a change is reported, so small drifts under the hysteresis add
        // up against a fixed reference until they pass it.
        reported[o] = now;
    }
    return changed;
}

// ---- StereoMeterDisplay ----

StereoMeterDisplay::StereoMeterDisplay(ItemTextBuffers* owner, int32_t id, float scale_,
                                       MeterRingRef a, MeterRingRef b, uint8_t,
                                       uint8_t peak_mode_, int32_t number_, const char* label_,
                                       int32_t)
    : ParamItem(owner, id, type_stereo_meter_display),
      scale(scale_),
      scale_factor(scale_ == 0.0f ? 1.0 : 0.4342944758723105 / std::fabs(scale_)),
      ring_a(a),
      ring_b(b),
      peak_mode(peak_mode_),
      number(number_),
      label(bounded_text(label_, 9)) {
    saved = 0;
}

StereoMeterDisplay& StereoMeterDisplay::set_source(int32_t s, int) {
    // source_aux starts at 0, so the first call always raises value-changed, even when s equals
    // source; later calls raise it only for a new source.
    if (s != source || source_aux != 16) {
        source_aux = 16;
        source = s;
        raise_value_changed();
    }
    return *this;
}

bool StereoMeterDisplay::take_changed(int o, float delay) {
    if (!valid_observer(o)) return false;
    MeterWindow previous_a = computed_a[o], previous_b = computed_b[o];
    MeterWindow now_a = read_meter_window(ring_a, peak_mode, delay);
    MeterWindow now_b = read_meter_window(ring_b, peak_mode, delay);
    computed_a[o] = now_a;
    computed_b[o] = now_b;
    if (source == 1) {
        // The holds are one pair per item, not per observer, and this method only ever raises
        // them; sources other than 1 and 2 leave them alone.
        hold_a = std::max(hold_a, now_a.win1 >= 0.9999542236328125f ? 30.0f : 0.0f);
        hold_b = std::max(hold_b, now_b.win1 >= 0.9999542236328125f ? 30.0f : 0.0f);
    } else if (source == 2) {
        // The hold is how far the larger of the first two values passes 1, times 32768 and capped
        // at 30: 1.0005 gives about 16.4, while any value up to 1 gives a non-positive amount that
        // changes nothing.
        hold_a = std::max(hold_a, std::min((std::max(now_a.win1, now_a.win2) - 1) * 32768.0f, 30.0f));
        hold_b = std::max(hold_b, std::min((std::max(now_b.win1, now_b.win2) - 1) * 32768.0f, 30.0f));
    }
    bool changed = any_differs(reported_a[o], previous_a) || any_differs(reported_b[o], previous_b);
    // While a hold is positive or was active at the last report, every call reports a change.
    // hold_active lags by one report, so once a hold is 0 one more change is returned before the
    // flag clears.
    bool held = hold_active_a || hold_a > 0 || hold_active_b || hold_b > 0;
    if (changed || held) {
        reported_a[o] = now_a;
        reported_b[o] = now_b;
        hold_active_a = hold_a > 0;
        hold_active_b = hold_b > 0;
    }
    return changed || held;
}

// ---- TimedDisplay and MpxSpectrumDisplay ----

TimedDisplay::TimedDisplay(ItemTextBuffers* owner, int32_t id, int32_t type,
                           HistoryRingRef history_, float interval_)
    : ParamItem(owner, id, type),
      history(history_),
      second_object(nullptr),
      leader_flag(0),
      followed(nullptr),
      interval(interval_) {
    saved = 0;
    height = 100;
    // A last position of -1 makes an observer's first distance equal to write + 1.
    std::fill(std::begin(last_position), std::end(last_position), -1);
}

TimedDisplay::TimedDisplay(ItemTextBuffers* owner, int32_t id, HistoryRingRef history_,
                           const void* second, TimedDisplay* followed_, uint8_t leader,
                           float interval_, int32_t, int32_t)
    : TimedDisplay(owner, id, type_timed_display, history_, interval_) {
    second_object = second;
    followed = followed_;
    leader_flag = leader;
}

int32_t TimedDisplay::interval_positions() const {
    float rate = history.rate ? *history.rate : 0.0f;
    // Seconds are turned into positions with the ring rate, so 0.05 s at 48000 per second gives
    // 2400. A negative interval is a count, so -8192 gives 8192. With no rate pointer a seconds
    // interval becomes 0 positions.
    return interval >= 0 ? saturating_int(interval * rate) : saturating_int(-interval);
}

bool TimedDisplay::take_changed(int o, float) {
    // Answers from the leader's last_result without checking the observer or reading the ring.
    if (followed) return followed->last_result != 0;
    if (!valid_observer(o) || !history.write_position) return false;
    int64_t n = interval_positions();
    int64_t write = *history.write_position;
    int64_t d = write - last_position[o];
    // A negative distance means the write position wrapped: with write 100, last 5000 and 8192
    // slots, d is 3292, which passes an interval of 2400.
    if (d < 0 && history.length) d += *history.length;
    // The distance must be strictly greater, so with 0 positions any write counts but an unchanged
    // position still gives false.
    bool changed = d > n;
    if (changed) last_position[o] = static_cast<int32_t>(write);
    // One value per item, overwritten by each observer's call; this is what followers return.
    last_result = changed ? 1 : 0;
    return changed;
}

bool TimedDisplay::is_fast() const {
    if (!fast_capable) return false;
    float rate = history.rate ? *history.rate : 0.0f;
    // Fast means the interval spans at most 0.1 s of audio, as 2400 positions at 48000 per second
    // (0.05 s) does. Rates below 1 are taken as 1.
    return interval_positions() / std::max(rate, 1.0f) <= 0.1f;
}

// Refreshes every 8192 positions whatever the rate.
MpxSpectrumDisplay::MpxSpectrumDisplay(ItemTextBuffers* owner, int32_t id, HistoryRingRef history_,
                                       float range_, uint8_t flag_)
    : TimedDisplay(owner, id, type_mpx_spectrum_display, history_, -8192.0f),
      range(range_),
      flag(flag_) {}

// ---- DeclipperDisplay ----

DeclipperDisplay::DeclipperDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* source,
                                   const void* d0, const void* d1, const void* d2,
                                   const void* d3, int32_t n1, int32_t n2,
                                   DeclipperDisplay* followed_, uint8_t b1, int32_t, int32_t,
                                   uint8_t b2)
    : ParamItem(owner, id, type_declipper_display),
      source_flag(source),
      data{d0, d1, d2, d3},
      numbers{n1, n2},
      followed(followed_),
      byte1(b1),
      byte2(b2) {
    saved = 0;
    height = 100;
}

bool DeclipperDisplay::take_changed(int, float) {
    if (followed) return followed->last_result != 0;
    if (!source_flag) return false;
    // The flag is cleared on the first read, so a second observer in the same update gets false. A
    // null flag returns false and keeps the old last_result.
    last_result = *source_flag ? 1 : 0;
    *source_flag = 0;
    return last_result != 0;
}

// ---- One-shot followers ----

OneShotDisplay::OneShotDisplay(ItemTextBuffers* owner, int32_t id, int32_t type, int32_t h,
                               Source source)
    : ParamItem(owner, id, type), take_source(std::move(source)) {
    height = h;
}

bool OneShotDisplay::take_changed(int o, float) {
    if (!valid_observer(o)) return false;
    // When the source fires, every observer's pending byte is set before this observer's own byte
    // is consulted. Observers that ask later still see the update, though the engine flag is
    // already cleared.
    if (take_source && take_source()) std::memset(pending, 1, sizeof pending);
    return take_observer_flag(pending, o);
}

OneShotDisplay::Source one_shot_byte(uint8_t* flag) {
    return [flag] {
        // A null flag never fires.
        if (!flag) return false;
        bool set = *flag != 0;
        *flag = 0;
        return set;
    };
}

PhaseRotationDisplay::PhaseRotationDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* flag)
    : OneShotDisplay(owner, id, type_phase_rotation_display, 200, one_shot_byte(flag)) {}

AzimuthDisplay::AzimuthDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* flag)
    : OneShotDisplay(owner, id, type_azimuth_display, 250, one_shot_byte(flag)) {}

FmHissDisplay::FmHissDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* flag)
    : OneShotDisplay(owner, id, type_fm_hiss_display, 100, one_shot_byte(flag)) {}

Bs412GraphDisplay::Bs412GraphDisplay(ItemTextBuffers* owner, int32_t id, uint8_t* first,
                                     uint8_t* second, uint8_t byte_, uint8_t which_,
                                     int32_t length_, float scale_)
    : OneShotDisplay(owner, id, type_bs412_graph_display, 100,
                     one_shot_byte(which_ ? second : first)),
      byte(byte_),
      which(which_),
      length(length_),
      scale(scale_) {}

RdsStatusDisplay::RdsStatusDisplay(ItemTextBuffers* owner, int32_t id, Source source)
    : OneShotDisplay(owner, id, type_rds_status_display, 50, std::move(source)) {}

MultibandGraphDisplay::MultibandGraphDisplay(ItemTextBuffers* owner, int32_t id,
                                             std::function<void()> update_graph, uint8_t* updated,
                                             const uint8_t* band_bytes, const int32_t* band_count)
    : OneShotDisplay(owner, id, type_multiband_graph_display, 250, nullptr),
      update_graph_(std::move(update_graph)),
      updated_(updated),
      band_bytes_(band_bytes),
      band_count_(band_count) {
    // The source captures this, so a copy of the item would keep calling the original's
    // take_graph_news.
    take_source = [this] { return take_graph_news(); };
}

bool MultibandGraphDisplay::take_graph_news() {
    // The graph update runs before the updated byte is read, so a flag it sets is taken in this
    // same call.
    if (update_graph_) update_graph_();
    bool news = false;
    if (updated_) {
        news = *updated_ != 0;
        *updated_ = 0;
    }
    // At most 9 bands are compared, matching band_copy: a count of 12 compares 9, and a negative
    // count compares none.
    int n = band_count_ ? std::clamp<int32_t>(*band_count_, 0, 9) : 0;
    for (int i = 0; band_bytes_ && i < n; ++i) {
        // Every differing byte is copied, not just the first, so the copy matches the engine after
        // one call.
        if (band_bytes_[i] != band_copy[i]) {
            band_copy[i] = band_bytes_[i];
            news = true;
        }
    }
    return news;
}

// ---- RfSpectrumDisplay ----

RfSpectrumDisplay::RfSpectrumDisplay(ItemTextBuffers* owner, int32_t id, const int32_t* gen,
                                     float* a, float* b)
    : ParamItem(owner, id, type_rf_spectrum_display),
      generation(gen),
      peak_spectrum_a(a),
      peak_spectrum_b(b) {
    height = 100;
}

bool RfSpectrumDisplay::take_changed(int, float) {
    // Any difference counts, up or down. The check is not per observer, so the first observer to
    // ask after a new generation takes it.
    if (!generation || *generation == last_generation) return false;
    last_generation = *generation;
    return true;
}

void RfSpectrumDisplay::reset() {
    if (peak_spectrum_a) std::fill(peak_spectrum_a, peak_spectrum_a + 256, 0.0f);
    if (peak_spectrum_b) std::fill(peak_spectrum_b, peak_spectrum_b + 256, 0.0f);
    // Stepping back by 2 makes the remembered generation differ from the current one, so the next
    // take_changed returns true; for example, 7 becomes 5. Unsigned arithmetic wraps modulo 2^32
    // instead of overflowing.
    last_generation = static_cast<int32_t>(static_cast<uint32_t>(last_generation) - 2u);
}
