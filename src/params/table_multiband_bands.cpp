// Rows: the band pages of the FFT multiband compressor ("Speeds", "Levels",
// "Burst protection", "Bands", "Detection"), nine bands each, built band by
// band. Band i (0..8) is shown to the user as band i + 1.
#include <algorithm>

#include "dynamics/fft_band_compressor.h"
#include "dynamics/fft_multiband.h"
#include "engine/engine.h"
#include "params/table_fft_compressor_rules.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::Mb3Enab;
using table_switch::Mb3Bands;

// IDs of the global speed multipliers read below; each band's attack, release and hold rows show
// their values scaled by these.
constexpr int32_t Mb3AttM = 1804;
constexpr int32_t Mb3RelM = 1805;
constexpr int32_t Mb3ReHM = 1882;
// Every band parameter on these pages is filed under this one section name, whatever page it sits
// on.
constexpr const char* bands_section = "Multiband Compressor 3";

}  // namespace

// Builds five pages in a fixed order. Each page loops over every band slot and binds rows either
// to the shared FftMultiband arrays (frequencies, slopes) or to the fields of that band's own
// FftBandCompressor. The pass values v supply the release factor and the band count used by the
// frequency and edge rules.
void table_multiband_bands(TablePass& t, const MultibandPassValues& v) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    // The multiband stage, and below it each band compressor, is dereferenced without a check, so
    // every slot up to max_bands must exist.
    FftMultiband& mb = *e.fft_multiband;
    // Section headers follow only the compressor's enabled flag, while band rows use band_rule,
    // which also checks the band count.
    auto follows = [&] { return t.enabled(Mb3Enab); };
    // The band rule: the compressor on and the band among its bands in use.
    auto band_rule = [&](int i) { return t.active(Mb3Enab) && i < t.int_value(Mb3Bands); };

    // Page "Speeds": the band frequencies (kept in order by the frequency
    // pass) and the band speeds, shown scaled by the global multipliers.
    t.page(10493, 2, Labels{"Speeds"}).level(1);
    t.separator(0, 1, 5).label_width(128).level(0);
    // The three scales are read once per call, before any band row, and the then callbacks below
    // capture them by reference. Release and hold also take the pass's release factor; attack does
    // not. Example: a release multiplier of 2 with release_factor 0.5 shows each release at 1x.
    const float attack_scale = t.float_value(Mb3AttM);
    const float release_scale = t.float_value(Mb3RelM) * v.release_factor;
    const float hold_scale = t.float_value(Mb3ReHM) * v.release_factor;
    t.section(10463, "Speeds", 5).when(follows).label_width(128).level(0);
    // Every slot is registered even when fewer bands are in use; band_rule hides the rows of bands
    // at or above the current band count.
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        FftBandCompressor& band = *mb.mb_bands[i];
        // The band index is captured by value so each row's predicate tests its own band, not the
        // loop's final value.
        auto on = [&, i] { return band_rule(i); };
        // Band frequencies take IDs 833 + i, so keep_order reads the band below at 832 + i and the
        // band above at 834 + i. Example with at least 4 bands: raising band 3 (i = 2) to 900 Hz
        // while band 4 sits at 800 Hz stores 800 Hz.
        t.add<FloatParam>(833 + i, 0.0f, 24000.0f, 44100.0f, &mb.band_frequency[i], 0, -3.0f, r.format_text("Mb3Frq%02d", i + 1), bands_section, r.format_text("Center frequency band %d", i + 1), Labels{"Frequency|%.0f Hz", "Freq|%.0f Hz"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when(on).shown(true).layout_flag(false).width(0).label_width(54)
            .keep_order([&, i](float x) {
                // A changed frequency stays at or above its lower neighbour's
                // and, within the pass's band count, at or below its upper
                // neighbour's; the neighbours never move.
                if (i > 0) x = std::max(x, t.float_value(832 + i));
                // Example: with a band count of 5, band 5 (i = 4) gets no upper clamp and may rise
                // past slot 6, which is not in use.
                if (i < v.band_count - 1) x = std::min(x, t.float_value(834 + i));
                return x;
            })
            .level(0);
        // Unlike the frequencies, the ratio, attack, release and hold rows use one parameter name
        // for all bands and differ only in their per-band descriptions.
        t.add<FloatParam>(903 + i, 1.0f, 1000.0f, 10000.0f, &band.ratio, 1, 5.0f, "Si2Rat", bands_section, r.format_text("Ratio band %d", i + 1), Labels{"Ratio|%.2f : 1", "Ratio|%.2f:1", "Rat|%.2f"}, 1.0f).beyond({fft_compressor_beyond::ratio}).when(on).shown(true).level(0);
        t.add<FloatParam>(913 + i, 0.0f, 1000.0f, 10000.0f, &band.attack_ms, 1, 3.0f, "Si2Dwn", bands_section, r.format_text("Attack (time to drop 86%% in ms) band %d", i + 1), Labels{"Attack (time to drop 86%%)|%.2f ms", "Attack|%.2f ms", "Att|%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).shown(true).then([&](FloatParam& f) { f.set_display_multiplier(attack_scale); }).level(0);
        t.add<FloatParam>(923 + i, 0.001f, 100000.0f, 1000000.0f, &band.release_ms, 0, 8.0f, "Si2Ups", bands_section, r.format_text("Release (time to rise 10 dB in ms) band %d", i + 1), Labels{"Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms", "Rel|%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).shown(true).then([&](FloatParam& f) { f.set_display_multiplier(release_scale); }).level(0);
        t.add<FloatParam>(933 + i, 0.0f, 1000.0f, 10000.0f, &band.release_hold_ms, 1, 3.0f, "Si2Brak", bands_section, r.format_text("Soft release start band %d", i + 1), Labels{"Release hold time|%.2f ms", "Release hold|%.2f ms", "Hold|%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).shown(true).then([&](FloatParam& f) { f.set_display_multiplier(hold_scale); }).level(0);
        // On this page and on Levels, Burst protection and Detection, each band row ends with
        // aliases 10464 + i and 1535 + i and then a separator; the Bands page keeps only 1535 + i.
        t.alias(10464 + i).shown(true).width(100).level(0);
        t.alias(1535 + i).shown(true).width(0).label_width(74).level(0);
        t.separator(0, 0, 0).shown(true).level(0);
    }

    // Page "Levels".
    t.page(10487, 2, Labels{"Levels"}).level(1);
    t.separator(0, 1, 6).label_width(128).level(0);
    t.section(10488, "Levels", 6).when(follows).label_width(128).level(0);
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        FftBandCompressor& band = *mb.mb_bands[i];
        auto on = [&, i] { return band_rule(i); };
        // Every row on the later pages opens with the band's frequency item, 833 + i, which is
        // registered on the Speeds page.
        t.alias(833 + i).layout_flag(false).width(0).label_width(54).level(0);
        // Threshold, gate and limit are decibel parameters on the band compressor, and each
        // carries its own out-of-range rule from fft_compressor_beyond.
        t.add<FloatDbParam>(893 + i, 1.0f, 131072.0f, 524288.0f, &band.threshold, -1, 5.0f, 32768.0f, 1.0f, "Mb3Thre", bands_section, r.format_text("Threshold level band %d", i + 1), Labels{"Threshold level|%.2f dB (%.0f)", "Thres|%.2f"}).beyond({fft_compressor_beyond::threshold}).when(on).shown(true).level(0);
        t.add<FloatParam>(943 + i, 0.0f, 32.0f, 100.0f, &band.knee_db, 1, 1.0f, "Si2Knee", bands_section, r.format_text("Knee band %d", i + 1), Labels{"Knee|%.1f dB", "Knee|%.1f"}, 1.0f).when(on).shown(true).level(0);
        t.add<FloatDbParam>(953 + i, 0.1f, 131072.0f, 524288.0f, &band.band_gate, -1, 5.0f, 32768.0f, 1.0f, "Mb3Gat", bands_section, r.format_text("Gate level band %d", i + 1), Labels{"Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)", "Gate|%4.2f"}).beyond({fft_compressor_beyond::gate}).when(on).shown(true).level(0);
        t.add<FloatDbParam>(963 + i, 8192.0f, 2097152.0f, 33554432.0f, &band.limit_level, -3, 5.0f, 32768.0f, 1.0f, "Mb3Lim", bands_section, r.format_text("Limit level band %d", i + 1), Labels{"Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"}).beyond({fft_compressor_beyond::limit}).when(on).shown(true).level(0);
        t.add<FloatDbParam>(863 + i, 0.0f, 10.0f, 100.0f, &band.band_output, 0, 1.0f, 1.0f, 100.0f, "Mb3AmpO", bands_section, r.format_text("Output Level band %d", i + 1), Labels{"Band mix|%.2f dB (%.0f%%)", "Mix|%.2f"}).when(on).shown(true).level(0);
        t.alias(10464 + i).shown(true).width(100).level(0);
        t.alias(1535 + i).shown(true).width(0).label_width(74).level(0);
        t.separator(0, 0, 0).shown(true).level(0);
    }

    // Page "Burst protection": its column count follows the user-interface
    // level, in the level pass only.
    t.page(10492, 2, Labels{"Burst protection"}).level(2);
    // -1 means no column change. A count is chosen only in the UI-level pass: levels below 3 give
    // 3 columns, level 3 gives 4, and higher levels give 6.
    int columns = -1;
    if (t.mode == apply_ui_level_pass) columns = t.ui_level < 3 ? 3 : (t.ui_level == 3 ? 4 : 6);
    // The separator and the section header receive the same column count, and only when one was
    // chosen.
    t.separator(0, 1, 6).label_width(128).then([&](SeparatorItem& s) { if (columns != -1) s.set_columns(columns); }).level(0);
    t.section(10491, "Burst protection", 6).when(follows).label_width(128).then([&](SectionButton& s) { if (columns != -1) s.set_columns(columns); }).level(0);
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        FftBandCompressor& band = *mb.mb_bands[i];
        auto on = [&, i] { return band_rule(i); };
        // The burst detail rows follow the band's own burst switch, ID 1810 + i, registered on the
        // next line, instead of band_rule.
        auto burst_on = [&, i] { return t.active(1810 + i); };
        t.alias(833 + i).layout_flag(false).label_width(54).level(0);
        t.add<BoolParam>(1810 + i, &band.burst_protect, "Mb3FAOn", bands_section, r.format_text("Fast Attack enabled band %d", i + 1), Labels{"Loud burst protection|%s"}).when(on).level(0);
        t.add<FloatParam>(1820 + i, 1.25f, 8.0f, 16.0f, &band.burst_level_diff, 2, 2.0f, "Mb3FARat", bands_section, r.format_text("Fast Attack Ratio band %d", i + 1), Labels{"Loud burst level difference|%.2f : 1", "Level difference|%.2f:1"}, 1.0f).beyond({fft_compressor_beyond::burst_level_difference}).when(burst_on).level(0);
        // Fast attack and release speedup appear only from level 4 up and the minimum drop from
        // level 3, while the switch and the level difference show from level 0.
        t.add<FloatParam>(1830 + i, 0.0f, 1000.0f, 10000.0f, &band.burst_attack_ms, 2, 3.0f, "Mb3FAttF", bands_section, r.format_text("Fast Attack band %d", i + 1), Labels{"Fast Attack|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(burst_on).shown(true).level(4);
        t.add<FloatParam>(1840 + i, 1.0f, 500.0f, 2000.0f, &band.burst_release_speedup, 1, 8.0f, "Mb3FRelF", bands_section, r.format_text("Fast Release speedup band %d", i + 1), Labels{"Release speedup|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::burst_release_speedup}).when(burst_on).shown(true).level(4);
        t.add<FloatDbParam>(1856 + i, 1.0f, 16.0f, 64.0f, &band.burst_min_drop, 2, 2.0f, 1.0f, 1.0f, "Mb3FMin", bands_section, r.format_text("Loud burst minimum drop band %d", i + 1), Labels{"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB"}).when(burst_on).shown(true).level(3);
        t.alias(10464 + i).shown(true).width(100).level(0);
        t.alias(1535 + i).shown(true).width(0).label_width(74).level(0);
        t.separator(0, 0, 0).shown(true).level(0);
    }

    // Page "Bands": the band-edge steepnesses (band 1 has no left edge,
    // band 9 no right one; placeholders keep the grid) and the band graph.
    t.page(10474, 2, Labels{"Bands"}).level(1);
    // The edge page, separator and section included, sits at level 2; the graph below it is at
    // level 1.
    t.separator(0, 1, 4).level(2);
    t.section(10475, "Bands", 4).when(follows).level(2);
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        // This rule uses the pass's band count; the right-edge predicate below also checks the
        // live Mb3Bands value.
        auto edge_on = [&, i] { return t.active(Mb3Enab) && i < v.band_count; };
        // Only this page lays out the frequency alias with layout_flag(true) and a fixed width of
        // 120.
        t.alias(833 + i).layout_flag(true).width(120).level(2);
        // The first slot never gets a left slope, so mb.slope_from[0] has no parameter; slots 1
        // and up use IDs 983 + i. The label names the lower neighbour in user numbering, so band 3
        // (i = 2) reads "Slope from 2".
        if (i == 0)
            t.add<GroupItem>().width(90).level(2);
        else
            t.add<FloatParam>(983 + i, 6.0f, 64.0f, 256.0f, &mb.slope_from[i], 0, 1.0f, "Mb3Steep", bands_section, r.format_text("Steepness left band %d", i + 1), Labels{r.format_text("Slope from %d|%%.0f dB/oct", i), r.format_text("From %d|%%.0f dB/oct", i)}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&, i] { return edge_on() && i > 0; }).width(90).level(2);
        // The last slot gets no right slope; the others use IDs 993 + i and name the upper
        // neighbour, so band 3 (i = 2) reads "Slope to 4". With Mb3Bands at 4, the right edge of
        // band 4 (i = 3) is hidden.
        if (i == FftMultiband::max_bands - 1)
            t.add<GroupItem>().width(90).level(2);
        else
            t.add<FloatParam>(993 + i, 6.0f, 64.0f, 256.0f, &mb.slope_to[i], 0, 1.0f, "Mb3Steep", bands_section, r.format_text("Steepness right band %d", i + 1), Labels{r.format_text("Slope to %d|%%.0f dB/oct", i + 2), r.format_text("To %d|%%.0f dB/oct", i + 2)}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&, i] { return edge_on() && i < t.int_value(Mb3Bands) - 1; }).width(90).level(2);
        t.alias(1535 + i).width(100).level(2);
        t.separator(0, 0, 0).level(2);
    }
    t.separator(0, 1, 3).level(1);
    // The graph section and its display follow only the enabled flag, not the band count.
    t.section(10476, "Graph", 4).when(follows).level(1);
    // The compressor refreshes its graph data itself when its masks change;
    // the display only compares its bytes.
    t.add<MultibandGraphDisplay>(10477, std::function<void()>{}, &mb.masks_rebuilt, mb.band_monitor, &mb.mb_band_count).when(follows).width(400).height(450).level(1);

    // Page "Detection".
    t.page(10484, 2, Labels{"Detection"}).level(3);
    t.separator(0, 1, 6).label_width(54).level(3);
    t.section(10485, "Level detection", 6).when(follows).label_width(54).level(3);
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        FftBandCompressor& band = *mb.mb_bands[i];
        auto on = [&, i] { return band_rule(i); };
        t.alias(833 + i).layout_flag(false).label_width(54).level(3);
        // Separation and feedback are shown as percentages through the trailing factor 100, while
        // the band stores the unscaled value.
        t.add<FloatParam>(853 + i, 0.0f, 1.0f, 1.0f, &band.band_separation, 0, 1.0f, "Mb3ChSe", bands_section, r.format_text("Channel separation band %d", i + 1), Labels{"Channel separation|%.0f%%", "Separation|%.0f%%", "Ch sep|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::separation}).when(on).level(3);
        t.add<ChoiceParam>(873 + i, detection_type_options, 0, 2, 20, &band.detection_type, "Mb3Dete", bands_section, r.format_text("Detection type band %d", i + 1), Labels{"Detection type|%s", "Detection|%s", "Det|%s"}).when(on).level(3);
        t.add<FloatParam>(883 + i, 0.0f, 1.0f, 1.0f, &band.feedback, 0, 1.0f, "Mb3FB", bands_section, r.format_text("Feedback band %d", i + 1), Labels{"Feedback|%.0f%%", "FB|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::feedback_low, fft_compressor_beyond::feedback_high}).when(on).level(3);
        t.add<FloatParam>(1867 + i, 0.0f, 4.0f, 100.0f, &band.lookahead_ms, 1, 1.0f, "Mb3Look", bands_section, r.format_text("Look-ahead time band %d", i + 1), Labels{"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, 1.0f).beyond({fft_compressor_beyond::lookahead}).when(on).level(3);
        t.alias(10464 + i).width(100).level(3);
        t.alias(1535 + i).width(100).level(3);
        t.separator(0, 0, 0).level(3);
    }
}
