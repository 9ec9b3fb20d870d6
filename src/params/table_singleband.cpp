// Rows: the page "Singleband Compressor" (singleband compressor 2) with its
// page "Side chain", and the page "Classic Singleband" for the older
// compressor in its normal and RMS styles, which runs only while the newer
// one is off.
#include <algorithm>

#include "dynamics/fft_band_compressor.h"
#include "dynamics/singleband_compressor.h"
#include "dynamics/singleband_rms_compressor.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/curve_param.h"
#include "params/table_fft_compressor_rules.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::SiEnab;

// Ids of the items that the rules below look up. Each equals the id its own row registers (549,
// 1888, 1806, 564, 287), so changing a row's id means changing its constant here too.
constexpr int32_t Si2Enab = 549;
constexpr int32_t Si2Aggr = 1888;
constexpr int32_t Si2FAOn = 1806;
constexpr int32_t Si2PeqOn = 564;
// SiAgc is the classic compressor's RMS style switch. The rules that read it are only used by rows
// placed after that switch's row.
constexpr int32_t SiAgc = 287;
// Group names passed after each item's name: section_2 for every row of the newer compressor,
// singleband_section for every classic row.
constexpr const char* section_2 = "Singleband Compressor 2";
constexpr const char* singleband_section = "Singleband Compressor";

}  // namespace

