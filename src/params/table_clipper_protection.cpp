// Rows: the Advanced Clipper's pages "CPU", "Distortion protection", "Sound"
// and "Pellarmask FM". The clipper keeps some whole-number settings as
// floats; their integer items truncate toward zero when they take them.
#include "clipper/clip.h"
#include "clipper/clip_coordinator.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::LdEnab;
using table_switch::FmEnab;
using table_switch::FmEncSte;
using table_switch::FmEncRds;
using table_switch::COMPOS;

// Ids of items that the predicates below read back. 397, 420 and 434 are the ids those items are
// added with, and 2161 is the alias added right after the strictness item.
constexpr int32_t LdQual = 397;
constexpr int32_t LdQualCo = 2161;
constexpr int32_t LdBsEnab = 420;
constexpr int32_t LdPellar = 434;

}  // namespace

// Adds the rows in screen order. Each chained call sets the row's page level and, through when(),
// the condition under which the row is enabled. Most conditions start from the clipper switch, so
// the four pages follow LdEnab.
void table_clipper_protection(TablePass& t) {
    Engine& e = t.engine;
    Clip& clip = *e.clipper;
    MeterHistories& m = *e.meters;
    // This is a lambda rather than a bool, so the clipper switch is read each time a predicate
    // runs, not once here.
    auto clipper_on = [&] { return t.active(LdEnab); };
    // Page "CPU".
    t.page(10239, 3, Labels{"CPU"}).level(1);
    t.section(10065, "CPU", 1).when(clipper_on).level(0);
    // The clipper keeps strictness as a float while this item is an integer. One transfer lambda
    // writes the item's value into clip.strictness, and the other reloads the item through
    // saturating_int. A stored 7.9 therefore shows as 7 and becomes 7.0 once the item writes back.
    // The row is enabled only while its alias 2161 is not enabled.
    t.add<IntParam>(397, 0, 20, 50, saturating_int(clip.strictness), "LdQual", "Common", "Extra loudness - Clipping strictness", Labels{"Strictness (CPU)|%d", "Strictness|%d"}).transfer([&](IntParam& i) { clip.strictness = static_cast<float>(i.value); }, [&](IntParam& i) { i.set_value(saturating_int(clip.strictness)); }).when([&] { return clipper_on() && !t.enabled(LdQualCo); }).level(0);
    // This is the alias under id 2161, the id LdQualCo names. While it is enabled, the strictness
    // row above is not.
    t.alias(2161).level(0);
    t.add<BoolParam>(389, &clip.shortcuts, "LdOverLq", "Common", "Extra loudness - Take some shortcuts (CPU)", Labels{"Take some shortcuts (CPU, reduces quality)|%s", "Shortcuts|%s"}).when(clipper_on).level(0);
    // Unlike the shortcut switch above, this one also needs COMPOS to be inactive.
    t.add<BoolParam>(404, &clip.oversampling_shortcuts, "LdOverLq", "Common", "Extra loudness - Take oversampling shortcuts", Labels{"Take oversampling shortcuts|%s"}).when([&] { return clipper_on() && !t.active(COMPOS); }).level(0);
    // Needs COMPOS inactive and the integer strictness below 6. At strictness 5 the row is enabled
    // and at 6 it is not. A stored 5.9 is held by the item as 5, so it still enables the row.
    t.add<FloatParam>(280, 0.0f, 1.0f, 1.0f, &clip.softness, 0, 1.0f, "LdRefl", "Common", "Extra loudness - Reflection strength", Labels{"Stronger clipping|%.0f%%"}, 100.0f).when([&] { return clipper_on() && !t.active(COMPOS) && t.int_value(LdQual) < 6; }).level(0);

    // Page "Distortion protection".
    t.page(10241, 3, Labels{"Distortion protection"}).level(2);
    t.separator(0, 1, 2).level(0);
    t.section(10067, "Protect", 2).when(clipper_on).level(0);
    // This is the switch that the rest of this page reads through protection.
    t.add<BoolParam>(420, &clip.bass_protection, "LdBsEnab", "Common", "Extra loudness - Advanced Bass Protection", Labels{"Advanced Bass Distortion Protection|%s"}).when(clipper_on).level(0);
    // The rest of the page follows the protection switch (enabled and on).
    const bool protection = t.active(LdBsEnab);
    auto protection_on = [&] { return protection; };
    t.add<IntParam>(409, 0, 10, 20, &clip.bass_clip_strictness, "LdBsClSt", "Common", "Extra loudness - Bass protection - Bass clipping strictness", Labels{"Bass clipping strictness|%d"}).when(protection_on).level(0);
    // Uses the same float-behind-integer pattern as the strictness. A stored edge of 120.6 Hz
    // shows as 120 Hz and is kept as 120.0 once the item writes it back.
    t.add<IntParam>(395, 0, 400, 1000, saturating_int(clip.deep_bass_boost_edge), "LdBsClF1", "Common", "Extra loudness - New Bass Protection - Strict clipping frequency 1", Labels{"Very low bass - Clipping from 0 Hz upto|%d Hz", "Bass clip from 0 upto|%d Hz"}).transfer([&](IntParam& i) { clip.deep_bass_boost_edge = static_cast<float>(i.value); }, [&](IntParam& i) { i.set_value(saturating_int(clip.deep_bass_boost_edge)); }).when(protection_on).level(0);
    // The end edge is converted the same way as the start edge above.
    t.add<IntParam>(396, 0, 400, 1000, saturating_int(clip.deep_bass_end_edge), "LdBsClF2", "Common", "Extra loudness - New Bass Protection - Strict clipping frequency 2", Labels{"Very low bass - Drop to no clipping at|%d Hz", "No clipping above|%d Hz"}).transfer([&](IntParam& i) { clip.deep_bass_end_edge = static_cast<float>(i.value); }, [&](IntParam& i) { i.set_value(saturating_int(clip.deep_bass_end_edge)); }).when(protection_on).level(0);
    t.add<FloatDbParam>(311, 0.0f, 1.0f, 2.0f, &clip.deep_bass_highest, 0, 1.0f, 1.0f, 100.0f, "LdBsClSt", "Common", "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above", Labels{"Always clip deep bass below|%+.2f dB (%.0f%%)"}).when(protection_on).width(75).level(0);
    // A stereo meter fed from the two rings m.clipper_second[0] and m.clipper_second[1], enabled
    // with the protection rows.
    t.add<StereoMeterDisplay>(10276, 0.0f, meter_ring(m.clipper_second[0]), meter_ring(m.clipper_second[1]), uint8_t{0}, uint8_t{0}, 14, "", 4).when(protection_on).width(50).level(0);
    t.add<FloatDbParam>(294, 0.0f, 1.0f, 1.0f, &clip.deep_bass_lowest, 0, 1.0f, 1.0f, 100.0f, "LdBsClDy", "Common", "Extra loudness - New Bass Protection - Clip very deep bass at", Labels{"Dynamically reduce deep bass to|%+.2f dB (%.0f%%)"}).when(protection_on).width(75).level(0);
    t.add<FloatParam>(545, 0.0f, 0.2f, 1.0f, &clip.bass_delay_time, 3, 1.0f, "LdBsDely", "Common", "Extra loudness - New Bass Protection - Delay clipping", Labels{"Delay clipping|%.3f sec", "Delay|%.3f s"}, 1.0f).when(protection_on).width(50).level(0);
    t.add<FloatDbParam>(546, 0.0f, 2.0f, 10.0f, &clip.bass_delay_level, 0, 1.0f, 1.0f, 100.0f, "LdBsDeMx", "Common", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level", Labels{"Clipping level during delay|%+.2f dB (%.0f%%)", "Delay clip level|%+.2f dB (%.0f%%)"}).when(protection_on).width(50).level(0);
    t.add<FloatParam>(826, 0.0f, 1.0f, 1.0f, &clip.bass_relative_sensitivity, 0, 1.0f, "LdBsDeSt", "Common", "Extra loudness - New Bass Protection - Delay clipping - Relative sensitivity", Labels{"Relative sensitivity|%.0f%%", "Rel. Sensitivity|%.0f%%", "Rel. Sens.|%.0f%%"}, 100.0f).when(protection_on).width(50).level(0);
    // Its lower limit is 1, where the other delay settings start at 0.
    t.add<FloatParam>(547, 1.0f, 25.0f, 100.0f, &clip.bass_release_speed, 1, 1.0f, "LdBsDeRs", "Common", "Extra loudness - New Bass Protection - Delay clipping - Response speed", Labels{"Response speed|%.1f Hz", "Response spd|%.1f Hz"}, 1.0f).when(protection_on).width(50).level(0);
    // The measured loudness is scaled by a sensitivity of at least 1e-4; its
    // comparison with the highs' takes the value as it is.
    t.add<FloatParam>(394, 0.0f, 5.0f, 20.0f, &clip.mids_sensitivity, 2, 1.0f, "LdSensMi", "Common", "Extra loudness - Non constant sound vibrations - Sensitivity (new)", Labels{"Reduce bass for mids|%.2fx"}, 1.0f).beyond({BeyondLimits::below(1e-4f, 1e-4f).only_in("the loudness it measures")}).when(protection_on).level(0);
    t.add<FloatParam>(449, 0.0f, 5.0f, 20.0f, &clip.highs_sensitivity, 2, 1.0f, "LdSensHi", "Common", "Extra loudness - Non constant sound vibrations - Relative highs sensitivity (new)", Labels{"Reduce bass for highs|%.2fx"}, 1.0f).when(protection_on).level(0);
    // Another whole-number setting kept as a float: a stored 3.7 shows as 3.
    t.add<IntParam>(398, 0, 10, 20, saturating_int(clip.tone_width_limit), "LdSmooW", "Common", "Bass protection - Smoothe mid frequencies", Labels{"Constant tone distortion protection: Smoothe mid frequencies|%d", "Smoothe mid frequencies|%d"}).transfer([&](IntParam& i) { clip.tone_width_limit = static_cast<float>(i.value); }, [&](IntParam& i) { i.set_value(saturating_int(clip.tone_width_limit)); }).when(protection_on).level(0);
    t.add<FloatParam>(399, 0.0f, 5.0f, 10.0f, &clip.tone_peak_steepness, 2, 1.0f, "LdSmooSt", "Common", "Bass protection - Smoothe peak detection steepness", Labels{"Constant tone distortion protection: Peak detection steepness|%.2f%%", "Peak detection steepness|%.2f%%"}, 1.0f).when(protection_on).level(0);
    t.add<FloatParam>(400, 0.0f, 0.25f, 5.0f, &clip.allowed_highs_distortion, 2, 1.0f, "LdHiDiAl", "Common", "Bass protection - Allowed highs distortion", Labels{"Allowed highs distortion|%.2f%%"}, 100.0f).when(protection_on).level(0);
    t.add<IntParam>(410, 0, 10, 10, &clip.highs_clip_strictness, "LdBsClSt", "Common", "Extra loudness - Highs vs bass protection - strictness", Labels{"Allowed highs distortion clipping strictness|%d"}).when(protection_on).level(0);
    t.add<FloatDbParam>(443, 0.0f, 1.0f, 1.0f, &clip.highs_priority, 1, 1.0f, 0.0f, 100.0f, "LdHiPrio", "Common", "Extra loudness - Highs priority", Labels{"Highs priority|%.2f dB (%.1f%%)"}).when(protection_on).level(0);
    t.add<BoolParam>(440, &clip.reduce_asymmetric_bass, "LdAsymBs", "Common", "Extra loudness - Reduce asymmetric bass", Labels{"Reduce asymmetric bass|%s"}).when(protection_on).level(0);

    // Page "Sound".
    t.page(10242, 3, Labels{"Sound"}).level(3);
    // Every row on this page, in both sections, depends on the clipper switch alone, not on bass
    // protection.
    t.section(10068, "Open sound", 1).when(clipper_on).level(0);
    t.add<FloatParam>(465, 0.0f, 5.0f, 10.0f, &clip.frame_fill, 2, 1.0f, "LdAirSho", "Common", "Extra loudness - Airy highs multiplier - short", Labels{"Airy Highs short|%.2f"}, 1.0f).when(clipper_on).level(0);
    t.add<FloatParam>(466, 0.0f, 5.0f, 10.0f, &clip.block_fill, 2, 1.0f, "LdAirLon", "Common", "Extra loudness - Airy highs multiplier - long", Labels{"Airy Highs long|%.2f"}, 1.0f).when(clipper_on).level(0);
    t.add<FloatParam>(467, 0.0f, 5.0f, 10.0f, &clip.fill_peak_cut, 2, 1.0f, "LdAirSen", "Common", "Extra loudness - Airy highs detection - tone sensitivity", Labels{"Airy Highs tone sensitivity|%.2f"}, 1.0f).when(clipper_on).level(0);
    t.add<FloatParam>(445, 0.0f, 0.5f, 1.0f, &clip.time_spread_short, 0, 1.0f, "LdTimeSh", "Common", "Extra loudness - Time spread - Short", Labels{"Time spread Short|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    t.add<FloatParam>(446, 0.0f, 0.5f, 1.0f, &clip.time_spread_medium, 0, 1.0f, "LdTimeMi", "Common", "Extra loudness - Time spread - Medium", Labels{"Time spread Medium|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10066, "Artistic effects", 1).when(clipper_on).level(0);
    t.add<FloatParam>(312, 0.0f, 5.0f, 10.0f, &clip.dirty_bass, 0, 1.0f, "LdDisBs", "Common", "Extra loudness - Dirty Bass", Labels{"Dirty Bass|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    t.add<FloatParam>(292, 0.0f, 2.5f, 5.0f, &clip.dirty_mids, 0, 1.0f, "LdDisMi", "Common", "Extra loudness - Allow more distortion", Labels{"Dirty Mids|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    t.add<FloatParam>(411, 0.0f, 1.0f, 5.0f, &clip.dirty_highs, 0, 1.0f, "LdDisHi", "Common", "Extra loudness - Allow more distortion - highs", Labels{"Dirty Highs|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    // The tone protection switch is not tied to the three dirt amounts above; it stays enabled
    // even when all of them are zero.
    t.add<BoolParam>(548, &clip.protect_tones, "LdDisPr", "Common", "Extra loudness - Allow more distortion - tone protection", Labels{"Protect tones|%s"}).when(clipper_on).level(0);

    // Page "Pellarmask FM".
    t.page(10243, 3, Labels{"Pellarmask FM", "Pellarmask", "Pellar FM"}).level(0);
    t.section(10069, "Pellarmask (same as under FM Transmitter)", 1).when(clipper_on).level(0);
    // Needs both the clipper and FmEnab to be active.
    t.add<BoolParam>(434, &e.LdPellar, "LdPellar", "Common", "Extra loudness - Pellarmask enabled", Labels{"ITU-R SM.1268 (Pellarmask, Netherlands only)|%s", "ITU-R SM.1268 (Pellarmask)|%s", "Pellarmask|%s"}).when([&] { return clipper_on() && t.active(FmEnab); }).level(0);
    // This row has no clipper test of its own. It follows the clipper through LdPellar, which is
    // active only while its row is enabled and on. It is also disabled while FmEncSte or FmEncRds
    // is active.
    t.add<FloatParam>(435, 0.0f, 1.0f, 1.0f, &e.LdPlarLv, 1, 1.0f, "LdPlarLv", "Common", "Extra loudness - Pellarmask output level (if no MPX output)", Labels{"Pellarmask output level (if no MPX output)|%.1f%%"}, 100.0f).when([&] { return t.active(LdPellar) && !t.active(FmEncSte) && !t.active(FmEncRds); }).level(0);
    // Writes into the coordinator that clip points to rather than into clip itself. It needs both
    // LdPellar and COMPOS active, and it sits at level 2 while the rest of the page is at level 0.
    t.add<FloatDbParam>(2164, 1.0f, 2.0f, 10.0f, &clip.coordinator->overshoot_allowance, 2, 1.0f, 1.0f, 1.0f, "PlarLoos", "Common", "Extra loudness - Pellarmask - Allow some overshoots", Labels{"Allow small overshoots (improves audio)|%.2f dB", "Allow small overshoots|%.2f dB"}).when([&] { return t.active(LdPellar) && t.active(COMPOS); }).level(2);
}
