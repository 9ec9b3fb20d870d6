// The engine settings' defaults: the reset every factory preset starts with,
// the full reset of construction, the console program's own defaults and
// the AGC's start gain.
#include "engine/engine.h"

#include "dynamics/dual_band_agc.h"

void Engine::set_engine_defaults(int flags) {
    // Values of the plain reset.
    calibration_tone_on = 0;
    calibration_tone_kind = 0;
    calibration_tone_frequency = 30.0f;
    calibration_tone_phase = 0.0f;
    GlobByps = 0;
    MainPreA = 1.0f;
    MainPosA = 1.0f;
    HaEnab = 0;
    OvEnab = 0;
    LdEnab = 0;
    LdBsDc = 0;
    LdBsPrEn = 0;
    LoEnab = 0;
    LoTime = 15.0f;
    DcEnable = 0;
    NoisEnab = 0;
    NoisDiff = 0;
    NoisLevl = 1.0f;
    FmHiEnab = 0;
    FmHiDiff = 0;
    AgEnable = 0;
    AgDiff = 0;
    AbEnab = 0;
    PACEnab = 0;
    PACDiff = 0;
    StEnable = 1;
    StAzimEn = 0;
    StImagEn = 0;
    StBoosEn = 0;
    StImDiff = 0;
    StAzFake = 0;
    EqOn = 0;
    PhEqOn = 0;
    MbEnable = 0;
    MbDiff = 0;
    MbLinkAt = 0;
    MbLinkDc = 0;
    Mb3Enab = 0;
    SiEnab = 0;
    SiDiff = 0;
    SiAgc = 0;
    Si2Enab = 0;
    Si2Diff = 0;
    BpEnable = 0;
    BpPlMode = 0;
    BpPlOrd = 6;
    BpPost = 1;
    BpPostReduce = 1;
    BbLowPre = 1;
    BbEnable = 0;
    PrEnable = 0;
    FmEnab = 0;
    FmPreOn = 0;
    LdValCom = 1.0f;
    AmAsymOn = 0;
    AmAsymDr = 0;
    AmAsymSt = 1.25f;
    composite_display_trace = 0;
    clip_drive_extra = 0.0f;

    // The full reset also restores what a factory preset inherits from the
    // settings before it: the transmitter's levels and switches.
    if (flags & 1) {
        stream_format.meter_scale = 0.707f;
        composite_frame_processing = 0;
        sca1_on = 0;
        sca2_on = 0;
        FmEncSte = 0;
        FmEncRds = 0;
        FmPreOut = 0;
        COMPOS = 0;
        sca1_level = 10.0f;
        sca2_level = 10.0f;
        FmPilVol = 9.0f;
        FmRdsVol = 4.5f;
        sca_bandwidth = 7000.0f;
        LdPlarLv = 0.91f;
    }

    FmMpxOv = 2;
    FmOverdr = 1.0f;
    NdAftAgc = 1;
    LdPellar = 0;
    B412On = 0;
    NdEnable = 0;
    NdDiff = 0;
    GlobPolE = 0;
}

void Engine::apply_console_defaults() {
    MainPreA = 4.0f;  // +12.04 dB
    StAzimEn = 1;
    AgEnable = 1;
    MbEnable = 1;
}

void Engine::update_agc_start_gain() {
    float d = 32768.0f * agc->startup_level * MainPreA;
    if (!(d > 1.0f)) d = 1.0f;
    const float q = agc->agc_target * 0.01f / d;
    // A target that is not a number starts at unity.
    const float g = q < 0.0f ? 0.0f : (q > 0.01f || !(q == q) ? 0.01f : q);
    agc->set_start_gain(g);
    second_agc->set_start_gain(g);
}