// Runs once per pass with the same rows in the same order. Every pass but create fetches each item
// by its running position, so no row may depend on engine or item state, or every later row would
// fetch the wrong item.
void table_singleband(TablePass& t) {
    Engine& e = t.engine;
    // These stages are dereferenced in every pass, including create, so the engine must hold all
    // of them before the first pass. The bound rows receive addresses of their fields.
    FftBandCompressor& s2 = *e.singleband_compressor_2;
    SinglebandCompressor& sc = *e.singleband_compressor;
    SinglebandRmsCompressor& rms = *e.singleband_rms_compressor;
    MeterHistories& m = *e.meters;
    // Rules are called only in the update passes. Each active check needs the item to exist, be
    // enabled and be on, so a switch disabled by its own rule also turns off its dependants.
    // Because rows run in order, a rule sees flags already updated earlier in the same pass.
    auto on = [&] { return t.active(Si2Enab); };
    auto burst_on = [&] { return t.active(Si2FAOn); };
    auto classic_on = [&] { return t.active(SiEnab); };
    // RMS style needs only SiAgc active, but SiAgc's own row is enabled only while the classic
    // compressor is on. Turning the classic compressor off therefore also ends rms_style.
    auto normal_style = [&] { return t.active(SiEnab) && !t.active(SiAgc); };
    auto rms_style = [&] { return t.active(SiAgc); };

    // Page "Singleband Compressor".
    t.page(10442, 1, Labels{"Singleband Compressor"}).level(0);
    // Follows the switch's enabled flag, not its on state, so the section stays enabled while the
    // compressor is merely switched off.
    t.section(10444, "General", 1).when([&] { return t.enabled(Si2Enab); }).level(0);
    // unchanged keeps whatever enabled flag the item already has, so no rule ever disables the
    // master switch. Being bound to an engine field, it moves its value in the transfer passes
    // without a hook.
    t.add<BoolParam>(549, &e.Si2Enab, "Si2Enab", section_2, "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(550, &e.Si2Diff, "Si2Diff", section_2, "Difference", Labels{"Difference|%s"}).when(on).level(1);
    t.section(10503, "Quick adjust", 1).unchanged().level(0);
    // The two beyond rules are tried in the order given, so density_silent takes precedence over
    // density_makeup for a value past the limits.
    t.add<FloatDbParam>(1887, 0.5f, 10.0f, 1024.0f, &s2.density, 2, 2.5f, 1.0f, 1.0f, "Si2Dens", section_2, "Density", Labels{"Density|%+.2f dB (x%.2f)"}).beyond({fft_compressor_beyond::density_silent, fft_compressor_beyond::density_makeup}).when(on).level(0);
    // Its current value feeds the release display factor, which is computed in every pass right
    // after these rows.
    t.add<FloatParam>(1888, 0.1f, 10.0f, 100.0f, &s2.aggressiveness[0], 2, 2.0f, "Si2Aggr", section_2, "Aggressiveness", Labels{"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::aggressiveness}).when(on).level(0);
    t.add<StereoMeterDisplay>(10446, 24.0f, meter_ring(m.singleband_compressor_2[0]), meter_ring(m.singleband_compressor_2[1]), uint8_t{0}, uint8_t{0}, 19, "").when(on).level(0);
    // The release times are shown divided by the aggressiveness (never by
    // less than 0.01); their values stay as they are.
    const float release_factor = 1.0f / std::max(t.float_value(Si2Aggr), FftBandCompressor::least_aggressiveness);
    t.separator(0, 1, 1).level(0);
    t.section(10504, "Levels", 1).when(on).level(1);
    t.add<FloatDbParam>(551, 0.0f, 10.0f, 100.0f, &s2.band_drive, 2, 2.0f, 1.0f, 1.0f, "Si2Amp", section_2, "Singleband Drive", Labels{"Singleband Drive|%.2f dB (x%.2f)", "SB Drive|%.2f dB (x%.2f)"}).when(on).level(2);
    t.add<FloatDbParam>(823, 0.0f, 10.0f, 100.0f, &s2.band_output, 0, 1.0f, 1.0f, 100.0f, "Si2AmpO", section_2, "Output Level", Labels{"Output Level|%.2f dB (%.0f%%)"}).when(on).level(2);
    t.add<FloatDbParam>(552, 1.0f, 131072.0f, 524288.0f, &s2.threshold, -1, 5.0f, 32768.0f, 1.0f, "Si2Thre", section_2, "Threshold level", Labels{"Threshold level|%.2f dB (%.0f)"}).beyond({fft_compressor_beyond::threshold}).when(on).level(1);
    t.add<FloatParam>(557, 0.0f, 32.0f, 100.0f, &s2.knee_db, 1, 1.0f, "Si2Knee", section_2, "Knee", Labels{"Knee|%.1f dB"}, 1.0f).when(on).level(1);
    t.add<FloatDbParam>(556, 0.1f, 131072.0f, 524288.0f, &s2.band_gate, -1, 5.0f, 32768.0f, 1.0f, "Si2Gat", section_2, "Gate level", Labels{"Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)"}).beyond({fft_compressor_beyond::gate}).when(on).level(1);
    t.separator(0, 1, 1).level(1);
    t.section(10445, "Speeds", 1).when(on).level(1);
    t.add<FloatParam>(553, 1.0f, 1000.0f, 10000.0f, &s2.ratio, 1, 5.0f, "Si2Rat", section_2, "Ratio", Labels{"Ratio|%.2f : 1"}, 1.0f).beyond({fft_compressor_beyond::ratio}).when(on).level(1);
    // then runs in every pass, so the attack's display multiplier is reset to 1 each time. Unlike
    // the two release rows, it does not scale with aggressiveness.
    t.add<FloatParam>(555, 0.0f, 1000.0f, 10000.0f, &s2.attack_ms, 1, 3.0f, "Si2Dwn", section_2, "Attack (time to drop 86%% in ms)", Labels{"Attack (time to drop 86%%)|%.2f ms", "Attack|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([](FloatParam& f) { f.set_display_multiplier(1.0f); }).level(1);
    // The release is shown times release_factor, recomputed each pass from the aggressiveness
    // item. For example, aggressiveness 4 gives 0.25, so a stored 200 ms shows as 50 ms. An
    // aggressiveness below the least value is raised to it first.
    t.add<FloatParam>(554, 0.001f, 100000.0f, 1000000.0f, &s2.release_ms, 0, 8.0f, "Si2Ups", section_2, "Release (time to rise 10 dB in ms)", Labels{"Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(release_factor); }).level(1);
    // Uses the same factor as the release, so hold time and release time scale together when
    // aggressiveness changes.
    t.add<FloatParam>(824, 0.0f, 1000.0f, 10000.0f, &s2.release_hold_ms, 1, 3.0f, "Si2Brak", section_2, "Soft release start", Labels{"Release hold time|%.2f ms", "Release hold|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(release_factor); }).level(1);
    t.section(10443, "Detection", 1).when(on).level(3);
    t.add<FloatParam>(559, 0.0f, 1.0f, 1.0f, &s2.band_separation, 0, 1.0f, "Si2ChSe", section_2, "Channel separation", Labels{"Channel separation|%.0f%%", "Separation|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::separation}).when(on).level(3);
    // Its enabled rule asks only whether an item with the switch's id is registered, not whether
    // the switch is on. Unlike its neighbours, it therefore stays enabled while the compressor is
    // off.
    t.add<ChoiceParam>(822, detection_type_options, 0, 2, 20, &s2.detection_type, "Si2Dete", section_2, "Detection type", Labels{"Detection type|%s", "Detection|%s"}).when([&] { return t.registry.item_at_id(Si2Enab) != nullptr; }).level(3);
    // Separate rules for values beyond the low and the high limit, tried in that order.
    t.add<FloatParam>(821, 0.0f, 1.0f, 1.0f, &s2.feedback, 0, 1.0f, "Si2FB", section_2, "Feedback", Labels{"Feedback|%.0f%%", "Feedback|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::feedback_low, fft_compressor_beyond::feedback_high}).when(on).level(3);
    t.add<FloatParam>(1878, 0.0f, 4.0f, 100.0f, &s2.lookahead_ms, 1, 1.0f, "Si2Look", section_2, "Look-ahead time", Labels{"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, 1.0f).beyond({fft_compressor_beyond::lookahead}).when(on).level(3);
    t.separator(0, 1, 1).level(1);
    t.section(10489, "Non-standard attack", 1).when(on).level(2);
    // This switch is enabled only while the compressor is on. The four settings below follow
    // burst_on, which needs this switch both enabled and on, so they are disabled when either
    // switch is off.
    t.add<BoolParam>(1806, &s2.burst_protect, "Si2FAOn", section_2, "Fast Attack enabled", Labels{"Loud burst protection|%s"}).when(on).level(2);
    // The width of 50 is reapplied in every pass by the chained setter, here and in the next three
    // rows.
    t.add<FloatParam>(1807, 1.25f, 4.0f, 16.0f, &s2.burst_level_diff, 2, 2.0f, "Si2FARat", section_2, "Fast Attack Ratio", Labels{"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"}, 1.0f).beyond({fft_compressor_beyond::burst_level_difference}).when(burst_on).width(50).level(2);
    t.add<FloatDbParam>(1855, 1.0f, 16.0f, 64.0f, &s2.burst_min_drop, 2, 2.0f, 1.0f, 1.0f, "Si2FMin", section_2, "Loud burst minimum drop band 10", Labels{"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"}).when(burst_on).width(50).level(2);
    t.add<FloatParam>(1852, 0.0f, 1000.0f, 10000.0f, &s2.burst_attack_ms, 2, 3.0f, "Si2FAttF", section_2, "Fast Attack", Labels{"Fast Attack|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(burst_on).width(50).level(2);
    t.add<FloatParam>(1853, 1.0f, 500.0f, 2000.0f, &s2.burst_release_speedup, 1, 8.0f, "Si2FRelF", section_2, "Fast Release speedup", Labels{"Release speedup|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::burst_release_speedup}).when(burst_on).width(50).level(2);
    t.section(10448, "Non-standard release", 1).when(on).level(4);
    t.add<FloatParam>(562, 0.0f, 1.0f, 1.0f, &s2.dynamic_release, 2, 1.0f, "Si2DyRi", section_2, "Dynamic release speed", Labels{"Dynamic release|%.2f", "Dynamic release|%.2f"}, 1.0f).beyond({fft_compressor_beyond::dynamic_release_low, fft_compressor_beyond::dynamic_release_high}).when(on).level(4);
    t.add<FloatParam>(563, 0.0f, 1.0f, 1.0f, &s2.release_target_pull, 2, 1.0f, "Si2DyRi", section_2, "Dynamic release to 0 dB", Labels{"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, 1.0f).beyond({fft_compressor_beyond::release_target_pull}).when(on).level(4);
    t.add<FloatDbParam>(558, 0.1f, 2097152.0f, 33554432.0f, &s2.limit_level, -3, 5.0f, 32768.0f, 1.0f, "Si2Lim", section_2, "Limit level", Labels{"Limit level|%+.2f dB (%.0f)", "Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"}).beyond({fft_compressor_beyond::limit}).when(on).level(4);

    // Page "Side chain".
    t.page(10450, 2, Labels{"Side chain"}).level(2);
    // Three columns, matching the Side chain section that follows.
    t.separator(0, 1, 3).level(0);
    t.section(10449, "Side chain", 3).when(on).level(0);
    t.add<BoolParam>(560, &s2.bass_flag, "Si2B1770", section_2, "ITU-BS.1770 Bass", Labels{"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"}).when(on).level(0);
    t.add<BoolParam>(561, &s2.head_flag, "Si2B1770", section_2, "ITU-BS.1770 Head", Labels{"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"}).when(on).level(0);
    t.add<BoolParam>(564, &s2.peq_flag, "Si2PeqOn", section_2, "Peq On", Labels{"PEQ Sidechain|%s", "PEQ|%s"}).when(on).level(0);
    // Enabled by the PEQ switch being active. Since that switch follows the compressor's on state,
    // the curve is disabled whenever either is off. Width and height are reapplied in every pass.
    t.add<CurveParam>(565, &s2.peq_curve, "Si2PEQ", section_2, "PEQ", Labels{"PEQ|"}).when([&] { return t.active(Si2PeqOn); }).width(300).height(400).level(0);

    // Page "Classic Singleband".
    t.page(10233, 2, Labels{"Classic Singleband"}).level(0);
    t.section(10111, "General (DEPRECATED)", 1).when([&] { return t.enabled(SiEnab); }).level(0);
    // Enabled only while the newer compressor is not active. Because classic_on needs this switch
    // enabled, switching the newer compressor on disables every classic settings row, even if the
    // classic switch is still set.
    t.add<BoolParam>(281, &e.SiEnab, "SiEnab", singleband_section, "Enabled", Labels{"Enabled (DEPRECATED!)|%s"}).when([&] { return !t.active(Si2Enab); }).level(0);
    t.add<BoolParam>(282, &e.SiDiff, "SiDiff", singleband_section, "Difference", Labels{"Difference|%s"}).when(classic_on).level(1);
    t.section(10112, "Style", 1).when(classic_on).level(0);
    t.add<BoolParam>(287, &e.SiAgc, "SiAgc", singleband_section, "AGC RMS style Enabled", Labels{"RMS style|%s"}).when(classic_on).level(0);
    t.section(10280, "Amplification", 1).when(classic_on).level(0);
    t.add<StereoMeterDisplay>(10279, 12.0f, meter_ring(m.singleband_compressor[0]), meter_ring(m.singleband_compressor[1]), uint8_t{0}, uint8_t{0}, 11, "").when(classic_on).level(0);
    t.separator(0, 1, 1).level(0);
    // Normal style rows are enabled only while the classic compressor is on and RMS style is not.
    t.section(10113, "Normal style settings", 1).when(normal_style).level(0);
    t.add<FloatParam>(283, 0.0f, 10.0f, 20.0f, &sc.max_volume, 2, 1.0f, "SiMaxVol", singleband_section, "Maximum volume", Labels{"Maximum volume|%.2f"}, 1.0f).when(normal_style).level(0);
    // Attack and decay use the same trailing constants and slider numbers as the RMS style speeds
    // below, so both styles show speeds on one scale.
    t.add<FloatParam>(284, 0.0f, 1.0f, 1.0f, &sc.si_up_speed, -1, 20.0f, "SiUpSp", singleband_section, "Attack speed", Labels{"upspeed|%7.5f dB/sec/6 dB"}, 381735.0f).when(normal_style).level(0);
    t.add<FloatParam>(285, 0.0f, 1.0f, 1.0f, &sc.si_down_speed, 1, 10.0f, "SiDownSp", singleband_section, "Decay speed", Labels{"downspeed|%7.5f dB/sec/6 dB"}, 37279.5625f).when(normal_style).level(0);
    t.add<FloatParam>(286, 0.0f, 1.0f, 1.0f, &sc.compress_limit, 2, 1.0f, "SiCoLi", singleband_section, "Above Top Limiter", Labels{"Compress/Limit|%4.2f", "C/L|%4.2f"}, 1.0f).when(normal_style).level(0);
    t.separator(0, 1, 1).level(0);
    // Follows the classic switch's enabled flag rather than rms_style. The section can therefore
    // be enabled while its rows, which need RMS style active, are not.
    t.section(10114, "AGC style settings", 1).when([&] { return t.enabled(SiEnab); }).level(0);
    // The RMS settings are bound to the RMS compressor stage, while the normal style settings
    // above are bound to the classic singleband stage.
    t.add<FloatDbParam>(288, 0.0f, 100000.0f, 200000.0f, &rms.rms_target, 0, 2.0f, 87100.0f, 1.0f, "SiAgMaxV", singleband_section, "AGC RMS style Target RMS level", Labels{"RMS style target level|%.2f dB (%.0f)"}).when(rms_style).level(0);
    t.add<FloatParam>(447, 0.0f, 1.0f, 1.0f, &rms.rms_up_speed, -1, 20.0f, "SiAgUpSp", singleband_section, "AGC RMS style Attack speed", Labels{"RMS style upspeed|%7.5f dB/sec/6 dB"}, 381735.0f).when(rms_style).level(0);
    t.add<FloatParam>(448, 0.0f, 1.0f, 1.0f, &rms.rms_down_speed, 1, 10.0f, "SiAgDnSp", singleband_section, "AGC RMS style Decay speed", Labels{"RMS style downspeed|%7.5f dB/sec/6 dB"}, 37279.5625f).when(rms_style).level(0);
    t.add<FloatParam>(289, 0.0f, 5.0f, 10.0f, &rms.rms_peak_factor, 0, 1.0f, "SiRmPA1", singleband_section, "AGC RMS style Remove remaining peaks above", Labels{"RMS style remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, 100.0f).when(rms_style).level(0);
}
