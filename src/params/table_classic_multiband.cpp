// Rows: the page "Classic Multiband Compressor" and its page "Bands": ten
// bands built band by band, with the guard on the band clip positions, the
// band-frequency order and the linked band speeds.
#include <algorithm>

#include "dynamics/classic_multiband.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::Mb3Enab;
using table_switch::MbEnable;

constexpr int32_t MbEnEq = 91;
constexpr int32_t MbEnClip = 90;
constexpr int32_t MbVoicPr = 405;
constexpr int32_t MbSteeOn = 334;
constexpr int32_t MbLinkAt = 88;
constexpr int32_t MbLinkDc = 89;
constexpr int32_t MbFiMax = 93;
constexpr int32_t attack_speed_base = 44;  // band i: 44 + i
constexpr int32_t decay_speed_base = 54;   // band i: 54 + i
constexpr const char* classic_section = "Multiband Compressor";
// The band clip position that clips nothing: the top of its range, which
// a negative position is stored as.
constexpr float band_clip_off = 20.0f;

// While the link switch is on, a change of one band's speed (seen by the
// table's own observer) is copied to all ten bands; the last changed band
// wins. The first such pass after the switch itself changed copies nothing.
void link_speeds(TablePass& t, int32_t link_id, int32_t base) {
    BoolParam* link = t.registry.bool_item_at_id(link_id);
    if (!link || !link->value) return;
    float x = -1.0f;
    bool found = false;
    for (int j = 1; j <= ClassicMultiband::bands; ++j) {
        FloatParam* speed = t.registry.float_item_at_id(base + j);
        if (speed && speed->take_changed(9)) {
            x = speed->get_value();
            found = true;
        }
    }
    if (!found || link->take_changed(9)) return;
    for (int j = 1; j <= ClassicMultiband::bands; ++j)
        if (FloatParam* speed = t.registry.float_item_at_id(base + j)) speed->set_value(x);
}

}  // namespace

