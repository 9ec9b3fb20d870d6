/*
 * Tabulates Engine settings with their defaults and the moment each gets it. The tests then check
 * a freshly built engine against the table, and check which settings the partial and the full
 * reset bring back. Each row reads and writes its field through a double, so one loop covers
 * flags, counts and float levels alike. The last test follows the console defaults with the
 * partial reset a preset starts with.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <memory>
#include <vector>

namespace {

// When a setting gets its default: on every reset, only on the full reset, or
// only when the engine is built.
enum class Kind { reset, full, built };

// get and set go through double so that fields of every numeric type fit one table; kind says
// which reset restores value.
struct Setting {
    const char* key;
    std::function<double(const Engine&)> get;
    std::function<void(Engine&, double)> set;
    double value;
    Kind kind;
};

// #field turns the whole token sequence into the key, so array elements such as
// noise_gate_band_level[3] and nested fields such as stream_format.meter_scale work too. The
// setter casts the double back to the field's own type.
#define SETTING(field, value, kind)                                                        \
    Setting {                                                                              \
        #field, [](const Engine& e) { return double(e.field); },                           \
            [](Engine& e, double v) { e.field = static_cast<std::remove_reference_t<decltype(e.field)>>(v); }, value, \
            Kind::kind                                                                     \
    }

// The table is built once, on the first call, as a function-local static.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        SETTING(GlobByps, 0, reset), SETTING(GlobLate, 12, built), SETTING(GlobQual, 1.0, built),
        SETTING(GlobMCor, 1, built), SETTING(MainPreA, 1.0, reset), SETTING(MainPosA, 1.0, reset),
        SETTING(MainPosL, 1, built), SETTING(HaEnab, 0, reset), SETTING(OvEnab, 0, reset),
        SETTING(LdEnab, 0, reset), SETTING(LdBsDc, 0, reset), SETTING(LdBsPrEn, 0, reset),
        SETTING(LdPellar, 0, reset), SETTING(LdPlarLv, 0.91f, full), SETTING(LoEnab, 0, reset),
        SETTING(LoTime, 15.0, reset), SETTING(noise_gate_band_level[3], 1.0, built),
        SETTING(DcEnable, 0, reset), SETTING(NoisEnab, 0, reset), SETTING(NoisDiff, 0, reset),
        SETTING(NoisLevl, 1.0, reset), SETTING(FmHiEnab, 0, reset), SETTING(FmHiDiff, 0, reset),
        SETTING(NdEnable, 0, reset), SETTING(NdDiff, 0, reset), SETTING(NdAftAgc, 1, reset),
        SETTING(AgEnable, 0, reset), SETTING(AgDiff, 0, reset), SETTING(AbEnab, 0, reset),
        SETTING(PACEnab, 0, reset), SETTING(PACDiff, 0, reset), SETTING(StEnable, 1, reset),
        SETTING(StAzimEn, 0, reset), SETTING(StImagEn, 0, reset), SETTING(StBoosEn, 0, reset),
        SETTING(StImDiff, 0, reset), SETTING(StAzFake, 0, reset), SETTING(EqOn, 0, reset),
        SETTING(PhEqOn, 0, reset), SETTING(MbEnable, 0, reset), SETTING(MbDiff, 0, reset),
        SETTING(MbLinkAt, 0, reset), SETTING(MbLinkDc, 0, reset), SETTING(Mb3Enab, 0, reset),
        SETTING(SiEnab, 0, reset), SETTING(SiDiff, 0, reset), SETTING(SiAgc, 0, reset),
        SETTING(Si2Enab, 0, reset), SETTING(Si2Diff, 0, reset), SETTING(BpEnable, 0, reset),
        SETTING(BpPlMode, 0, reset), SETTING(BpPlOrd, 6, reset), SETTING(BpPost, 1, reset),
        SETTING(BpPostReduce, 1, reset), SETTING(BbLowPre, 1, reset), SETTING(BbEnable, 0, reset),
        SETTING(PrEnable, 0, reset), SETTING(FmEnab, 0, reset), SETTING(FmPreOn, 0, reset),
        SETTING(FmPreOut, 0, full), SETTING(FmEncSte, 0, full), SETTING(FmEncRds, 0, full),
        SETTING(FmPilVol, 9.0, full), SETTING(FmRdsVol, 4.5, full), SETTING(FmOverdr, 1.0, reset),
        SETTING(FmMpxOv, 2, reset), SETTING(VwRf, 0, built), SETTING(B412On, 0, reset),
        SETTING(COMPOS, 0, full), SETTING(LdValCom, 1.0, reset), SETTING(AmAsymOn, 0, reset),
        SETTING(AmAsymDr, 0, reset), SETTING(AmAsymSt, 1.25, reset), SETTING(GlobWPX, -1000, built),
        SETTING(GlobWPHi, -1000, built), SETTING(GlobRefr, 1.0, built), SETTING(GlobWinT, 1.0, built),
        SETTING(GlobDSyF, 1, built), SETTING(GlobPolE, 0, reset), SETTING(GlobDGho, 1, built),
        SETTING(MODE, 1, built), SETTING(PresAct, -1, built), SETTING(WebPort, 8080, built),
        SETTING(ScSync, 1, built), SETTING(calibration_tone_on, 0, reset),
        SETTING(calibration_tone_frequency, 30.0, reset), SETTING(sca1_on, 0, full),
        SETTING(sca1_level, 10.0, full), SETTING(sca2_level, 10.0, full), SETTING(sca_bandwidth, 7000.0, full),
        SETTING(composite_frame_processing, 0, full), SETTING(composite_display_trace, 0, reset),
        SETTING(clip_drive_extra, 0.0, reset), SETTING(stream_format.meter_scale, 0.707f, full),
        SETTING(composite_worker_allowed, 1, built), SETTING(settings_changed, 1, built),
        SETTING(channel_count, 2, built), SETTING(engine_delay, 2, built), SETTING(applied_quality, -1.0, built),
        SETTING(applied_order, -1, built), SETTING(applied_delay, -1, built), SETTING(output_selection, 1, built),
    };
    return table;
}

// A value different from the default that the field's type can hold.
double other_value(double v) { return v == 0.0 ? 1.0 : (v == 1.0 ? 0.0 : v + 3.0); }

}  // namespace

TEST(EngineDefaults, ABuiltEngineHoldsEveryDefault) {
    auto e = std::make_unique<Engine>(1);
    // Comparing float(s.value) rather than the double lets defaults given as float literals, such
    // as 0.91f and 0.707f, match the float fields exactly.
    for (const Setting& s : settings()) EXPECT_FLOAT_EQ(float(s.get(*e)), float(s.value)) << s.key;
}

TEST(EngineDefaults, ResetRestoresOnlyItsOwnSettings) {
    auto e = std::make_unique<Engine>(1);
    // other_value swaps 0 and 1, which keeps byte flags in range, and adds 3 to anything else, for
    // example 12 to 15 or -1000 to -997. After the partial reset, only reset-kind rows hold their
    // defaults again; the rest keep the moved values.
    for (const Setting& s : settings()) s.set(*e, other_value(s.value));
    e->set_engine_defaults(Engine::partial_engine_defaults);
    for (const Setting& s : settings()) {
        const double expected = s.kind == Kind::reset ? s.value : other_value(s.value);
        EXPECT_FLOAT_EQ(float(s.get(*e)), float(expected)) << "plain reset, " << s.key;
    }
    for (int pass = 0; pass < 2; ++pass) {  // twice in a row: the same state
        // The full reset restores reset-kind and full-kind rows but leaves built-kind ones moved.
        // The second pass must find the same state.
        e->set_engine_defaults(Engine::full_engine_defaults);
        for (const Setting& s : settings()) {
            const double expected = s.kind == Kind::built ? other_value(s.value) : s.value;
            EXPECT_FLOAT_EQ(float(s.get(*e)), float(expected)) << "full reset " << pass << ", " << s.key;
        }
    }
}

TEST(EngineDefaults, ConsoleDefaultsThenAPresetResetKeepTheTransmitter) {
    auto e = std::make_unique<Engine>(1);
    // apply_console_defaults moves the pre-amplifier to 4 and turns azimuth, AGC and multiband on.
    // The built-kind GlobLate and WebPort keep 12 and 8080.
    e->apply_console_defaults();
    EXPECT_EQ(e->MainPreA, 4.0f);
    EXPECT_EQ(e->StAzimEn, 1);
    EXPECT_EQ(e->AgEnable, 1);
    EXPECT_EQ(e->MbEnable, 1);
    EXPECT_EQ(e->GlobLate, 12);
    EXPECT_EQ(e->WebPort, 8080);
    // A settings file turned the stereo encoder on at 10 % pilot; the reset a
    // preset starts with leaves both.
    e->FmEncSte = 1;
    e->FmPilVol = 10.0f;
    // MainPreA and AgEnable are reset-kind, so they return to 1 and 0, while the full-kind encoder
    // settings stay.
    e->set_engine_defaults(Engine::partial_engine_defaults);
    EXPECT_EQ(e->FmEncSte, 1);
    EXPECT_EQ(e->FmPilVol, 10.0f);
    EXPECT_EQ(e->MainPreA, 1.0f);
    EXPECT_EQ(e->AgEnable, 0);
}
