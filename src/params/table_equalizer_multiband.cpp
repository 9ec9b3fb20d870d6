// Rows: the page "Equalizer" (the FFT equaliser's curve) and the main page
// of the FFT multiband compressor, with its overview of the nine bands.
#include <algorithm>

#include "dynamics/fft_multiband.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "filters/fft_equalizer.h"
#include "params/curve_param.h"
#include "params/table_fft_compressor_rules.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::Mb3Enab;
using table_switch::Mb3Bands;

// Id of the equaliser's Enabled row registered below. The curve row is shown only while it is
// active.
constexpr int32_t EqOn = 1003;
// Id of the aggressiveness row; its value as read in this pass sets the release factor.
constexpr int32_t Mb3Aggr = 1891;
// Id of the band coupling row. The two freedom rows appear only while its value is above 0.
constexpr int32_t Mb3Coup = 1879;
// Id of the hidden band-count row whose value is returned to the band pages.
constexpr int32_t band_count_item = 10483;

}  // namespace

// Registers both pages and returns the release factor and band count that the band pages need.
// Both values are computed in the middle of the pass, so the rows that use them must come after
// the computation.
MultibandPassValues table_equalizer_multiband(TablePass& t) {
    Engine& e = t.engine;
    FftMultiband& mb = *e.fft_multiband;
    MeterHistories& m = *e.meters;
    MultibandPassValues v;
    // Shared visibility test for every multiband row that depends on Mb3Enab.
    auto on = [&] { return t.active(Mb3Enab); };

    // Page "Equalizer".
    t.page(10480, 1, Labels{"Equalizer"}).level(0);
    t.separator(0, 1, 3).level(0);
    t.section(10481, "Equalizer", 3).unchanged().level(0);
    t.add<BoolParam>(1003, &e.EqOn, "EqOn", "Equalizer", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.separator(0, 0, 0).level(0);
    t.add<CurveParam>(1004, &e.equalizer->curve, "EqPeq", "Equalizer", "PEQ", Labels{"PEQ|"}).when([&] { return t.active(EqOn); }).width(300).height(400).level(0);

    // Page "Multiband Compressor".
    t.page(10461, 1, Labels{"Multiband Compressor"}).level(0);
    t.section(10462, "Main", 1).unchanged().level(0);
    t.add<BoolParam>(828, &e.Mb3Enab, "Mb3Enab", "Multiband Compressor 3", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.section(10502, "Quick adjust", 1).unchanged().level(0);
    // Density beyond its limits follows two rules: at or below 0 it silences, and below the
    // make-up's least density the make-up stops growing.
    t.add<FloatDbParam>(1890, 0.5f, 10.0f, 1024.0f, &mb.mb_density, 2, 2.5f, 1.0f, 1.0f, "Mb3Dens", "Multiband Compressor 3", "Density", Labels{"Density|%+.2f dB (x%.2f)"}).beyond({fft_compressor_beyond::density_silent, fft_compressor_beyond::density_makeup}).when(on).level(0);
    t.add<FloatParam>(1891, 0.1f, 10.0f, 100.0f, &mb.mb_aggressiveness, 2, 2.0f, "Mb3Aggr", "Multiband Compressor 3", "Aggressiveness", Labels{"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::aggressiveness}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10495, "Main levels", 1).unchanged().level(1);
    t.add<FloatDbParam>(830, 1.0f, 100.0f, 1024.0f, &mb.mb_drive, 2, 2.5f, 1.0f, 1.0f, "Mb3Drive", "Multiband Compressor 3", "Drive", Labels{"Drive|%+.2f dB (x%.2f)"}).when(on).level(2);
    t.add<FloatDbParam>(831, 0.02f, 1.0f, 32.0f, &mb.mb_output, 0, 1.0f, 1.0f, 100.0f, "Mb3Amp", "Multiband Compressor 3", "Output level", Labels{"Output level|%+.2f dB (%.0f%%)"}).when(on).level(2);
    // Release times are shown divided by the aggressiveness (never by less
    // than 0.01); the band pages use the same factor.
    v.release_factor = 1.0f / std::max(FftBandCompressor::least_aggressiveness, t.float_value(Mb3Aggr));
    // Attack times are not scaled by aggressiveness, so their display multiplier stays 1.
    t.add<FloatParam>(1804, 0.1f, 10.0f, 100.0f, &mb.mb_attack_mult, 2, 2.0f, "Mb3AttM", "Multiband Compressor 3", "Attack multiplier", Labels{"Attack Times multiplier|x%.2f", "Attack Times|x%.2f", "Att Times|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([](FloatParam& f) { f.set_display_multiplier(1.0f); }).level(1);
    // The callback reads v.release_factor by reference, so the factor must be assigned before this
    // row is added.
    t.add<FloatParam>(1805, 0.1f, 10.0f, 100.0f, &mb.mb_release_mult, 2, 2.0f, "Mb3RelM", "Multiband Compressor 3", "Release multiplier", Labels{"Release Times multiplier|x%.2f", "Release Times|x%.2f", "Rel Times|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(v.release_factor); }).level(1);
    t.add<FloatParam>(1882, 0.1f, 10.0f, 100.0f, &mb.mb_hold_mult, 2, 2.0f, "Mb3ReHM", "Multiband Compressor 3", "Release Hold multiplier", Labels{"Release hold Times multiplier|x%.2f", "Rel Hold Times|x%.2f", "Hold Times|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(v.release_factor); }).level(1);
    t.separator(0, 1, 1).level(1);
    t.section(10497, "Bands", 1).unchanged().level(2);
    // Range 1 to 9. The overview below shows only the bands whose index is below this value.
    t.add<IntParam>(829, 1, 9, 32, &mb.mb_band_count, "Mb3Bands", "Multiband Compressor 3", "Number of bands", Labels{"Bands|%d"}).when(on).layout_option().level(2);
    t.section(10494, "Band coupling", 1).unchanged().level(2);
    t.add<FloatParam>(1879, 0.0f, 1.0f, 1.0f, &mb.band_coupling, 0, 1.0f, "Mb3Coup", "Multiband Compressor 3", "Band coupling", Labels{"Band coupling|%.0f%%", "Coupling|%.0f%%", "Couple|%.0f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when(on).level(2);
    // Both freedom rows need the compressor to be on and coupling to be above 0; at exactly 0 they
    // are hidden.
    auto coupled = [&] { return on() && t.float_value(Mb3Coup) > 0.0f; };
    // Values outside 0..1 are pinned to 0 below and 1 above, as the two limit rules state.
    t.add<FloatParam>(1880, 0.0f, 1.0f, 1.0f, &mb.low_freedom, 0, 1.0f, "Mb3LoLo", "Multiband Compressor 3", "Band coupling - First band freedom", Labels{"Low Freedom|%.0f%%", "Lo Free|%.0f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f), BeyondLimits::above(1.0f, 1.0f)}).when(coupled).level(2);
    t.add<FloatParam>(1881, 0.0f, 1.0f, 1.0f, &mb.high_freedom, 0, 1.0f, "Mb3LoHi", "Multiband Compressor 3", "Band coupling - Last band freedom", Labels{"High Freedom|%.0f%%", "Hi Free|%.0f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f), BeyondLimits::above(1.0f, 1.0f)}).when(coupled).level(2);
    t.section(10496, "Flat frequency response", 1).unchanged().level(2);
    t.add<FloatParam>(1866, 0.0f, 1.0f, 1.0f, &mb.flat_response, 0, 1.0f, "Mb3Flat", "Multiband Compressor 3", "Flat frequency response", Labels{"Flat frequency response|%.0f%%", "Flat freq response|%.0f%%", "Flat freq|%.0f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when(on).level(2);
    t.section(10498, "Median display", 1).unchanged().level(2);
    // This button, the hide switch and the overview use unchanged() instead of the Mb3Enab test.
    t.add<ConfirmButtonItem>(10499, Labels{"Reset median calculation|", "Reset calculation|", "Reset|"}).unchanged().width(55).level(2);
    t.add<BoolParam>(1893, &mb.hide_median, "Mb3HiMed", "Multiband Compressor 3", "Hide median", Labels{"Hide median display|%s", "Hide|%s"}).unchanged().width(45).level(2);
    t.separator(0, 1, 1).level(2);

    // The band count the band pages use: an unsaved, never enabled item that
    // only a host could set; 0 in this program.
    v.band_count = 0;
    // While creating, the count stays 0. Otherwise the row's current value is capped at 9, so a
    // stored 12 becomes 9; the cap does not raise negative values.
    if (!t.creating()) v.band_count = std::min(t.int_value(band_count_item), 9);
    // The first transfer copies the row's value into v.band_count; the second writes v.band_count
    // back into the row. The row is never shown, never saved and sits at level_never.
    t.add<IntParam>(band_count_item, 0, 0, 0, v.band_count, "", "Multiband Compressor 3", "", Labels{""}).transfer([&](IntParam& i) { v.band_count = i.value; }, [&](IntParam& i) { i.set_value(v.band_count); }).when([] { return false; }).not_saved().level(level_never);

    // Overview: per band its meter, its monitor switch and a separator.
    t.section(10500, "Overview", 1).unchanged().level(0);
    // Each band's meter takes its first ring at index i and its second at 9 + i. The meter history
    // therefore holds nine entries per side, and the indexes stay apart only while max_bands is at
    // most 9.
    for (int i = 0; i < FftMultiband::max_bands; ++i) {
        // i is captured by value, so each band keeps its own index. With Mb3Bands at 5, bands 0 to
        // 4 are shown and 5 to 8 hidden.
        auto band_on = [&, i] { return on() && i < t.int_value(Mb3Bands); };
        t.add<StereoMeterDisplay>(10464 + i, 24.0f, meter_ring(m.fft_multiband[i]), meter_ring(m.fft_multiband[9 + i]), uint8_t{0}, uint8_t{0}, 19, "").when(band_on).shown(true).width(65).level(0);
        // Monitor switches use ids 1535 + i and are not saved, so they start unsaved on every
        // load.
        t.add<BoolParam>(1535 + i, &mb.band_monitor[i], "MbMonito", "Multiband Compressor 3", "Monitor", Labels{"Monitor|%s", "Mon|%s"}).when(band_on).not_saved().shown(true).width(35).level(0);
        t.separator(0, 0, 0).shown(true).level(0);
    }
    return v;
}
