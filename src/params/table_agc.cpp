// Rows: the page "AGC" and its pages "General", "Bands", "Band links" and
// "Side chain": the AGC's switches, its parameters, its band speeds (bands
// 1 and 2 share one set), its detector's side-chain curve and its meters.
#include "dynamics/dual_band_agc.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "filters/fft_emphasis_filter.h"
#include "params/curve_param.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::AgEnable;
using table_switch::B412On;

// Ids of items added below, kept so conditions can read their current values: 274 is the gating
// level, 254 the band count and 1547 the side-chain PEQ switch.
constexpr int32_t AgGate = 274;
constexpr int32_t AgBands = 254;
constexpr int32_t AgPeqOn = 1547;

}  // namespace

// Adds the AGC pages in the order they appear here, and position matters, as the placeholders on
// the Bands page show. Each when() takes a lambda that is called whenever the condition is asked,
// so it reads the switch values current at that moment.
void table_agc(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    // The AGC and the meter histories are dereferenced without a check, so the engine must hold
    // both when the table is built.
    DualBandAgc& agc = *e.agc;
    MeterHistories& m = *e.meters;
    // on() asks whether the AGC switch is active and follows() whether it is enabled. Sections
    // mostly take follows while the items inside them take on. Both capture by reference, so each
    // call reads the switch anew.
    auto on = [&] { return t.active(AgEnable); };
    auto follows = [&] { return t.enabled(AgEnable); };
    // At least n bands: the integer value of "Number of AGC bands".
    auto bands = [&](int n) { return t.int_value(AgBands) >= n; };

    // Page "AGC".
    t.page(10212, 1, Labels{"AGC"}).level(0);
    t.section(10134, "Main", 1).when(follows).level(0);
    // The AGC switch has no when() and is marked unchanged, unlike the two items after it, which
    // wait on on().
    t.add<BoolParam>(25, &e.AgEnable, "AgEnable", "Pre Compressor", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(26, &e.AgDiff, "AgDiff", "Pre Compressor", "Difference", Labels{"Difference|%s"}).when(on).level(1);
    t.add<FloatDbParam>(27, 0.0f, 150000.0f, 327680.0f, &agc.agc_target, -1, 2.0f, 87100.0f, 1.0f, "AgTarget", "Pre Compressor", "Maximum volume - Band 1", Labels{"AGC Target output level|%+4.2f dB (%6.f)", "AGC Target|%+4.2f dB", "Target|%+4.2f dB"}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10058, "Current levels", 1).when(follows).level(0);
    // Meter histories come in pairs, one pair per band: 0 and 1 for band 1, 2 and 3 for band 2
    // (shown from two bands), 4 and 5 for band 3 (from three). Ids 10035 to 10037 are placed again
    // on the Bands page as 10034 + band.
    t.add<StereoMeterDisplay>(10035, 36.0f, meter_ring(m.agc_bands[0]), meter_ring(m.agc_bands[1]), uint8_t{0}, uint8_t{0}, 9, "").when(on).level(0);
    t.add<StereoMeterDisplay>(10036, 36.0f, meter_ring(m.agc_bands[2]), meter_ring(m.agc_bands[3]), uint8_t{0}, uint8_t{0}, 9, "").when([&] { return on() && bands(2); }).level(0);
    t.add<StereoMeterDisplay>(10037, 36.0f, meter_ring(m.agc_bands[4]), meter_ring(m.agc_bands[5]), uint8_t{0}, uint8_t{0}, 9, "").when([&] { return on() && bands(3); }).level(0);
    // The gain-reduction meter shows only while the gating level (id 274) is above 0, so at 0 it
    // stays hidden even with the AGC on. It reappears on the Bands page as id 10038.
    t.add<MonoMeterDisplay>(10038, 0.0f, meter_ring(m.gain_reduction[0]), uint8_t{0}, uint8_t{1}, 10).when([&] { return on() && t.float_value(AgGate) > 0.0f; }).level(0);

    // Page "General".
    t.page(10213, 2, Labels{"General"}).level(1);
    t.section(10059, "Gate", 1).when(on).level(0);
    t.add<BoolParam>(330, &agc.gate_before_preamp, "AgGateBf", "Pre Compressor", "Gating based on volume before Pre Amp", Labels{"Gating based on volume before Pre Amp|%s", "Gating Before Pre Amp|%s"}).when(on).level(0);
    t.add<FloatDbParam>(274, 0.0f, 1000000.0f, 1000000.0f, &agc.gating_level, -2, 2.0f, 87100.0f, 1.0f, "AgGate", "Pre Compressor", "Gating level", Labels{"Gating level|%+5.2f dB (%7.f)", "Gate|%5.2f dB"}).when(on).level(0);
    t.section(10060, "Spikes", 1).when(on).level(1);
    t.add<FloatDbParam>(432, 0.0f, 5.0f, 10.0f, &agc.jump_protect_threshold, 2, 1.0f, 0.0f, 1.0f, "AgJmpTr", "Pre Compressor", "Level jump protection threshold", Labels{"Sudden volume jump protection: Threshold|%5.2f dB (%4.2f)", "Jump threshold|%5.2f dB"}).when(on).level(1);
    t.add<FloatDbParam>(433, 0.0f, 2.5f, 10.0f, &agc.jump_protect_slope, 2, 1.0f, 0.0f, 1.0f, "AgJmpSt", "Pre Compressor", "Level jump protection threshold width", Labels{"Sudden volume jump protection: Slope size|%5.2f dB (%4.2f)", "Jump slope|%5.2f dB"}).when(on).level(1);
    t.section(10135, "Behavior", 1).when(follows).level(0);
    t.add<FloatDbParam>(444, 0.0f, 0.3f, 1.0f, &agc.loud_voices, 2, 1.0f, 0.0f, 1.0f, "AgLoudVo", "Pre Compressor", "Allow louder female voices", Labels{"Allow louder female voices|%4.2f dB (%4.2f)", "Loud voices|%4.2f dB"}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10136, "ITU-BS.1770", 1).when(follows).level(2);
    t.add<BoolParam>(276, &agc.bs1770_head, "Ag1770Hd", "Pre Compressor", "Use ITU-BS.1770 Head", Labels{"ITU-BS.1770 Head correction|%s", "ITU1770 Head|%s"}).when(on).level(2);
    t.add<BoolParam>(337, &agc.bs1770_bass, "Ag1770Bs", "Pre Compressor", "Use ITU-BS.1770 Bass", Labels{"ITU-BS.1770 Bass correction|%s", "ITU1770 Bass|%s"}).when(on).level(2);
    t.section(10137, "BS412", 1).when(on).level(2);
    // Needs both the AGC and the BS412 switch active, so with BS412 off the item is unavailable
    // whatever value it stores.
    t.add<BoolParam>(431, &agc.prepare_bs412, "AgBS412", "Pre Compressor", "Prepare for BS412", Labels{"Prepare for BS412 if BS412 limiter enabled|%s", "Prepare for BS412|%s"}).when([&] { return on() && t.active(B412On); }).level(2);
    t.section(10138, "Misc", 1).when(on).level(3);
    t.add<FloatParam>(350, 0.0f, 1.0f, 1.0f, &agc.startup_level, 0, 1.0f, "AgStart", "Pre Compressor", "Startup input level", Labels{"Startup input level|%+3.f%%", "Start lvl|%3.f%%"}, 100.0f).when(on).level(3);
    t.add<FloatParam>(338, 0.0f, 10.0f, 1.0f, &agc.up_push_strength, 1, 1.0f, "AgUpPush", "Pre Compressor", "Minimum attack speed near top", Labels{"Up push strength near minimum reduction|x%3.1f", "Up push|x%3.1f"}, 1.0f).when(on).level(3);

    // Page "Bands": five entries per AGC band. Band 2 has no settings of its
    // own (bands 1 and 2 share speed set 1, band 3 has set 2), so three
    // placeholders keep the grid and every later entry its position.
    t.page(10214, 2, Labels{"Bands"}).level(1);
    t.separator(0, 1, 4).level(0);
    t.section(10139, "Bands", 1).when(on).level(0);
    // Id 254 is AgBands, and every bands(n) in this file compares this integer: band 2's meter and
    // links need at least 2, band 3's items need 3.
    t.add<IntParam>(254, 1, 3, 10, &agc.band_count, "AgBands", "Pre Compressor", "Number of AGC bands", Labels{"Bands|%d"}).when(on).level(0);
    t.separator(1, 0, 0).level(0);
    t.section(10140, "Bands", 4).when(on).level(0);
    // i counts AGC bands 1 to 3. Band 2 only adds placeholders, so the two speed sets are written
    // through j.
    for (int i = 1; i <= 3; ++i) {
        if (i == 2) {
            for (int k = 0; k < 3; ++k) t.add<GroupItem>().level(0);
        } else {
            // Maps band to speed set: i = 1 gives j = 1, ids 29 and 31 and array index 0; i = 3
            // gives j = 2, ids 30 and 32 and array index 1.
            const int j = i == 1 ? 1 : 2;
            const char* band_name = i == 1 ? "1+2" : "3";
            // i is captured by value so each item keeps its own band number after the loop moves
            // on: band 1's items test bands(1), band 3's test bands(3).
            auto band_on = [&, i] { return on() && bands(i); };
            // The doubled %% comes out of the first formatting as a single %, so the label keeps
            // its own format. With band_name "1+2" the long label becomes "Band 1+2 upspeed|%7.5f
            // dB/sec/6 dB", and the names, built from i, read AgUp_B01 and AgUp_B03.
            t.add<FloatParam>(28 + j, 0.0f, 1.0f, 1.0f, &agc.band_up_speed[j - 1], -1, 20.0f, r.format_text("AgUp_B%02d", i), "Pre Compressor", r.format_text("Attack speed - Band %d", i), Labels{r.format_text_s("Band %s upspeed|%%7.5f dB/sec/6 dB", band_name), r.format_text_s("Up%s|%%5.7f dB/sec/6 dB", band_name)}, 381735.0f).when(band_on).level(0);
            t.add<FloatParam>(30 + j, 0.0f, 1.0f, 1.0f, &agc.band_down_speed[j - 1], 1, 10.0f, r.format_text("AgDn_B%02d", i), "Pre Compressor", r.format_text("Decay speed - Band %d", i), Labels{r.format_text_s("Band %s downspeed|%%7.5f dB/sec/6 dB", band_name), r.format_text_s("Down%s|%%7.5f dB/sec/6 dB", band_name)}, 37279.5625f).when(band_on).level(0);
            // Each speed set has its own peak item: id 256 for set 1 follows only on(), while id
            // 378 for set 2 also needs three bands.
            if (j == 1)
                t.add<FloatParam>(256, 0.0f, 5.0f, 10.0f, &agc.remove_peaks_band1, 0, 1.0f, "AgRmPA1", "Pre Compressor", "Remove remaining peaks above (relative to maximum volume)", Labels{"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, 100.0f).when(on).level(0);
            else
                t.add<FloatParam>(378, 0.0f, 5.0f, 10.0f, &agc.remove_peaks_band2, 0, 1.0f, "AgRmPA2", "Pre Compressor", "Remove remaining peaks above (relative to maximum volume) - band 2", Labels{"Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, 100.0f).when([&] { return on() && bands(3); }).level(0);
        }
        // Places the band's level meter again: i = 1 gives 10035, i = 2 gives 10036 and i = 3
        // gives 10037, the meters from the AGC page.
        t.alias(10034 + i).level(0);
        t.separator(1, 0, 0).level(0);
    }
    // Closing row: three placeholders take the setting positions, so the gain-reduction meter
    // 10038 takes the place each band's meter has in the rows above.
    for (int k = 0; k < 3; ++k) t.add<GroupItem>().level(0);
    t.alias(10038).level(0);

    // Page "Band links".
    t.page(10215, 2, Labels{"Band links"}).level(2);
    t.section(10061, "Stereo", 1).when(on).level(0);
    t.add<FloatParam>(277, 0.0f, 1.0f, 1.0f, &agc.agc_separation, 0, 1.0f, "AgChSep", "Pre Compressor", "Channel separation", Labels{"Channel separation|%+3.f%%", "Separation|%3.f%%"}, 100.0f).when(on).level(0);
    // A real field used as a switch: 1.0 or 0.0 in, any nonzero value reads as on.
    t.add<BoolParam>(339, uint8_t{agc.mono_peak_removal != 0.0f}, "AgRmPMo", "Pre Compressor", "Remove remaining peaks in mono", Labels{"Combine remove remaining peaks channels|%s", "Remove peaks mono|%s"}).transfer([&](BoolParam& b) { agc.mono_peak_removal = b.value ? 1.0f : 0.0f; }, [&](BoolParam& b) { b.set_value(agc.mono_peak_removal != 0.0f); }).when(on).level(0);
    t.section(10062, "Band links", 1).when(on).level(0);
    // The two band 2 links wait on two bands and band 3's reduction waits on three, matching the
    // meters on the AGC page.
    t.add<FloatParam>(255, 0.0f, 1.0f, 1.0f, &agc.raise_band2_below, 0, 1.0f, "AgRelHi", "Pre Compressor", "Relative expected volume of highs", Labels{"Raise band 2 output level above band 1 if its volume drops below|%3.f%%", "Raise 2|%3.f%%"}, 100.0f).when([&] { return on() && bands(2); }).level(0);
    t.add<FloatParam>(270, 0.0f, 10.0f, 100.0f, &agc.max_raise_band2, 0, 1.0f, "AgRelMHi", "Pre Compressor", "Relative maximum volume of highs", Labels{"But never raise band 2 more than this above band 1|%4.f%%", "Max raise 2|%4.f%%"}, 100.0f).when([&] { return on() && bands(2); }).level(0);
    // A strength at or below 0 locks nothing.
    t.add<FloatParam>(291, 0.0f, 5.0f, 10.0f, &agc.lock_band1_below, 0, 1.0f, "AgBasLcS", "Pre Compressor", "Lock bass to band 2 strength", Labels{"Keep band 1 at band 2 level if it stays less than this above band 2|%3.f%%", "Lock 2 to 1 below|%3.f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return on() && bands(2); }).level(0);
    t.add<FloatParam>(271, 0.0f, 1.0f, 1.0f, &agc.reduce_band3_above, 0, 1.0f, "AgReVHi", "Pre Compressor", "Relative maximum volume of very highs", Labels{"Reduce band 3 further if its volume gets above|%3.f%%", "Reduce 3 above|%3.f%%"}, 100.0f).when([&] { return on() && bands(3); }).level(0);

    // Page "Side chain": the detector's emphasis filter. Without that filter
    // (an AGC built without one) the items keep their values and hand nothing over.
    FftEmphasisFilter* head = agc.rms_head;
    t.page(10479, 2, Labels{"Side chain"}).level(2);
    t.separator(0, 1, 3).level(0);
    t.section(10486, "Side chain", 3).when(follows).level(0);
    // The initial value short-circuits on a null head, so no filter reads as off. Both transfer
    // lambdas skip the filter when head is null, which leaves the item's own value as it is.
    t.add<BoolParam>(1547, uint8_t{head && head->curve_flag}, "AgPeqOn", "Pre Compressor", "Peq On", Labels{"PEQ Sidechain|%s", "PEQ|%s"}).transfer([&](BoolParam& b) { if (head) head->curve_flag = b.value; }, [&](BoolParam& b) { if (head) b.set_value(head->curve_flag); }).when(on).level(0);
    // The ITU-BS.1770 head and bass switches (ids 276 and 337) from the General page appear here
    // again, at the same level 2.
    t.alias(276).level(2);
    t.alias(337).level(2);
    t.separator(0, 0, 0).level(0);
    // Unlike the rest of this page, the curve depends only on the PEQ switch (id 1547), not on the
    // AGC switch. With no filter it starts from an empty CurveRecord{} and its points are neither
    // written nor read back.
    t.add<CurveParam>(1548, head ? head->own_curve : CurveRecord{}, "AgPEQ", "Pre Compressor", "PEQ", Labels{"PEQ|"}).transfer([&](CurveParam& c) { if (head) head->own_curve = *c.points(); }, [&](CurveParam& c) { if (head) c.set_points(head->own_curve); }).when([&] { return t.active(AgPeqOn); }).width(300).height(400).level(0);
}
