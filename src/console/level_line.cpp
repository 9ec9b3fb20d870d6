/*
 * Builds the level line from a LevelReading: each band's gains and each meter's peaks are scaled
 * to a cell count, and every cell is lit by comparing its index with the scaled value of each row.
 * level_line_due decides which ticks print a line; format_level_header gives the column titles
 * above the lines.
 */
#include "console/level_line.h"

#include <cstdio>

namespace console {

namespace {

// The cell glyphs (code page 437 0xDB, 0xDF, 0xDC, 0xC4) as UTF-8.
const char* cell(bool upper_lit, bool lower_lit) {
    if (upper_lit && lower_lit) return "\u2588";  // full block
    if (upper_lit) return "\u2580";               // upper half block
    if (lower_lit) return "\u2584";               // lower half block
    return "\u2500";                              // light horizontal line
}

void append_cells(std::string& line, int cells, float upper, float lower) {
    line += ' ';
    // Cell s is lit while s is below the scaled value. With 4.2 all four cells light; with 0.0
    // none do.
    for (int s = 0; s < cells; ++s) line += cell(s < upper, s < lower);
}

float band_level(float gain) {
    // Gain 0.99 gives (1.0 / 1.01) x 4.25, about 4.21, so all four cells light. Gain 0 gives about
    // 0.042, which still lights cell 0.
    return static_cast<float>((gain + 0.01) * 0.9900990099009901) * 4.25f;
}

// A peak of 32768 scales to 7.5 and lights all seven cells.
float meter_level(float peak) { return peak * (1.0f / 32768.0f) * 7.5f; }

}  // namespace

void format_level_line(std::string& line, std::uint64_t bytes_processed, const LevelReading& r) {
    char count[32];
    std::snprintf(count, sizeof count, "%10lluK", static_cast<unsigned long long>(bytes_processed >> 10));
    line.assign(count);
    // The upper row of each bar is channel 0, the lower row channel 1.
    for (int b = 0; b < 10; ++b) append_cells(line, 4, band_level(r.band_gain[b][0]), band_level(r.band_gain[b][1]));
    append_cells(line, 7, meter_level(r.input_peak[0]), meter_level(r.input_peak[1]));
    append_cells(line, 7, meter_level(r.output_peak[0]), meter_level(r.output_peak[1]));
    line += '\r';
}

std::string format_level_header(std::uint64_t input_bytes) {
    char text[128];
    std::snprintf(text, sizeof text, "%10lluK bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n",
                  static_cast<unsigned long long>(input_bytes >> 10));
    return text;
}

bool level_line_due(float& accumulator, float refresh_step, bool quiet) {
    bool due = false;
    // The test comes before the step is added, so a tick that reaches 1.0 prints only on the next
    // call.
    if (accumulator >= 1.0f && !quiet) {
        accumulator -= 1.0f;
        due = true;
    }
    accumulator += refresh_step;
    return due;
}

}  // namespace console
