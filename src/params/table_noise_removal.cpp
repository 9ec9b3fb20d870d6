// Rows: the page "Noise removal": the noise gate with its total level and
// seven band levels (whose gate thresholds every pass recomputes), and the
// FM hiss reducer.
#include <algorithm>

#include "dynamics/noise_gate.h"
#include "engine/engine.h"
#include "filters/fm_hiss_reducer.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::NoisEnab;
using table_switch::FmHiEnab;


}  // namespace

// Builds the noise removal page. As a side effect of every call, it also rewrites each gate band's
// threshold from the engine's current levels.
void table_noise_removal(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    NoiseGate& gate = *e.noise_gate;
    FmHissReducer& hiss = *e.fm_hiss_reducer;

    t.page(10206, 1, Labels{"Noise removal"}).level(0);
    // The header and the enable switch ignore the gate's state; every other gate row follows
    // active(NoisEnab).
    t.section(10082, "Noise gate", 1).unchanged().level(0);
    t.add<BoolParam>(11, &e.NoisEnab, "NoisEnab", "Noise Gate", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(12, &e.NoisDiff, "NoisDiff", "Noise Gate", "Difference", Labels{"Difference|%s"}).when([&] { return t.active(NoisEnab); }).level(1);
    t.section(10083, "Total noise level", 1).when([&] { return t.active(NoisEnab); }).level(0);
    t.add<FloatDbParam>(13, 0.0f, 10.0f, 100.0f, &e.NoisLevl, 2, 4.0f, 100.0f, 1.0f, "NoisLevl", "Noise Gate", "Noise level", Labels{"Total noise level|%+.2f dB (%.2f%%)"}).when([&] { return t.active(NoisEnab); }).level(0);
    t.separator(0, 1, 1).level(1);
    t.section(10084, "Noise gate level per band", 1).when([&] { return t.active(NoisEnab); }).level(1);
    // Band numbers 1 .. NoiseGate::bands index the engine's band levels and the gate's thresholds
    // directly, so index 0 of those arrays is not written here. The meters use 0-based pairs, with
    // band 1 reading entries 0 and 1.
    for (int i = 1; i <= NoiseGate::bands; ++i) {
        // Example for the threshold computed right after this row: a total level of 10 and a band
        // level of 1 give 327.68 × 10 × 1 × 0.125 = 409.6, while any zero level gives the floor of
        // 0.1.
        t.add<FloatDbParam>(217 + i, 0.0f, 10.0f, 100.0f, &e.noise_gate_band_level[i], 2, 4.0f, 100.0f, 1.0f, r.format_text("NoisLvl%d", i), "Noise Gate", r.format_text("Relative noise gate level - Band %d", i), Labels{r.format_text("Band %d noise level|%%+.2f dB (%%.2f%%%%)", i)}).when([&] { return t.active(NoisEnab); }).width(50).level(1);
        // The band's gate threshold in 16-bit sample units, from the engine's
        // values (the total level is a percentage of full scale); never below 0.1.
        gate.noise_threshold[i] = std::max(0.1f, 327.68f * e.NoisLevl * e.noise_gate_band_level[i] * 0.125f);
        // Each band's stereo meter, 10332 + i, sits beside its level, and both are 50 wide.
        t.add<StereoMeterDisplay>(10332 + i, 18.0f, meter_ring(e.meters->noise_gate[2 * (i - 1)]), meter_ring(e.meters->noise_gate[2 * (i - 1) + 1]), uint8_t{0}, uint8_t{0}, 6, "").when([&] { return t.active(NoisEnab); }).width(50).level(1);
    }
    t.separator(0, 1, 1).level(0);
    // Unlike the gate, the FM hiss section appears only from level 3 up, and its header follows
    // active(FmHiEnab).
    t.section(10085, "FM Hiss", 1).when([&] { return t.active(FmHiEnab); }).level(3);
    t.add<BoolParam>(313, &e.FmHiEnab, "FmHiEnab", "FM Hiss", "Enabled", Labels{"Enabled|%s"}).unchanged().level(3);
    t.add<BoolParam>(314, &e.FmHiDiff, "FmHiDiff", "FM Hiss", "Difference", Labels{"Difference|%s"}).when([&] { return t.active(FmHiEnab); }).level(3);
    // The hiss display is bound to the reducer's display_updated field rather than to a parameter
    // value.
    t.add<FmHissDisplay>(10322, &hiss.display_updated).when([&] { return t.active(FmHiEnab); }).level(3);
    t.section(10086, "Settings", 1).when([&] { return t.active(FmHiEnab); }).level(3);
    // A position below 0 takes the first place of its histogram, a history
    // below 0 none.
    t.add<FloatParam>(315, 0.0f, 100.0f, 1000.0f, &hiss.median_position, 0, 1.0f, "FmHiMed", "FM Hiss", "FM median pos", Labels{"FM median pos: Ordered histogram position that determines noise level|%.0f%%", "Median pos|%.0f%%"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return t.active(FmHiEnab); }).level(3);
    t.add<FloatParam>(316, 0.0f, 5.0f, 10.0f, &hiss.median_multiplier, 2, 1.0f, "FmHiMMul", "FM Hiss", "FM measure max multiplier", Labels{"Multiply median at most with|%.2fx", "Median multiplier|%.2fx"}, 1.0f).when([&] { return t.active(FmHiEnab); }).level(3);
    t.add<FloatParam>(317, 0.0f, 300.0f, 1000.0f, &hiss.reduction_strength, 0, 1.0f, "FmHiRed", "FM Hiss", "FM reduce", Labels{"Reduction strength of estimated FM hiss level|%.0f%%", "Reduction strength|%.0f%%"}, 1.0f).when([&] { return t.active(FmHiEnab); }).level(3);
    // The history size and the history position carry the same below-zero rule as the median
    // position.
    t.add<FloatParam>(318, 0.0f, 10.0f, 60.0f, &hiss.history_seconds, 1, 1.0f, "FmHiHist", "FM Hiss", "FM delay", Labels{"History size (Response speed)|%.1f sec", "History|%.1f sec"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return t.active(FmHiEnab); }).level(3);
    t.add<FloatParam>(319, 0.0f, 100.0f, 100.0f, &hiss.history_position, 0, 1.0f, "FmHiHiMe", "FM Hiss", "FM delay median", Labels{"Rough/smooth: Median position in ordered history histogram|%.0f%%", "History median|%.0f%%"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return t.active(FmHiEnab); }).level(3);
}
