// Rows: the page "Limiting & Clipping" and its pages "Simple Clipper" (the
// final limiter) and "Advanced Clipper" with the clipper's pages "Bass" and
// "Highs". Most rules follow the Advanced Clipper's switch.
#include "clipper/clip.h"
#include "dynamics/bass_protection.h"
#include "dynamics/emphasis_limiter_pair.h"
#include "dynamics/final_limiter.h"
#include "dynamics/highs_deesser.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::LdVal;
using table_switch::LdEnab;
using table_switch::FmEnab;

// Ids of switches that the when rules below test. Each equals the id its parameter is added with.
constexpr int32_t HaEnab = 10;
constexpr int32_t LoEnab = 278;
constexpr int32_t FiLiEnab = 105;
constexpr int32_t FiLiPrOn = 204;
constexpr int32_t OvEnab = 349;
constexpr int32_t LdBsPrEn = 212;

}  // namespace

void table_limiting_clipper(TablePass& t) {
    Engine& e = t.engine;
    FinalLimiter& fl = *e.final_limiter;
    Clip& clip = *e.clipper;
    BassProtection& bp = *e.bass_protection;
    MeterHistories& m = *e.meters;
    // The Advanced Clipper's switch (never disabled, so its value).
    auto clipper_on = [&] { return t.active(LdEnab); };
    // The lossy pre-emphasis switch and the oversampling switch hold only while FM is off.
    auto no_fm = [&] { return !t.active(FmEnab); };
    // Page "Limiting & Clipping".
    t.page(10234, 1, Labels{"Limiting & Clipping", "Limit & Clip"}).level(0);
    // The final peak remover's section follows enabled(HaEnab), and its switch is unchanged.
    t.section(10126, "Final peak remover", 1).when([&] { return t.enabled(HaEnab); }).level(0);
    t.add<BoolParam>(10, &e.HaEnab, "HaEnab", "Common", "Hard limit output", Labels{"Hard Limit output|%s", "Hard Limit|%s"}).unchanged().level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10128, "Prepare for lossy compression (MP3/AAC/OGG/...)", 1).when([&] { return t.enabled(LoEnab); }).level(0);
    // The pre-emphasis switch is offered only without FM, and the time below follows this switch.
    t.add<BoolParam>(278, &e.LoEnab, "LoEnab", "Lossy compression output optimization", "Enabled", Labels{"Pre-emphasized clipping/limiting (MP3/AAC/OGG/...)|%s", "Pre-emphasized clipping (MP3/AAC/OGG/...)|%s", "Pre-emphasize|%s"}).when(no_fm).level(0);
    // A time at or below 0 switches the pre-emphasis off.
    t.add<FloatParam>(279, 0.0f, 30.0f, 100.0f, &e.LoTime, 2, 1.0f, "LoTime", "Lossy compression output optimization", "Spike Protation pre-emphasis time", Labels{"Pre-emphasis time|%.2f \xB5s", "Pre-emphasis|%.2f \xB5s"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return t.active(LoEnab); }).level(0);

    // Page "Simple Clipper".
    t.page(10235, 2, Labels{"Simple Clipper"}).level(0);
    t.section(10121, "General", 1).when([&] { return t.enabled(FiLiEnab); }).level(0);
    t.add<BoolParam>(105, &fl.FiLiEnab, "FiLiEnab", "Final Limiter", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    // The difference switch is a level-1 row under the final limiter's switch.
    t.add<BoolParam>(106, &fl.FiLiDiff, "FiLiDiff", "Final Limiter", "Difference", Labels{"Difference|%s"}).when([&] { return t.active(FiLiEnab); }).level(1);
    // The sections after "General" follow active(FiLiEnab), not enabled.
    t.section(10123, "Amplification", 1).when([&] { return t.active(FiLiEnab); }).level(0);
    t.add<FloatParam>(107, 0.0f, 1.5f, 25.0f, &fl.FiLiAmp, 0, 1.0f, "FiLiAmp", "Final Limiter", "Pre-amp", Labels{"Adjust volume|%3.f%%"}, 100.0f).when([&] { return t.active(FiLiEnab); }).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10122, "CPU usage", 1).when([&] { return t.active(FiLiEnab); }).level(0);
    t.add<BoolParam>(206, &fl.FiLiLoCp, "FiLiLoCp", "Final Limiter", "Reduced CPU processing", Labels{"Reduced CPU usage|%s"}).when([&] { return t.active(FiLiEnab); }).level(0);
    t.section(10124, "Pre Limiter", 1).when([&] { return t.active(FiLiEnab); }).level(0);
    t.add<BoolParam>(204, &fl.FiLiPrOn, "FiLiPrOn", "Final Limiter", "Pre-limiter enabled", Labels{"Pre-limiter enabled (avoids distortion)|%s"}).when([&] { return t.active(FiLiEnab); }).level(0);
    // The pre-limiter volume (1 to 3, shown in percent) follows the pre-limiter switch.
    t.add<FloatParam>(205, 1.0f, 3.0f, 10.0f, &fl.FiLiPrAm, 0, 1.0f, "FiLiPrAm", "Final Limiter", "Pre-limiter relative volume", Labels{"Pre-limiter volume|%3.f%%"}, 100.0f).when([&] { return t.active(FiLiPrOn); }).level(0);

    // Page "Advanced Clipper".
    t.page(10236, 2, Labels{"Advanced Clipper", "Clipper", "Clipper"}).level(0);
    // The section follows enabled(LdVal), while the rows use clipper_on.
    t.section(10125, "Volume boost", 1).when([&] { return t.enabled(LdVal); }).level(0);
    // LdEnab is the switch that clipper_on tests.
    t.add<BoolParam>(539, &e.LdEnab, "LdEnab", "Common", "Extra loudness - Enabled", Labels{"Advanced Clipper|%s"}).unchanged().level(0);
    // The engine keeps the drive minus 1.0; every pass writes it back from the
    // drive, whatever the mode (so it is quantised to the float grid near 1.0).
    // As every real, the drive is held within ten spans of its limits, and
    // the item keeps its own value while the engine holds what it was given.
    float drive = 1.0f + e.clip_drive_extra;
    // The first transfer copies the item's engine value into drive. The second sets the item from
    // drive only when the two differ.
    t.add<FloatDbParam>(8, 0.25f, 4.0f, 4.0f, drive, 2, 1.0f, 1.0f, 1.0f, "LdVal", "Common", "Extra loudness", Labels{"Clipper drive (Loudness)|%+.2f dB (%.2fx)"}).transfer([&](FloatDbParam& f) { drive = f.engine_value(); }, [&](FloatDbParam& f) { if (drive != f.engine_value()) f.set_value(drive); }).when(clipper_on).level(0);
    // Example: an extra of 0.5 makes drive 1.5. If the item's engine value is 2.0, drive becomes
    // 2.0 and the extra written back is 1.0.
    e.clip_drive_extra = drive - 1.0f;
    // The clipper meter is the item that the bottom panels place again as 10034.
    t.add<StereoMeterDisplay>(10034, 12.0f, meter_ring(m.clipper[0]), meter_ring(m.clipper[1]), uint8_t{0}, uint8_t{0}, 13, "", 4).when(clipper_on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10127, "Oversample limiters and clippers", 1).when([&] { return t.enabled(OvEnab); }).level(0);
    t.add<BoolParam>(349, &e.OvEnab, "OvEnab", "Common", "Oversample limiters", Labels{"Oversampled limiting and clipping|%s"}).when(no_fm).level(0);
    // Composite clipping reuses rows 2151 to 2170 as aliases, each at its own level, from 2 up to
    // 4.
    t.section(10518, "Composite clipping (FM)", 1).when([&] { return t.enabled(LdVal); }).level(0);
    t.alias(2151).level(0);
    t.alias(2160).level(2);
    t.alias(2161).level(1);
    t.alias(2169).level(2);
    t.alias(2170).level(2);
    t.alias(2152).level(3);
    t.alias(2158).level(3);
    t.alias(2153).level(2);
    t.alias(2156).level(3);
    t.alias(2154).level(4);
    t.alias(2155).level(4);

    // Page "Bass".
    t.page(10237, 3, Labels{"Bass"}).level(1);
    t.section(10063, "Bass shape", 1).when(clipper_on).level(1);
    // Bass shape strength and frequency write into the clipper's tone_hold fields.
    t.add<FloatParam>(441, 0.0f, 1.0f, 10.0f, &clip.tone_hold, 2, 1.0f, "LdBsShSt", "Common", "Extra loudness - Bass shape - Strength", Labels{"Bass shape: Strength|%.2f"}, 1.0f).when(clipper_on).level(1);
    t.add<FloatParam>(442, 0.0f, 500.0f, 1000.0f, &clip.tone_hold_edge, 0, 1.0f, "LdBsShFr", "Common", "Extra loudness - Bass shape - Maximum harmonics frequency", Labels{"Bass shape: Max harmonic frequency|%.0f Hz"}, 1.0f).when(clipper_on).level(1);
    t.section(10129, "DC offset", 1).when(clipper_on).level(2);
    t.add<BoolParam>(262, &e.LdBsDc, "LdBsDc", "Common", "Extra loudness - Forcibly remove DC component caused by Loudness", Labels{"Forcibly remove DC caused by Advanced Clipper (reduces quality)|%s", "Forcibly remove DC caused by Adv. Clipper|%s", "Remove DC|%s"}).when(clipper_on).level(2);
    t.separator(0, 1, 1).level(2);
    // The deprecated bass protection is offered while the Advanced Clipper is on. Its three
    // settings follow LdBsPrEn.
    t.section(10130, "Bass protection (Deprecated)", 1).when(clipper_on).level(2);
    t.add<BoolParam>(212, &e.LdBsPrEn, "LdBsPrEn", "Common", "Bass protection - Enabled", Labels{"Bass protection|%s"}).when(clipper_on).level(2);
    // Two steps is a level-4 row, unlike the level-2 rows next to it.
    t.add<BoolParam>(213, &bp.LdBsPr2S, "LdBsPr2S", "Common", "Bass protection - Two steps", Labels{"Bass protection: 2 steps|%s"}).when([&] { return t.active(LdBsPrEn); }).level(4);
    t.add<FloatParam>(214, 0.0f, 200.0f, 1000.0f, &bp.LdBsFilt, 0, 1.0f, "LdBsFilt", "Common", "Bass protection - Clip level", Labels{"Bass protection: Clip level|%.0f%%"}, 1.0f).when([&] { return t.active(LdBsPrEn); }).level(2);
    // A deep bass boost at or below 0 boosts nothing.
    t.add<FloatParam>(215, 0.0f, 100.0f, 1000.0f, &bp.LdBsShap, 0, 1.0f, "LdBsShap", "Common", "Bass protection - Deep bass boost", Labels{"Bass protection: Deep bass boost|%.0f%%"}, 1.0f).beyond({BeyondLimits::below(0.0f, 0.0f)}).when([&] { return t.active(LdBsPrEn); }).level(2);

    // Page "Highs".
    t.page(10238, 3, Labels{"Highs"}).level(2);
    t.section(10064, "Highs de-esser", 1).when(clipper_on).level(0);
    // The de-esser limit runs from 1 to 200000 and is shown in dB and as a raw number.
    t.add<FloatDbParam>(419, 1.0f, 200000.0f, 262144.0f, &e.highs_deesser->deesser_limit, -2, 1.0f, 87000.0f, 1.0f, "LdHiDees", "Common", "Extra loudness - De-esser limit", Labels{"De-esser limit|%+.2f dB (%.0f)"}).when(clipper_on).level(0);
    t.add<FloatParam>(468, 0.0f, 1.0f, 1.0f, &e.emphasis_limiters->deesser_slope, 0, 1.0f, "LdHiDeSl", "Common", "Extra loudness - De-esser slope", Labels{"De-esser slope|%.0f%%"}, 100.0f).when(clipper_on).level(0);
    // The de-esser meter is the item that the bottom panels place again as 10277.
    t.add<MonoMeterDisplay>(10277, 0.0f, meter_ring(m.highs_deesser[0]), uint8_t{0}, uint8_t{1}, 15, 0, -1).when(clipper_on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10131, "Highs hole punch protection", 1).when(clipper_on).level(0);
    // The four gap protection switches each write their own clipper flag and all follow
    // clipper_on.
    t.add<BoolParam>(436, &clip.highs_gap_always, "LdGapAlw", "Common", "Extra loudness - Highs gap protection: Always", Labels{"Highs gap protection: Always|%s", "Gap protection Always|%s"}).when(clipper_on).level(0);
    t.add<BoolParam>(437, &clip.highs_gap_always_hq, "LdGapAHq", "Common", "Extra loudness - Highs gap protection: Always HQ", Labels{"Highs gap protection: Always HQ|%s", "Gap protection Always HQ|%s"}).when(clipper_on).level(0);
    t.add<BoolParam>(438, &clip.highs_gap_preemphasized, "LdGapPre", "Common", "Extra loudness - Highs gap protection: Preemphasized", Labels{"Highs gap protection: Preemphasized|%s", "Gap protection Preemphasized|%s"}).when(clipper_on).level(0);
    t.add<BoolParam>(439, &clip.highs_gap_preemphasized_hq, "LdGapPHq", "Common", "Extra loudness - Highs gap protection: Preemphasized HQ", Labels{"Highs gap protection: Preemphasized HQ|%s", "Gap protection Preemphasized HQ|%s"}).when(clipper_on).level(0);
}
