// Rows: the AGC's pages "Bass AGC" and "Compressor" (the compressor after
// the AGC) with the compressor's page "Side chain".
#include <algorithm>

#include "dynamics/agc_bass_band.h"
#include "dynamics/fft_band_compressor.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/curve_param.h"
#include "params/table_fft_compressor_rules.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::AgEnable;

// Ids of items added below, read through conditions: the bass AGC switch 340, the compressor
// switch 1260, its aggressiveness 1885, the burst protection switch 1808 and the side-chain PEQ
// switch 1274.
constexpr int32_t AbEnab = 340;
constexpr int32_t PACEnab = 1260;
constexpr int32_t Si1Aggr = 1885;
constexpr int32_t PACFAOn = 1808;
constexpr int32_t PACPeqOn = 1274;

}  // namespace

void table_bass_agc_compressor(TablePass& t) {
    Engine& e = t.engine;
    // The bass band, the compressor and the meter histories are dereferenced without a check, so
    // the engine must hold all three when the table is built.
    AgcBassBand& ab = *e.agc_bass_band;
    FftBandCompressor& pc = *e.post_agc_compressor;
    MeterHistories& m = *e.meters;
    // Each lambda reads its switch when it is called, not when it is made.
    auto bass_on = [&] { return t.active(AbEnab); };
    auto on = [&] { return t.active(PACEnab); };
    auto burst_on = [&] { return t.active(PACFAOn); };

    // Page "Bass AGC": its switch depends on the AGC's, so the whole page
    // follows the AGC.
    t.page(10217, 2, Labels{"Bass AGC"}).level(0);
    t.section(10141, "General", 1).when([&] { return t.active(AgEnable); }).level(0);
    t.add<BoolParam>(340, &e.AbEnab, "AbEnab", "Pre Compressor Bass", "Enabled", Labels{"Enabled|%s"}).when([&] { return t.active(AgEnable); }).level(0);
    t.section(10142, "Target level", 1).when(bass_on).level(0);
    t.add<FloatDbParam>(341, 0.0f, 2.0f, 10.0f, &ab.bass_target, 2, 1.0f, 1.0f, 1.0f, "AbRelMax", "Pre Compressor Bass", "Maximum relative volume", Labels{"Target output level|%+4.2f dB (%.2fx)", "Target|%+4.2f dB"}).when(bass_on).level(0);
    t.add<StereoMeterDisplay>(10278, 36.0f, meter_ring(m.agc_bass_band[0]), meter_ring(m.agc_bass_band[1]), uint8_t{0}, uint8_t{0}, 9, "").when(bass_on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10143, "Compression", 1).when(bass_on).level(0);
    // Uses the same numeric arguments as the AGC's band attack and decay speeds (381735 and
    // 37279.5625), so these speeds are set up like those.
    t.add<FloatParam>(342, 0.0f, 1.0f, 1.0f, &ab.bass_up_speed, -1, 20.0f, "AbUp", "Pre Compressor Bass", "Attack speed", Labels{"Upspeed|%7.5f"}, 381735.0f).when(bass_on).level(0);
    t.add<FloatParam>(343, 0.0f, 1.0f, 1.0f, &ab.bass_down_speed, 1, 10.0f, "AbDn", "Pre Compressor Bass", "Decay speed", Labels{"Downspeed|%7.5f"}, 37279.5625f).when(bass_on).level(0);
    t.add<FloatParam>(344, 0.0f, 5.0f, 10.0f, &ab.bass_peak_factor, 0, 1.0f, "AbRmPA", "Pre Compressor Bass", "Remove remaining peaks above (relative to maximum volume)", Labels{"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, 100.0f).when(bass_on).level(0);

    // Page "Compressor".
    t.page(10452, 2, Labels{"Compressor"}).level(0);
    // The section follows whether the compressor is enabled. Its switch is marked unchanged, and
    // the Difference switch waits on on().
    t.section(10454, "General", 1).when([&] { return t.enabled(PACEnab); }).level(0);
    t.add<BoolParam>(1260, &e.PACEnab, "PACEnab", "Post Agc Compressor", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(1261, &e.PACDiff, "PACDiff", "Post Agc Compressor", "Difference", Labels{"Difference|%s"}).when(on).level(1);
    // The section itself is marked unchanged, but its aggressiveness item and its meter still wait
    // on the compressor switch.
    t.section(10506, "Quick adjust", 1).unchanged().level(0);
    // Only the first aggressiveness entry is bound here. Id 1885 is the value that the release
    // factor divides by.
    t.add<FloatParam>(1885, 0.1f, 10.0f, 100.0f, &pc.aggressiveness[0], 2, 2.0f, "Si1Aggr", "Post Agc Compressor", "Aggressiveness", Labels{"Aggressiveness (hot)|x%.2f", "Aggressive|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::aggressiveness}).when(on).level(0);
    t.add<StereoMeterDisplay>(10456, 24.0f, meter_ring(m.post_agc_compressor[0]), meter_ring(m.post_agc_compressor[1]), uint8_t{0}, uint8_t{0}, 19, "").when(on).level(0);
    // The release times are shown divided by the aggressiveness (never by
    // less than 0.01); their values stay as they are.
    const float release_factor = 1.0f / std::max(t.float_value(Si1Aggr), 0.01f);
    t.separator(0, 1, 1).level(0);
    t.section(10453, "Levels", 1).when(on).level(1);
    t.add<FloatDbParam>(1262, 0.5f, 6.0f, 16.0f, &pc.threshold, 2, 2.0f, 1.0f, 1.0f, "PACThre", "Post Agc Compressor", "Relative threshold level", Labels{"Threshold level relative to AGC|%.2f dB (x%.2f)", "Relative threshold level|%.2f dB (x%.2f)", "Relative threshold|%.2f dB (x%.2f)"}).beyond({fft_compressor_beyond::relative_threshold}).when(on).level(1);
    t.add<FloatParam>(1267, 0.0f, 32.0f, 100.0f, &pc.knee_db, 1, 1.0f, "PACKnee", "Post Agc Compressor", "Knee", Labels{"Knee|%.1f dB"}, 1.0f).when(on).level(1);
    t.add<FloatDbParam>(1266, 0.1f, 131072.0f, 524288.0f, &pc.band_gate, -1, 5.0f, 32768.0f, 1.0f, "PACGat", "Post Agc Compressor", "Gate level", Labels{"Gate level|%4.2f dB (%.0f)", "Gate|%4.2f dB (%.0f)"}).beyond({fft_compressor_beyond::gate}).when(on).level(1);
    t.separator(0, 1, 1).level(1);
    t.section(10455, "Speeds", 1).when(on).level(1);
    t.add<FloatParam>(1263, 1.0f, 1000.0f, 10000.0f, &pc.ratio, 1, 5.0f, "PACRat", "Post Agc Compressor", "Ratio", Labels{"Ratio|%.2f : 1"}, 1.0f).beyond({fft_compressor_beyond::ratio}).when(on).level(1);
    // The attack keeps a display multiplier of 1, so unlike the release and the hold time it is
    // not scaled by the aggressiveness.
    t.add<FloatParam>(1265, 0.0f, 1000.0f, 10000.0f, &pc.attack_ms, 1, 3.0f, "PACDwn", "Post Agc Compressor", "Attack (time to drop 86%% in ms)", Labels{"Attack (time to drop 86%%)|%.2f ms", "Attack|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([](FloatParam& f) { f.set_display_multiplier(1.0f); }).level(1);
    // The shown time is the stored one times release_factor, which is the reciprocal of the
    // aggressiveness read once before the Levels section. With aggressiveness 2, a stored 400 ms
    // shows as 200 ms; an aggressiveness of 0 falls back to 0.01, a factor of 100.
    t.add<FloatParam>(1264, 0.001f, 100000.0f, 1000000.0f, &pc.release_ms, 0, 8.0f, "PACUps", "Post Agc Compressor", "Release (time to rise 10 dB in ms)", Labels{"Release (time to raise 10 dB)|%.2f ms", "Release|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(release_factor); }).level(1);
    // The hold time takes the same single factor as the release, so both are scaled by the same
    // aggressiveness value.
    t.add<FloatParam>(1533, 0.0f, 1000.0f, 10000.0f, &pc.release_hold_ms, 1, 3.0f, "PACBrak", "Post Agc Compressor", "Soft release start", Labels{"Release hold time|%.2f ms", "Release hold|%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(on).then([&](FloatParam& f) { f.set_display_multiplier(release_factor); }).level(1);
    t.section(10505, "Detection", 1).when(on).level(3);
    t.add<FloatParam>(1269, 0.0f, 1.0f, 1.0f, &pc.band_separation, 0, 1.0f, "PACChSe", "Post Agc Compressor", "Channel separation", Labels{"Channel separation|%.0f%%", "Separation|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::separation}).when(on).level(3);
    // Enabled whenever the compressor's switch exists, whatever it holds.
    t.add<ChoiceParam>(1532, detection_type_options, 0, 2, 20, &pc.detection_type, "PACDete", "Post Agc Compressor", "Detection type", Labels{"Detection type|%s", "Detection|%s"}).when([&] { return t.registry.item_at_id(PACEnab) != nullptr; }).level(3);
    t.add<FloatParam>(1531, 0.0f, 1.0f, 1.0f, &pc.feedback, 0, 1.0f, "PACFB", "Post Agc Compressor", "Feedback", Labels{"Feedback|%.0f%%", "Feedback|%.0f%%"}, 100.0f).beyond({fft_compressor_beyond::feedback_low, fft_compressor_beyond::feedback_high}).when(on).level(3);
    t.add<FloatParam>(1877, 0.0f, 4.0f, 100.0f, &pc.lookahead_ms, 1, 1.0f, "PACLook", "Post Agc Compressor", "Look-ahead time", Labels{"Look-ahead time|%.1f ms", "Look-ahead|%.1f ms", "Ahead|%.1f ms"}, 1.0f).beyond({fft_compressor_beyond::lookahead}).when(on).level(3);
    t.separator(0, 1, 1).level(1);
    t.section(10490, "Non-standard attack", 1).when(on).level(2);
    // Id 1808 is PACFAOn. The four burst items after it need this switch active, not only the
    // compressor switch.
    t.add<BoolParam>(1808, &pc.burst_protect, "PACFAOn", "Post Agc Compressor", "Fast Attack enabled", Labels{"Loud burst protection|%s"}).when(on).level(2);
    t.add<FloatParam>(1809, 1.25f, 4.0f, 16.0f, &pc.burst_level_diff, 2, 2.0f, "PACFARat", "Post Agc Compressor", "Fast Attack Ratio", Labels{"Level difference|%.2f", "Level diff|%.2f", "Lvl diff|%.2f"}, 1.0f).beyond({fft_compressor_beyond::burst_level_difference}).when(burst_on).width(50).level(2);
    t.add<FloatDbParam>(1854, 1.0f, 16.0f, 64.0f, &pc.burst_min_drop, 2, 2.0f, 1.0f, 1.0f, "PACFMin", "Post Agc Compressor", "Loud burst minimum drop band 10", Labels{"Minimum drop|%4.2f dB (%.2f)", "Min drop|%4.2f dB (%.2f)", "Min drop|%4.2f"}).when(burst_on).width(50).level(2);
    t.add<FloatParam>(1850, 0.0f, 1000.0f, 10000.0f, &pc.burst_attack_ms, 2, 3.0f, "PACFAttF", "Post Agc Compressor", "Fast Attack", Labels{"Fast Attack|x%.2f ms"}, 1.0f).beyond({fft_compressor_beyond::time}).when(burst_on).width(50).level(2);
    t.add<FloatParam>(1851, 1.0f, 500.0f, 2000.0f, &pc.burst_release_speedup, 1, 8.0f, "PACFRelF", "Post Agc Compressor", "Fast Release speedup", Labels{"Release speedup|x%.2f"}, 1.0f).beyond({fft_compressor_beyond::burst_release_speedup}).when(burst_on).width(50).level(2);
    t.section(10457, "Non-standard release", 1).when(on).level(4);
    t.add<FloatParam>(1272, 0.0f, 1.0f, 1.0f, &pc.dynamic_release, 2, 1.0f, "PACDyRi", "Post Agc Compressor", "Dynamic release speed", Labels{"Dynamic release|%.2f", "Dynamic release|%.2f"}, 1.0f).beyond({fft_compressor_beyond::dynamic_release_low, fft_compressor_beyond::dynamic_release_high}).when(on).level(4);
    t.add<FloatParam>(1273, 0.0f, 1.0f, 1.0f, &pc.release_target_pull, 2, 1.0f, "PACDyRi", "Post Agc Compressor", "Dynamic release to 0 dB", Labels{"Dynamic release to 0 dB|%.2f", "To 0 dB|%.2f"}, 1.0f).beyond({fft_compressor_beyond::release_target_pull}).when(on).level(4);
    t.add<FloatDbParam>(1268, 0.1f, 2097152.0f, 33554432.0f, &pc.limit_level, -3, 5.0f, 32768.0f, 1.0f, "PACLim", "Post Agc Compressor", "Limit level", Labels{"Limit level|%+.2f dB (%.0f)", "Limit|%+.2f dB (%.0f)", "Limit|%+.2f dB"}).beyond({fft_compressor_beyond::limit}).when(on).level(4);

    // Page "Side chain" of the compressor.
    t.page(10459, 3, Labels{"Side chain"}).level(2);
    t.separator(0, 1, 3).level(0);
    // The section and its three switches wait on the compressor, but the curve waits only on the
    // PEQ switch (id 1274).
    t.section(10458, "Side chain", 3).when(on).level(0);
    t.add<BoolParam>(1270, &pc.bass_flag, "PACB1770", "Post Agc Compressor", "ITU-BS.1770 Bass", Labels{"ITU-BS.1770 Bass|%s", "ITU1770 Bass|%s", "ITU Bass|%s"}).when(on).level(0);
    t.add<BoolParam>(1271, &pc.head_flag, "PACB1770", "Post Agc Compressor", "ITU-BS.1770 Head", Labels{"ITU-BS.1770 Head|%s", "ITU1770 Head|%s", "ITU Head|%s"}).when(on).level(0);
    t.add<BoolParam>(1274, &pc.peq_flag, "PACPeqOn", "Post Agc Compressor", "Peq On", Labels{"PEQ Sidechain|%s", "PEQ|%s"}).when(on).level(0);
    t.separator(0, 0, 0).level(0);
    // Bound directly to the compressor's curve field, unlike the AGC curve, which goes through
    // transfer lambdas because its filter may be absent.
    t.add<CurveParam>(1275, &pc.peq_curve, "PACPEQ", "Post Agc Compressor", "PEQ", Labels{"PEQ|"}).when([&] { return t.active(PACPeqOn); }).width(300).height(400).level(0);
}
