// Rows: the pages "Bandpass" (the output filter), "Phase Shaping" (the
// phase delay equaliser's curve), "Bass Boost" (with the order of its four
// frequencies) and "Phase rotation" (two rotator stages).
#include "dynamics/bass_boost.h"
#include "engine/engine.h"
#include "stage/meter_history.h"
#include "filters/fft_block_filter.h"
#include "filters/phase_equalizer.h"
#include "filters/phase_rotator_convolver.h"
#include "filters/phase_rotator_fir.h"
#include "params/curve_param.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::BbEnable;
using table_switch::PrEnable;

// IDs of parameters whose values the predicates and order rules below read; all except GlobLate
// are registered in this function under the same numbers.
constexpr int32_t BpEnable = 98;
constexpr int32_t BpHigFrq = 100;
constexpr int32_t BpPlMode = 243;
constexpr int32_t BpPost = 407;
constexpr int32_t PhEqOn = 1894;
constexpr int32_t BbFrq1 = 247;
constexpr int32_t BbFrq2 = 248;
constexpr int32_t BbHFrq1 = 249;
constexpr int32_t BbHFrq2 = 250;
constexpr int32_t GlobLate = 263;

// Key 1 (always phase linear) hides the highpass order row.
const ChoiceOption highpass_linearity_options[] = {
    {0, "Auto", "Automatic selection - phase linear if it does not cause artifacts", 0},
    {1, "Yes", "Always phase linear - causes artifacts at lower latency values", 0},
    {2, "No", "Never phase linear", 0},
};

// Each key equals the filter order it shows.
const ChoiceOption highpass_order_options[] = {
    {2, "2", "2", 0},
    {4, "4", "4", 0},
    {6, "6", "6", 0},
    {8, "8", "8", 0},
};

}  // namespace

