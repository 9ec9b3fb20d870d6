#include "composite/rds_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "composite/rds_group_source.h"

namespace {

// 2 pi x 19000 and 2 pi as the nearest floats: the pilot's phase step per
// second and the wrap.
constexpr float pilot_radians_per_second = 119380.5234375f;
constexpr float two_pi_float = 6.2831855f;
constexpr int32_t pilot_periods_per_bit = 16;  // 19000 / 16 = 1187.5 bit/s
constexpr float pilot_period_seconds = 5.2631578e-05f;  // 1 / 19000

float sine(float argument) { return static_cast<float>(std::sin(static_cast<double>(argument))); }

}  // namespace

const char* const default_rds_ps_text =
    "2s:AURI/2s:VOX/<1=1.5s,2..-2=2t,-1=1.5s:AURIVOX PROCESSING/1s:\\T2h\\:\\T02m\\:\\T02s/"
    "1s:\\T2h\\.\\T02m\\:\\T02s/1s:\\T2h\\:\\T02m\\:\\T02s";
const char* const default_rds_radiotext = "60s:Aurivox: Professional Audio Processing/30s:Aurivox";

RdsEncoder::RdsEncoder() {
    group_source = new RdsGroupSource();
    reset();
}

RdsEncoder::~RdsEncoder() {
    delete group_source;
    group_source = nullptr;
}

void RdsEncoder::reset() {
    pilot_phase = 0.0f;
    pilot_wraps = 0;
    diff_bit = 0;
    symbol_index = 0;
    enabled = 0;
    set_rate(192000.0f);
    set_pi(0xFFFF);
    set_tp(0);
    set_pty(0);
    for (int i = 0; i < RdsChannel::af_entries; ++i) set_af(i, 0);
    set_stereo(0);
    set_artificial_head(0);
    set_compressed(1);
    set_dynamic_pty(0);
    set_music(1);
    set_ta(0);
}

bool RdsEncoder::get_ps_text(char* out) const { return group_source->get_text(0, out); }

bool RdsEncoder::get_radiotext(char* out) const { return group_source->get_text(1, out); }

bool RdsEncoder::set_ps_text(const char* text, int) { return group_source->set_text(0, text); }

bool RdsEncoder::set_radiotext(const char* text, int) { return group_source->set_text(1, text); }

namespace {

// Writes `value` into the field of every channel.
template <class T>
T set_all(RdsGroupSource& source, T RdsChannel::*field, T value) {
    for (auto& channel : source.channels) channel.*field = value;
    return value;
}

}  // namespace

void RdsEncoder::set_stereo(uint8_t stereo) { set_all(*group_source, &RdsChannel::di_stereo, stereo); }

int32_t RdsEncoder::get_pi() const { return group_source->channels[0].pi; }
int32_t RdsEncoder::set_pi(int32_t pi) { return set_all(*group_source, &RdsChannel::pi, pi); }
int32_t RdsEncoder::get_pty() const { return group_source->channels[0].pty; }
int32_t RdsEncoder::set_pty(int32_t pty) { return set_all(*group_source, &RdsChannel::pty, pty); }
uint8_t RdsEncoder::get_dynamic_pty() const { return group_source->channels[0].di_dynamic_pty; }
uint8_t RdsEncoder::set_dynamic_pty(uint8_t on) { return set_all(*group_source, &RdsChannel::di_dynamic_pty, on); }
uint8_t RdsEncoder::get_tp() const { return group_source->channels[0].tp; }
uint8_t RdsEncoder::set_tp(uint8_t on) { return set_all(*group_source, &RdsChannel::tp, on); }
uint8_t RdsEncoder::get_ta() const { return group_source->channels[0].ta; }
uint8_t RdsEncoder::set_ta(uint8_t on) { return set_all(*group_source, &RdsChannel::ta, on); }
uint8_t RdsEncoder::get_music() const { return group_source->channels[0].music; }
uint8_t RdsEncoder::set_music(uint8_t on) { return set_all(*group_source, &RdsChannel::music, on); }
uint8_t RdsEncoder::get_artificial_head() const { return group_source->channels[0].di_artificial_head; }
uint8_t RdsEncoder::set_artificial_head(uint8_t on) {
    return set_all(*group_source, &RdsChannel::di_artificial_head, on);
}
uint8_t RdsEncoder::get_compressed() const { return group_source->channels[0].di_compressed; }
uint8_t RdsEncoder::set_compressed(uint8_t on) { return set_all(*group_source, &RdsChannel::di_compressed, on); }
uint8_t RdsEncoder::get_cp1252() const { return group_source->channels[0].cp1252_input; }

uint8_t RdsEncoder::set_cp1252(uint8_t on) {
    group_source->channels[0].cp1252_input = on;
    group_source->channels[1].cp1252_input = on;
    return on;
}

uint8_t RdsEncoder::get_radiotext_on() const { return group_source->radiotext_on; }
uint8_t RdsEncoder::set_radiotext_on(uint8_t on) { return group_source->radiotext_on = on; }
uint8_t RdsEncoder::get_clock_time() const { return group_source->clock_time_on; }
uint8_t RdsEncoder::set_clock_time(uint8_t on) { return group_source->clock_time_on = on; }

int32_t RdsEncoder::get_af(int index) const {
    if (index < 0 || index >= RdsChannel::af_entries) return 0;
    return group_source->channels[0].af[index];
}

int32_t RdsEncoder::set_af(int index, int32_t key) {
    // The index comes from the table's loop; a stray one must not write
    // past the list.
    if (index < 0 || index >= RdsChannel::af_entries) return key;
    for (auto& channel : group_source->channels) channel.af[index] = key;
    return key;
}

void RdsEncoder::set_rate(float rate) {
    if (!(rate > 0.0f)) return;
    rate_inverse = 1.0f / rate;
    sample_rate = rate;
}

float RdsEncoder::advance_pilot() {
    float p = pilot_radians_per_second * rate_inverse + pilot_phase;
    // A step that lands exactly on 2 pi is not wrapped.
    if (p > two_pi_float) {
        p = p - two_pi_float;
        if (pilot_wraps + 1 >= pilot_periods_per_bit) {
            pilot_wraps = 0;
            int32_t bit = 0;
            // Without a bit (no group could be built) the coded bit stays.
            if (group_source->next_bit(bit)) diff_bit = static_cast<uint8_t>(diff_bit ^ (bit & 1));
            symbol_index = 0;
        } else {
            pilot_wraps = pilot_wraps + 1;
        }
    }
    pilot_phase = p;
    return p;
}

float RdsEncoder::symbol_value() {
    // The bit length in samples, rounded to whole samples: one sine period
    // spans it, positive half first for a coded 1.
    const float bit_samples = sample_rate * pilot_period_seconds * static_cast<float>(pilot_periods_per_bit);
    // At least one sample: a rate below 1188 Hz would leave none to divide by.
    const double rounded = std::clamp(static_cast<double>(bit_samples) + 0.5, 1.0, 1e9);
    const int32_t n = static_cast<int32_t>(rounded);
    const float a = (static_cast<float>(symbol_index) / static_cast<float>(n)) * two_pi_float;
    const float v = sine(a);
    // The position keeps counting past n: a pilot-clocked bit may last a
    // sample longer, and the sine then simply continues.
    if (symbol_index < std::numeric_limits<int32_t>::max()) ++symbol_index;
    return v * static_cast<float>(2 * diff_bit - 1);
}