void table_classic_multiband(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    ClassicMultiband& cm = *e.classic_multiband;
    MeterHistories& m = *e.meters;
    auto on = [&] { return t.active(MbEnable); };
    auto follows = [&] { return t.enabled(MbEnable); };
    auto total_limit = [&] { return on() && t.float_value(MbFiMax) < 1.0f; };

    // Page "Classic Multiband Compressor".
    t.page(10223, 2, Labels{"Classic Multiband Compressor"}).level(0);
    t.section(10090, "General", 1).unchanged().level(0);
    t.add<BoolParam>(33, &e.MbEnable, "MbEnable", classic_section, "Enabled", Labels{"Enabled|%s"}).when([&] { return !t.active(Mb3Enab); }).level(0);
    t.add<BoolParam>(34, &e.MbDiff, "MbDiff", classic_section, "Difference", Labels{"Difference|%s"}).when(on).level(1);
    t.section(10093, "Equalizer", 1).when(follows).level(0);
    t.add<BoolParam>(91, &cm.eq_enabled, "MbEnEq", classic_section, "Equalizer enabled", Labels{"Equalizer|%s"}).when(on).level(0);
    t.add<BoolParam>(92, &cm.eq_after, "MbEnEqBf", classic_section, "Equalize after multiband compression", Labels{"Equalize after multiband|%s", "Equalize after MB|%s", "Eq after MB|%s"}).when([&] { return t.active(MbEnEq); }).level(0);
    t.add<BoolParam>(90, &cm.clip_bands, "MbEnClip", classic_section, "Clipping enabled", Labels{"Clip bands|%s"}).when(on).level(0);
    t.section(10094, "Type", 1).when(follows).level(0);
    t.add<FloatParam>(85, 0.0f, 1.0f, 1.0f, &cm.limit_compress, 2, 1.0f, "MbComLim", classic_section, "Above Top Limiter", Labels{"Limit <--> Compress|%4.2f", "Limit/Compr|%4.2f", "L/C|%4.2f"}, 1.0f).when(on).level(0);
    t.section(10091, "Settings", 1).when(follows).level(0);
    t.add<BoolParam>(290, &cm.flat_response, "MbFlat", classic_section, "Flat frequency response enabled", Labels{"Flat frequency response|%s", "Flat freq response|%s"}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10095, "Loud voices", 1).when(on).level(0);
    t.add<FloatDbParam>(405, 1.0f, 2.5f, 5.0f, &cm.voice_protection, 0, 1.0f, 1.0f, 100.0f, "MbVoicPr", classic_section, "Voice protection strength", Labels{"Voice protection|%+.2f dB (%.0f%%)"}).when(on).level(0);
    t.add<IntParam>(455, 1, 10, 10, &cm.voice_first_band, "MbVoicB1", classic_section, "Voice protection first band", Labels{"Voice protection from|band %d", "Protect from|band %d", "From|band %d"}).when([&] { return on() && t.float_value(MbVoicPr) > 0.0f; }).level(0);
    t.add<IntParam>(456, 1, 10, 10, &cm.voice_last_band, "MbVoicB2", classic_section, "Voice protection last band", Labels{"Voice protection upto|band %d", "Protect upto|band %d", "Upto|band %d"}).when([&] { return on() && t.float_value(MbVoicPr) > 0.0f; }).level(0);
    t.section(10096, "Link bands", 1).when(on).level(0);
    // A locking strength at or below 0 locks nothing.
    t.add<FloatParam>(406, 0.0f, 1.0f, 1.0f, &cm.lock_bands_12, 2, 1.0f, "MbLckB12", classic_section, "Band 1+2 locking strength", Labels{"Lock band 1+2|%4.2f", "Lock 1+2|%4.2f"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when(on).level(0);
    t.section(10097, "Artifact protection", 1).when(on).level(0);
    t.add<BoolParam>(334, &cm.steepness_on, "MbSteeOn", classic_section, "Channel separation steepness protection enabled", Labels{"Steepness protection|%s", "Protect|%s"}).when(on).level(0);
    t.add<FloatParam>(331, 0.0f, 2.5f, 10.0f, &cm.max_steepness, 2, 1.0f, "MbSteep", classic_section, "Channel separation steepness (maximum artifact strength)", Labels{"Max steepness|%.2f%%", "Max steep|%.2f%%"}, 1.0f).when([&] { return t.active(MbSteeOn); }).level(0);
    t.section(10098, "Distortion cleanup", 1).when(on).level(0);
    t.add<BoolParam>(87, &cm.post_filter, "MbPost", classic_section, "Postprocessing enabled", Labels{"Post filter (cleanup distortion)|%s", "Post filter|%s"}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10099, "User interface behavior", 1).when(on).level(0);
    t.add<BoolParam>(88, &e.MbLinkAt, "MbLinkAt", classic_section, "Attack speeds linked", Labels{"Link upspeeds|%s", "Link up|%s"}).when(on).level(0);
    t.add<BoolParam>(89, &e.MbLinkDc, "MbLinkDc", classic_section, "Decay speeds linked", Labels{"Link downspeeds|%s", "Link down|%s"}).when(on).level(0);
    t.section(10100, "Total level control (DEPRECATED)", 1).when(on).level(0);
    t.add<FloatParam>(93, 0.0f, 1.0f, 1.0f, &cm.total_soft_limit, 2, 1.0f, "MbFiMax", classic_section, "Final limiter value", Labels{"Total soft limit|%4.2f", "Total lim|%4.2f"}, 1.0f).when(on).level(0);
    t.add<FloatParam>(94, 0.0f, 1.0f, 1.0f, &cm.total_down_speed, 4, 10.0f, "MbFiDow", classic_section, "Final limiter decay speed", Labels{"Total downspeed|%5.3f", "Ttl down spd|%5.3f"}, 1.0f).when(total_limit).level(0);
    t.add<FloatDbParam>(95, 0.0f, 20.0f, 50.0f, &cm.total_clip_level, 0, 5.0f, 1.0f, 100.0f, "MbFiClp", classic_section, "Final limiter clipping", Labels{"Total clip level|%+.2f dB (%.0f%%)", "Ttl clip level|%+.2f dB"}).when(total_limit).level(0);

    // Page "Bands": seven items per band. Keys and labels carry the band
    // number i, the settings-file names i - 2 (band 1 is "- Band -1").
    t.page(10225, 3, Labels{"Bands"}).level(0);
    t.separator(0, 1, 6).level(0);
    t.section(10092, "Bands", 6).when(on).level(0);
    for (int i = 1; i <= ClassicMultiband::bands; ++i) {
        const int k = i - 1;  // the stage keeps band i at index i - 1
        t.add<FloatParam>(319 + i, 0.0f, 24000.0f, 44100.0f, &cm.band_frequency[k], 0, -3.0f, r.format_text("MbFrqB%02d", i), classic_section, r.format_text("Center frequency - Band %d", i - 2), Labels{r.format_text("Band %2d frequency|%%.0f Hz", i), r.format_text("Frq%2d|%%.0f Hz", i)}, 1.0f).when(on).width(82)
            .keep_order([&, i](float x) {
                // A changed frequency ends between its neighbours' frequencies;
                // the neighbours never move.
                if (i > 1) x = std::max(x, t.float_value(318 + i));
                if (i < ClassicMultiband::bands) x = std::min(x, t.float_value(320 + i));
                return x;
            })
            .level(0);
        t.add<FloatDbParam>(74 + i, 0.0001f, 10.0f, 25.0f, &cm.band_eq[k], 2, 4.0f, 1.0f, 1.0f, r.format_text("MbEquB%02d", i), classic_section, r.format_text("Equalizer position - Band %d", i - 2), Labels{r.format_text("Band %2d equalizer|%%+4.2f dB (x%%4.2f)", i), r.format_text("Eq%2d|%%+4.2f dB", i)}).beyond({BeyondLimits::below(0.0f, 0.0f).only_in("the band's limit")}).when([&] { return t.active(MbEnEq); }).width(84).level(0);
        // Beyond the limits (see .beyond): the compressor takes a volume below 1
        // as 1 and its speeds within 0 .. 1, and with the equaliser after it an
        // equaliser position below 0 as 0 in the band's limit; the stereo boost's
        // band pairs and the bass boost's clip level take the values as they are.
        t.add<FloatParam>(34 + i, 1.0f, 10000.0f, 32768.0f, &cm.band_soft_limit[k], 0, 1.0f, r.format_text("MbMaxB%02d", i), classic_section, r.format_text("Maximum volume - Band %d", i - 2), Labels{r.format_text("Band %2d soft limit|%%5.0f", i), r.format_text("Lim%2d|%%5.0f", i)}, 1.0f).beyond({BeyondLimits::below(1.0f, 1.0f).only_in("the compressor")}).when(on).width(84).level(0);
        t.add<FloatParam>(attack_speed_base + i, 0.0f, 1.0f, 1.0f, &cm.band_upspeed[k], 4, 20.0f, r.format_text("MbUp_B%02d", i), classic_section, r.format_text("Attack speed - Band %d", i - 2), Labels{r.format_text("Band %2d upspeed|%%8.6f", i), r.format_text("Up%2d|%%8.6f", i)}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f).only_in("the compressor"), BeyondLimits::above(1.0f, 1.0f).only_in("the compressor")}).when(on).width(104).level(0);
        t.add<FloatParam>(decay_speed_base + i, 0.0f, 1.0f, 1.0f, &cm.band_downspeed[k], 4, 10.0f, r.format_text("MbDowB%02d", i), classic_section, r.format_text("Decay speed - Band %d", i - 2), Labels{r.format_text("Band %2d downspeed|%%7.5f", i), r.format_text("Dn%2d|%%7.5f", i)}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f).only_in("the compressor"), BeyondLimits::above(1.0f, 1.0f).only_in("the compressor")}).when(on).width(104).level(0);
        t.add<FloatDbParam>(64 + i, 0.0001f, 20.0f, 50.0f, &cm.band_clip_factor[k], 0, 5.0f, 1.0f, 100.0f, r.format_text("MbClpB%02d", i), classic_section, r.format_text("Relative clip position - Band %d", i - 2), Labels{r.format_text("Band %2d clip|%%+.2f dB (%%.0f%%%%)", i), r.format_text("Clp%2d|%%+.2f dB", i)}).when([&] { return t.active(MbEnClip) && t.float_value(64 + i) <= 19.99f; }).width(82)
            .beyond({BeyondLimits::below(0.0f, band_clip_off)})
            .then([](FloatParam& f) {
                // A negative clip position means no clipping (stored so); a
                // band clip at the top of the range is never offered for editing.
                if (f.get_value() < 0.0f) f.set_value(band_clip_off);
                if (f.get_value() > 19.99f) f.set_enabled(false);
            })
            .level(0);
        t.add<StereoMeterDisplay>(10023 + i, 18.0f, meter_ring(m.classic_multiband[2 * k]), meter_ring(m.classic_multiband[2 * k + 1]), uint8_t{0}, uint8_t{0}, 11, "").when(on).width(60).level(0);
    }
    link_speeds(t, MbLinkAt, attack_speed_base);
    link_speeds(t, MbLinkDc, decay_speed_base);
}
