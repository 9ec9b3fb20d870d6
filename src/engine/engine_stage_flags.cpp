// The stage activity flags: the rules that combine several settings into one
// decision of the block chain live here and nowhere else. Computed in this
// order; a flag that reads an earlier one reads its new value.
#include <cmath>

#include "dynamics/bs412_limiter.h"
#include "stage/channel_delay.h"
#include "engine/engine.h"
#include "filters/fft_block_filter.h"
#include "filters/stereo_boost.h"
#include "filters/stereo_image.h"

namespace {

// Strictly between the two single-precision bounds, compared in double
// precision as the settings are.
bool inside(float value, float low, float high) {
    const double v = value;
    return v > static_cast<double>(low) && v < static_cast<double>(high);
}

// The image parameters at their neutral values: the stage would change
// nothing.
bool neutral_image(const StereoImage& image) {
    const double width = image.width_amount;
    return inside(image.phase_amount, 0.991f, 1.009f) && image.max_angle >= 0.999f &&
           image.max_separation >= 0.999f && !image.center_bass && width >= static_cast<double>(0.99f) &&
           width <= static_cast<double>(1.01f) && inside(image.mono_stereo, -0.01f, 0.01f);
}

}  // namespace

void Engine::update_stage_flags() {
    lossy_preemphasis = LoEnab && !FmEnab && LoTime > 0.0f ? 1 : 0;
    effective_clip_drive = clip_drive_extra * (block_composite_ran ? LdValCom : 1.0f);
    stereo_image_difference = StImDiff;
    stereo_image_active = StImagEn && !neutral_image(*stereo_image) ? 1 : 0;
    const double shift = stereo_image->phase_shift;
    stereo_image_after_boost = StImagEn && StBoosEn &&
                                       (shift <= static_cast<double>(-0.01f) || shift >= static_cast<double>(0.01f) ||
                                        stereo_image_active)
                                   ? 1
                                   : 0;
    stereo_image_first_on =
        (StAzimEn || StImagEn) &&
                (!stereo_image_after_boost || (StBoosEn && StAzimEn && stereo_image->azimuth_limit > 0.0f))
            ? 1
            : 0;
    agc_on = AgEnable;
    post_agc_compressor_on = AgEnable && PACEnab ? 1 : 0;
    equalizer_on = EqOn;
    phase_equalizer_on = PhEqOn;
    classic_multiband_on = MbEnable && !Mb3Enab ? 1 : 0;
    fft_multiband_on = Mb3Enab;
    stereo_boost_on =
        StBoosEn && (!classic_multiband_on || stereo_image_after_boost || stereo_boost->reverb_protection) ? 1 : 0;
    emphasis_on = FmPreOn || lossy_preemphasis ? 1 : 0;
    phase_rotator_on = PrEnable;
    singleband_on = SiEnab && !Si2Enab ? 1 : 0;
    singleband_2_on = Si2Enab;
    fake_stereo_on = StAzFake && std::fabs(static_cast<double>(channel_delay->delay_time)) > 0.00005 ? 1 : 0;
    band_filter_on = BpEnable;
    pre_lowpass_on = BpEnable && BbLowPre ? 1 : 0;
    lowpass_above_10k = BpEnable && output_filter->lowpass_frequency > 10000.0f ? 1 : 0;
    highpass_on = BpEnable && output_filter->highpass_frequency > 1.0f ? 1 : 0;
    composite_clip_allowed = FmEnab && FmEncSte && (FmPreOut || !FmPreOn) && LdEnab ? 1 : 0;
    composite_clipping_on = COMPOS && composite_clip_allowed ? 1 : 0;
    highpass_phase_linear = BpPlMode == 0 ? (block_order > 10 ? 1 : 0) : BpPlMode == 1 ? 1 : 0;
    highpass_post_on = BpPost && block_order > 10 ? 1 : 0;
    output_filter_on =
        BpEnable && (!lowpass_above_10k || !classic_multiband_on || output_filter->highpass_frequency > 1.0f) ? 1 : 0;
    pre_amp_gain = MainPreA;
    mpx_oversampling_on = FmMpxOv == 1 || FmMpxOv == 2 ? 1 : 0;
    oversampled_limiting_on = OvEnab;
    bs412_on = B412On;
    clipper_on = LdEnab;
    bass_protection_on = LdBsPrEn && LdEnab ? 1 : 0;
    rf_spectrum_on = VwRf && FmEnab && FmEncSte && (!FmPreOn || FmPreOut) ? 1 : 0;
    // The audio share is the previous reconfiguration's: it is recomputed
    // after the flags.
    bs412_limiter->set_fm_levels(FmEnab, FmEncSte, FmPilVol, FmEncRds, FmRdsVol, audio_share, FmPreOn);
    fm_preemphasis_only = FmEnab && FmPreOn && !FmPreOut && !FmEncSte && !FmEncRds ? 1 : 0;
}