// Builds four pages in order: the output filter, the phase delay equaliser, the bass boost and the
// phase rotator. It binds rows to engine fields and to the stage objects dereferenced below, which
// must all exist.
void table_output_phase_bass(TablePass& t) {
    Engine& e = t.engine;
    FftBlockFilter& out = *e.output_filter;
    BassBoost& bb = *e.bass_boost;
    PhaseRotatorConvolver& rot = *e.phase_rotator_convolver;
    MeterHistories& m = *e.meters;
    auto filter_on = [&] { return t.active(BpEnable); };
    // Highpass detail rows appear only while the filter is active and the highpass frequency is
    // above 0, so at 0 Hz they are hidden.
    auto highpass_on = [&] { return filter_on() && t.float_value(BpHigFrq) > 0.0f; };
    auto boost_on = [&] { return t.active(BbEnable); };
    auto rotator_on = [&] { return t.active(PrEnable); };
    // Reads the live value, so each order rule below sees its partner frequencies as they stand
    // when the change is made.
    auto frequency = [&](int32_t id) { return t.float_value(id); };

    // Page "Bandpass".
    t.page(10228, 1, Labels{"Bandpass"}).level(0);
    // Section headers here test enabled, while the rows test active.
    t.section(10101, "General", 1).when([&] { return t.enabled(BpEnable); }).level(0);
    t.add<BoolParam>(98, &e.BpEnable, "BpEnable", "Output Filter", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10102, "Highpass", 1).when([&] { return t.enabled(BpEnable); }).level(0);
    t.add<FloatParam>(100, 0.0f, 150.0f, 3840000.0f, &out.highpass_frequency, 0, 1.0f, "BpHigFrq", "Output Filter", "Highpass filter", Labels{"Highpass frequency|%.0f Hz", "Highpass|%.0f Hz"}, 1.0f).when(filter_on).level(0);
    t.add<ChoiceParam>(243, highpass_linearity_options, 0, 3, 5, &e.BpPlMode, "BpPlMode", "Output Filter", "Highpass filter linearity", Labels{"Phase linear highpass filter|%s", "HPF phase linear|%s"}).when(highpass_on).level(1);
    // Shown for keys 0 (Auto) and 2 (No) and hidden for 1 (Yes), since the label limits the order
    // to the non-phase-linear filter.
    t.add<ChoiceParam>(379, highpass_order_options, 0, 4, 20, &e.BpPlOrd, "BpPlOrd", "Output Filter", "Non-phase-linear highpass filter order", Labels{"Highpass filter order (non-phase linear)|%s", "Highpass order (non-phase linear)|%s", "HPF order (non-phase linear)|%s"}).when([&] { return highpass_on() && t.choice_key(BpPlMode) != 1; }).level(2);
    t.add<BoolParam>(407, &e.BpPost, "BpPost", "Output Filter", "Highpass post filter", Labels{"Post filter to avoid DC offset|%s"}).when(highpass_on).level(3);
    // Follows the post filter switch 407 alone; 407 itself appears only under highpass_on.
    t.add<BoolParam>(408, &e.BpPostReduce, "BpPost", "Output Filter", "Highpass post filter - avoid artifacts", Labels{"Reduce post filter artifacts|%s"}).when([&] { return t.active(BpPost); }).level(3);
    t.separator(0, 1, 1).level(0);
    t.section(10103, "Lowpass", 1).when([&] { return t.enabled(BpEnable); }).level(0);
    t.add<FloatParam>(99, 0.0f, 24000.0f, 3840000.0f, &out.lowpass_frequency, 0, 1.0f, "BpLowFrq", "Output Filter", "Lowpass filter", Labels{"Lowpass frequency|%.0f Hz", "Lowpass|%.0f Hz"}, 1.0f).when(filter_on).level(0);
    t.add<BoolParam>(1884, &e.BbLowPre, "BbLowPre", "Output Filter", "Lowpass filter before processing", Labels{"Filter before processing (never below 16 kHz)|%s", "Filter before processing|%s", "Before processing|%s"}).when(filter_on).level(3);

    // Page "Phase Shaping".
    t.page(10507, 1, Labels{"Phase Shaping"}).level(4);
    t.separator(0, 1, 3).level(0);
    t.section(10508, "Phase Delay Equalizer", 3).unchanged().level(0);
    t.add<BoolParam>(1894, &e.PhEqOn, "PhEqOn", "Phase Equalizer", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.separator(0, 0, 0).level(0);
    // After creation, the curve's point_reach is set to PhaseEqualizer::delay_reach.
    t.add<CurveParam>(1895, &e.phase_equalizer->curve, "PhEqPeq", "Phase Equalizer", "PEQ", Labels{"PEQ|"}).when([&] { return t.active(PhEqOn); }).then([](CurveParam& c) { c.point_reach = PhaseEqualizer::delay_reach; }).width(300).height(400).level(0);

    // Page "Bass Boost". The frequency pass keeps each filter's start at
    // least 50 Hz below its end and the input filter's end at or below the
    // output filter's start; a changed frequency moves, its partner stays.
    t.page(10229, 1, Labels{"Bass Boost"}).level(0);
    t.section(10104, "General", 1).when([&] { return t.enabled(BbEnable); }).level(0);
    t.add<BoolParam>(244, &e.BbEnable, "BbEnable", "Bass Boost", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(245, &bb.BbDiff, "BbDiff", "Bass Boost", "Difference", Labels{"Difference|%s"}).when(boost_on).level(1);
    t.section(10105, "Strength", 1).when([&] { return t.enabled(BbEnable); }).level(0);
    t.add<FloatParam>(529, 0.0f, 3.0f, 10.0f, &bb.BbStren, 0, 1.0f, "BbStren", "Bass Boost", "Strength", Labels{"Strength|%3.f%%"}, 100.0f).when(boost_on).level(0);
    t.section(10263, "Bass amplification", 1).when(boost_on).level(0);
    t.add<StereoMeterDisplay>(10261, 0.0f, meter_ring(m.bass_boost[0]), meter_ring(m.bass_boost[1]), uint8_t{1}, uint8_t{1}, 12, "").when(boost_on).level(0);
    t.separator(0, 1, 1).level(1);
    t.section(10106, "Frequencies", 1).when([&] { return t.enabled(BbEnable); }).level(1);
    t.add<FloatParam>(247, 0.0f, 1000.0f, 44100.0f, &bb.BbFrq1, 0, 1.0f, "BbFrq1", "Bass Boost", "Start lowpass frequency of input filter", Labels{"Maximum boost from 0 upto|%4.f Hz"}, 1.0f).when(boost_on)
        .keep_order([&](float v) {
            // Caps the input filter's start at its end minus 50, with a floor of 0. Example: an
            // end of 120 Hz and a new start of 100 Hz give 70 Hz; an end of 30 Hz forces 0.
            const float limit = frequency(BbFrq2) - 50.0f < 0.0f ? 0.0f : frequency(BbFrq2) - 50.0f;
            return v >= limit ? limit : v;
        })
        .level(1);
    t.add<FloatParam>(248, 0.0f, 1000.0f, 44100.0f, &bb.BbFrq2, 0, 1.0f, "BbFrq2", "Bass Boost", "End lowpass frequency of input filter", Labels{"Then dropping to no boost at|%4.f Hz"}, 1.0f).when(boost_on)
        .keep_order([&](float v) {
            // Raises the input filter's end to at least its start + 50, then caps it at the output
            // filter's start, and the cap wins when both conflict. Example: start 100, output
            // start 130 and a new end of 110 give 150, then 130.
            const float a = v > frequency(BbFrq1) + 50.0f ? v : frequency(BbFrq1) + 50.0f;
            return a >= frequency(BbHFrq1) ? frequency(BbHFrq1) : a;
        })
        .level(1);
    t.add<FloatParam>(249, 0.0f, 1000.0f, 44100.0f, &bb.BbHFrq1, 0, 1.0f, "BbHFrq1", "Bass Boost", "Start lowpass frequency of output filter", Labels{"Allow harmonics from 0 upto|%4.f Hz"}, 1.0f).when(boost_on)
        .keep_order([&](float v) {
            // Raises the output filter's start to at least the input filter's end, then caps it at
            // its own end minus 50, and the cap wins. Example: input end 150, output end 180 and a
            // new value of 140 give 150, then 130.
            const float a = v > frequency(BbFrq2) ? v : frequency(BbFrq2);
            return a >= frequency(BbHFrq2) - 50.0f ? frequency(BbHFrq2) - 50.0f : a;
        })
        .level(1);
    t.add<FloatParam>(250, 0.0f, 1000.0f, 44100.0f, &bb.BbHFrq2, 0, 1.0f, "BbHFrq2", "Bass Boost", "End lowpass frequency of output filter", Labels{"Then drop to no harmonics at|%4.f Hz"}, 1.0f).when(boost_on)
        .keep_order([&](float v) { return v > frequency(BbHFrq1) + 50.0f ? v : frequency(BbHFrq1) + 50.0f; })
        .level(1);
    t.section(10107, "Behavior", 1).when([&] { return t.enabled(BbEnable); }).level(2);
    t.add<BoolParam>(252, &bb.BbClpRel, "BbClpRel", "Bass Boost", "Clip level is relative to estimated maximum level", Labels{"Relative to automatically detected peak level|%s", "Relative|%s"}).when(boost_on).level(2);
    // The clip level is shown as a percentage through the factor 100.
    t.add<FloatParam>(251, 0.0f, 2.5f, 10.0f, &bb.BbClp, 0, 1.0f, "BbClp", "Bass Boost", "Clip level", Labels{"Maximum bass peak level|%3.f%%"}, 100.0f).when(boost_on).level(2);
    t.add<BoolParam>(253, &bb.BbPreLou, "BbPreLou", "Bass Boost", "Preserve louder peaks", Labels{"Preserve louder peaks if needed to preserve bass volume|%s", "Preserve louder|%s"}).when(boost_on).level(2);

    // Page "Phase rotation": the shaping values belong to the convolving
    // rotator, the look values to the low-latency one.
    t.page(10231, 1, Labels{"Phase rotation"}).level(0);
    t.section(10108, "General", 1).when([&] { return t.enabled(PrEnable); }).level(0);
    t.add<BoolParam>(257, &e.PrEnable, "PrEnable", "Phase Rotator", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.separator(0, 1, 1).level(2);
    t.section(10109, "Behavior", 1).when([&] { return t.enabled(PrEnable); }).level(2);
    // The rotation's design takes a start and a speed of at least 1 Hz and a
    // smoothness within 0 .. 1.
    t.add<FloatParam>(258, 0.0f, 5000.0f, 44100.0f, &rot.PrFrq, 0, 1.0f, "PrFrq", "Phase Rotator", "Start frequency", Labels{"Start frequency|%4.f Hz"}, 1.0f).beyond({BeyondLimits::below(1.0f, 1.0f)}).when(rotator_on).level(2);
    t.add<FloatParam>(259, 0.0f, 5000.0f, 44100.0f, &rot.PrSpd, 0, 1.0f, "PrSpd", "Phase Rotator", "Start speed", Labels{"Initial speed|%4.f Hz"}, 1.0f).beyond({BeyondLimits::below(1.0f, 1.0f)}).when(rotator_on).level(2);
    t.add<FloatParam>(260, 0.0f, 8.0f, 20.0f, &rot.PrRot, 2, 1.0f, "PrRot", "Phase Rotator", "Number of rotations", Labels{"Rotations|%.2f"}, 1.0f).when(rotator_on).level(2);
    t.add<FloatParam>(261, 0.9f, 1.0f, 1.0f, &rot.PrSmoot, 1, 1.0f, "PrSmoot", "Phase Rotator", "Smoothness", Labels{"Smooth|%5.1f%%"}, 100.0f).beyond({BeyondLimits::below(0.0f, 0.0f), BeyondLimits::above(1.0f, 1.0f)}).when(rotator_on).level(2);
    t.section(10266, "Effect", 1).when(rotator_on).level(0);
    t.add<PhaseRotationDisplay>(10253, &rot.display_updated).when(rotator_on).level(0);
    t.separator(0, 1, 1).level(3);
    t.section(10110, "Low latency", 1).when([&] { return t.enabled(PrEnable); }).level(3);
    // Low-latency rows appear only while the rotator is active and the GlobLate choice key is 10
    // or less.
    auto low_latency = [&] { return rotator_on() && t.choice_key(GlobLate) <= 10; };
    // Look-back and look-ahead are whole sample counts on the low-latency rotator.
    t.add<IntParam>(332, 0, 400, 1000, &e.phase_rotator_fir->MbIBack, "MbIBack", "Phase Rotator", "Low latency look back samples", Labels{"Low Latency Look back|%d samples"}).when(low_latency).level(3);
    t.add<IntParam>(333, 0, 100, 1000, &e.phase_rotator_fir->MbIAhead, "MbIAhead", "Phase Rotator", "Low latency look ahead samples", Labels{"Low Latency Look ahead (increases latency)|%d samples", "Low Latency Look ahead (adds latency)|%d samples", "Low Latency Look ahead|%d samples"}).when(low_latency).level(3);
}
