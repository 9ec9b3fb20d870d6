#include "filters/highpass_cascade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "filters/packed_spectrum.h"

namespace {

// Sections of the Chebyshev type I high-pass (0.1 dB ripple) per order,
// highest Q first: frequency as a multiple of the nominal cutoff, and Q.
struct Section {
    double m, q;
};
constexpr Section order2[] = {{0.5658, 0.7674}};
constexpr Section order4[] = {{0.8931, 2.1829}, {1.3050, 0.6188}};
constexpr Section order6[] = {{0.9692, 4.6329}, {1.2343, 1.3316}, {2.0070, 0.5995}};
constexpr Section order8[] = {{0.9960, 8.0819}, {1.1524, 2.4528}, {1.5965, 1.1830}, {2.6991, 0.5932}};
// The 600 Hz rows are designed about 0.6 % lower.
constexpr double top_row_scale = 0.5624 / 0.5658;

constexpr int nominal_list[HighpassCascade::nominal_cutoffs] = {
    5,   10,  15,  20,  25,  30,  35,  40,  45,  50,  55,  60,  65,  70,  75,
    80,  85,  90,  95,  100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200,
    220, 240, 260, 280, 300, 320, 340, 360, 380, 400, 440, 480, 520, 560, 600,
};

// The row of a nominal cutoff; -1 for a cutoff the list lacks.
int nominal_index(int c) {
    const int* end = std::end(nominal_list);
    const int* at = std::find(std::begin(nominal_list), end, c);
    return at == end ? -1 : static_cast<int>(at - std::begin(nominal_list));
}

// Four tables of 45 rows: g (the cascade's gain is exactly 1 at Nyquist),
// then A and B of each section, each the prewarped bilinear transform of an
// analog high-pass section at m c with quality Q; numerators 1 - 2z^-1 + z^-2.
struct CoefficientTables {
    double rows[4][HighpassCascade::nominal_cutoffs][9] = {};

    CoefficientTables() {
        const Section* sections[4] = {order2, order4, order6, order8};
        for (int t = 0; t < 4; ++t) {
            for (int r = 0; r < HighpassCascade::nominal_cutoffs; ++r) {
                const int c = nominal_list[r];
                const double scale = c == 600 ? top_row_scale : 1.0;
                double* row = rows[t][r];
                double g = 1.0;
                for (int k = 0; k <= t; ++k) {
                    const double f = sections[t][k].m * scale * c;
                    const double q = sections[t][k].q;
                    const double kk = std::tan(M_PI * f / 44100.0);
                    const double d = 1.0 + kk / q + kk * kk;
                    row[1 + 2 * k] = (1.0 - kk / q + kk * kk) / d;
                    row[2 + 2 * k] = 2.0 * (kk * kk - 1.0) / d;
                    g /= d;
                }
                row[0] = g;
            }
        }
    }
};

const CoefficientTables& coefficient_tables() {
    static const CoefficientTables tables;  // computed once, thread-safe
    return tables;
}

}  // namespace

HighpassCascade::HighpassCascade() {
    input_offset = 0;
    designed = 0;
    std::memset(coefficients, 0, sizeof coefficients);
    load_defaults();
}

void HighpassCascade::load_defaults() {
    channel_index = 0;
    order_in_use = 1;
    std::memset(filter_state, 0, sizeof filter_state);
    std::memset(overlap_tail, 0, sizeof overlap_tail);
}

int HighpassCascade::nominal_cutoff(double b) {
    if (!(b >= 0.0)) return 0;
    double c;
    if (b < 100.0) {
        c = std::trunc(0.2 * b + 0.5) * 5.0;
    } else if (b < 200.0) {
        c = std::trunc(0.1 * b + 0.5) * 10.0;
    } else if (b < 400.0) {
        c = std::trunc(0.05 * b + 0.5) * 20.0;
    } else {
        c = std::trunc(0.025 * std::min(b, 1.0e6) + 0.5) * 40.0;
    }
    return static_cast<int>(std::min(c, 600.0));
}

const double* HighpassCascade::coefficient_row(int order_setting, int nominal_hz) {
    if (order_setting != 2 && order_setting != 4 && order_setting != 6 && order_setting != 8) return nullptr;
    const int r = nominal_index(nominal_hz);
    if (r < 0) return nullptr;
    return coefficient_tables().rows[order_setting / 2 - 1][r];
}

void HighpassCascade::design(float cutoff_hz, int order_setting) {
    const double scaled = static_cast<double>(cutoff_hz) * 44100.0 / usable_rate(sample_rate);
    const double* row = coefficient_row(order_setting, nominal_cutoff(scaled));
    // No row (an order other than 2, 4, 6, 8 or a cutoff below 2.5 Hz): the
    // previous design stays, its order included, so the state is never read
    // beyond the sections that exist.
    if (!row) return;
    order_in_use = order_setting;
    std::memset(coefficients, 0, sizeof coefficients);
    std::memcpy(coefficients, row, sizeof(double) * (1 + order_setting));
    designed = 1;
}

void HighpassCascade::process_sample(float* sample) {
    const int channel = channel_index & 1;
    channel_index = channel ^ 1;
    if (!designed) return;
    double* s = filter_state[channel];
    const int sections = std::clamp(order_in_use / 2, 1, 4);
    // Section k: w = in - A w[t-2] - B w[t-1]; out = w - 2 w[t-1] + w[t-2].
    float y = *sample;
    for (int k = 0; k < sections; ++k) {
        const double a = coefficients[1 + 2 * k];
        const double b = coefficients[2 + 2 * k];
        const double in = k == 0 ? coefficients[0] * static_cast<double>(y) : static_cast<double>(y);
        const double older = s[2 * k];
        const double old = s[2 * k + 1];
        const double w = in - a * older - b * old;
        s[2 * k] = old;
        s[2 * k + 1] = w;
        y = static_cast<float>(w - 2.0 * old + older);
    }
    *sample = y;
}

void HighpassCascade::save_state() { std::memcpy(saved_state, filter_state, sizeof saved_state); }

void HighpassCascade::restore_state() { std::memcpy(filter_state, saved_state, sizeof filter_state); }
