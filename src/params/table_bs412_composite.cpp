// Rows: the pages "BS412" with "Details", "Pellarmask" and "Composite
// Clipping" (below "FM Transmitter"), "AM Transmitter", and the root page
// "Processing" with its quick adjustments, which place items of other pages
// again.
#include "clipper/clip.h"
#include "clipper/clip_coordinator.h"
#include "composite/composite_block_generator.h"
#include "dynamics/bs412_limiter.h"
#include "engine/engine.h"
#include "params/table_pass.h"
#include "params/table_switch_ids.h"

namespace {

using table_switch::B412On;
using table_switch::LdVal;
using table_switch::LdEnab;
using table_switch::FmEnab;
using table_switch::FmPreOn;
using table_switch::FmPreOut;
using table_switch::FmEncSte;
using table_switch::FmEncRds;
using table_switch::COMPOS;

// Ids of items added below, read through conditions: demodulated peak clipping 2169, SSB 2153, the
// multipath clipper 2154 and AM asymmetry 2171.
constexpr int32_t COMPLimP = 2169;
constexpr int32_t COMPOSSB = 2153;
constexpr int32_t COMPMpOn = 2154;
constexpr int32_t AmAsymOn = 2171;

// There is no key 0.
const ChoiceOption sideband_type_options[] = {
    {1, "Standard", "Standard", 0},
    {2, "Optimal", "Probably Optimal", 0},
    {3, "Steep Optimal", "Steep Optimal", 0},
    {4, "Hilbert", "Extreme (pure Hilbert) - Bad!", 0},
};

// Keys 0 and 1 only; the direction item's transfer maps any nonzero key to 1.
const ChoiceOption asymmetry_direction_options[] = {
    {0, "Top", "Top", 0},
    {1, "Bottom", "Bottom", 0},
};

}  // namespace

// Adds the BS412, Pellarmask, composite clipping, AM and Processing pages in order. The BS412
// limiter, the clipper, its coordinator and the composite generator are dereferenced without
// checks, so the engine must hold all four when the table is built.
void table_bs412_composite(TablePass& t) {
    Engine& e = t.engine;
    Bs412Limiter& bs = *e.bs412_limiter;
    Clip& clip = *e.clipper;
    ClipCoordinator& coordinator = *clip.coordinator;
    CompositeBlockGenerator& generator = *e.composite_block_generator;

    // Page "BS412", below "FM Transmitter".
    t.page(10249, 2, Labels{"BS412"}).level(0);
    // The section follows whether BS412 is enabled, while the switch itself is available only
    // while FM is active. Every other item on the BS412 and Details pages waits on the BS412
    // switch being active.
    t.section(10115, "General", 1).when([&] { return t.enabled(B412On); }).level(0);
    t.add<BoolParam>(422, &e.B412On, "B412On", "BS412", "Enabled", Labels{"Enabled|%s"}).when([&] { return t.active(FmEnab); }).level(0);
    t.section(10116, "Input signal strength", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(424, 0.0f, 2.0f, 10.0f, &bs.B412Amp, 2, 1.0f, "B412Amp", "BS412", "Input amplification", Labels{"Input amplification|%.2f", "Input amp|%.2f"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.section(10270, "MPX output peak levels", 1).when([&] { return t.active(B412On); }).level(0);
    // All three BS412 graphs share the same two graph_updated flags and differ only in their two
    // byte arguments and height. 10256 and 10257 are built with identical arguments, so the
    // Details page repeats the power graph.
    t.add<Bs412GraphDisplay>(10255, &bs.graph_updated[0], &bs.graph_updated[1], uint8_t{0}, uint8_t{1}, 300, 9.0f).when([&] { return t.active(B412On); }).height(200).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10117, "Target level", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(425, -3.0f, 7.0f, 20.0f, &bs.B412Tar, 2, 1.0f, "B412Tar", "BS412", "Target maximum level (dB)", Labels{"Target maximum level (60 s)|%+.2f dB", "Target|%+.2f dB"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(454, 37.5f, 75.0f, 100.0f, &bs.B412Dev, 1, 1.0f, "B412Dev", "BS412", "Max MPX deviation", Labels{"Max MPX deviation|%.1f kHz", "MPX dev|%.1f kHz"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.section(10271, "MPX output power", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<Bs412GraphDisplay>(10256, &bs.graph_updated[0], &bs.graph_updated[1], uint8_t{1}, uint8_t{0}, 300, 9.0f).when([&] { return t.active(B412On); }).height(250).level(0);

    // Page "Details", below "BS412".
    t.page(10250, 3, Labels{"Details"}).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10118, "Compressor", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(426, -5.0f, 5.0f, 20.0f, &bs.B412Dyn, 2, 1.0f, "B412Dyn", "BS412", "Allowed dynamics (dB)", Labels{"Dynamics|%+.2f dB"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    // Uses the same numeric arguments as the AGC band speeds (381735 and 37279.5625).
    t.add<FloatParam>(450, 0.0f, 1.0f, 1.0f, &bs.attack_speed, -1, 20.0f, "412Up", "Singleband Compressor", "BS412 Attack speed", Labels{"BS412 Compressor upspeed|%7.5f dB/sec/6 dB"}, 381735.0f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(451, 0.0f, 1.0f, 1.0f, &bs.decay_speed, 1, 10.0f, "412Down", "Singleband Compressor", "BS412 Decay speed", Labels{"BS412 Compressor downspeed|%7.5f dB/sec/6 dB"}, 37279.5625f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(452, 0.0f, 5.0f, 10.0f, &bs.remove_peaks_above, 0, 1.0f, "412RPA", "Singleband Compressor", "BS412 Remove remaining peaks above", Labels{"BS412 Remove remaining peaks above|%3.f%%", "Remove above|%3.f%%"}, 100.0f).when([&] { return t.active(B412On); }).level(0);
    t.section(10272, "MPX output power", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<Bs412GraphDisplay>(10257, &bs.graph_updated[0], &bs.graph_updated[1], uint8_t{1}, uint8_t{0}, 300, 9.0f).when([&] { return t.active(B412On); }).height(250).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10119, "Slow response limiter", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(430, 1.0f, 5.0f, 10.0f, &bs.B412Dow, 2, 1.0f, "B412Dow", "BS412", "Volume dropping shape (power)", Labels{"Volume drop speed|^%.2f"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(427, -5.0f, 5.0f, 20.0f, &bs.B412DeE, 2, 1.0f, "B412DeE", "BS412", "De-esser threshold (dB)", Labels{"De-esser threshold|%+.2f dB"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(428, -5.0f, 5.0f, 20.0f, &bs.B412DeB, 2, 1.0f, "B412DeB", "BS412", "De-basser threshold (dB)", Labels{"De-basser threshold|%+.2f dB"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(429, 0.0f, 1.0f, 1.0f, &bs.B412DeBP, 2, 1.0f, "B412DeBP", "BS412", "De-basser pumping vs. bass reduction", Labels{"De-basser pumping vs. bass reduction|%.2f", "Bass/Pump|%.2f"}, 1.0f).when([&] { return t.active(B412On); }).level(0);
    t.section(10120, "Headroom", 1).when([&] { return t.active(B412On); }).level(0);
    t.add<FloatParam>(453, 0.0f, 0.5f, 1.0f, &bs.B412Head, 2, 1.0f, "B412Head", "BS412", "Headroom", Labels{"Headroom|-%.2f dB"}, 1.0f).when([&] { return t.active(B412On); }).level(0);

    // Page "Pellarmask", below "FM Transmitter": places the settings of the page "Pellarmask FM" again.
    t.page(10425, 2, Labels{"Pellarmask", "Pellar"}).level(0);
    // Only ids are given here; the items themselves are added with the Pellarmask FM page. Each
    // alias sets its own level, so 2164 appears from level 2 and the analyzer items from level 4.
    t.section(10426, "Pellarmask (requires Advanced Clipper)", 1).when([&] { return t.active(LdEnab); }).level(0);
    t.alias(434).level(0);
    t.alias(435).level(0);
    t.alias(2164).level(2);
    t.separator(0, 1, 2).level(0);
    // always() makes the analyzer section available regardless of the clipper switch.
    t.section(10523, "RF spectrum analyzer", 2).always().level(0);
    t.alias(2168).level(4);
    t.separator(0, 0, 0).level(4);
    t.alias(10521).width(200).height(400).level(4);

    // Page "Composite Clipping", below "FM Transmitter".
    t.page(10519, 2, Labels{"Composite Clipping", "Clipping"}).level(0);
    t.section(10517, "Composite clipping (required Advanced Clipper)", 1).when([&] { return t.enabled(LdVal); }).level(0);
    // Composite clipping can be switched only with LdVal enabled, FM and the stereo encoder
    // active, and either FmPreOut active or FmPreOn inactive. For example, FmPreOn active with
    // FmPreOut inactive leaves it unavailable.
    t.add<BoolParam>(2151, &e.COMPOS, "COMPOS", "BS412", "Use composite clipping", Labels{"COMPOSITE CLIPPER|%s"}).when([&] { return t.enabled(LdVal) && t.active(FmEnab) && t.active(FmEncSte) && (t.active(FmPreOut) || !t.active(FmPreOn)); }).level(0);
    t.add<FloatDbParam>(2160, 1.0f, 1.2f, 2.0f, &e.LdValCom, 2, 1.0f, 1.0f, 1.0f, "LdValCom", "BS412", "Compposite clipping - Extra loudness", Labels{"Extra Composite clipper drive (Extra Composite Loudness)|%+.2f dB (%.2fx)"}).when([&] { return t.active(COMPOS); }).level(2);
    // The field is a float but the item is an integer. saturating_int converts it for the initial
    // value and for reading back, and writing stores the integer as a float, so 12 becomes 12.0.
    t.add<IntParam>(2161, 0, 20, 50, saturating_int(clip.composite_strictness), "LdQualCo", "BS412", "Composite clipping - Extra loudness - Clipping strictness", Labels{"Composite clipping Strictness (CPU)|%d", "Composite Strictness|%d"}).transfer([&](IntParam& i) { clip.composite_strictness = static_cast<float>(i.value); }, [&](IntParam& i) { i.set_value(saturating_int(clip.composite_strictness)); }).when([&] { return t.active(COMPOS); }).level(1);
    t.add<BoolParam>(2169, &coordinator.demod_peak_clip, "COMPLimP", "BS412", "Composite clipper - Clip demodulated peaks", Labels{"Clip demodulated peaks|%s", "Clip demod peaks|%s"}).when([&] { return t.active(COMPOS); }).width(50).level(2);
    // Waits on the demodulated-peak switch (id 2169), not on COMPOS directly.
    t.add<FloatDbParam>(2170, 1.0f, 1.5f, 2.0f, &coordinator.demod_peak_level, 0, 1.0f, 1.0f, 100.0f, "COMPLimV", "BS412", "Compposite clipping - Clip demodulated peaks at", Labels{"Clip demodulated at|%+.2f dB (%.0f%%)", "Clip demod at|%+.2f dB (%.0f%%)", "Clip at|%+.2f dB (%.0f%%)"}).when([&] { return t.active(COMPLimP); }).width(50).level(2);
    t.add<BoolParam>(2152, &clip.COMPOST, "COMPOST", "BS412", "Composite clipping - Not for low frequencies", Labels{"Also composite clip low frequencies (CPU!)|%s", "Also low freqs (CPU!)|%s"}).when([&] { return t.active(COMPOS); }).width(50).level(3);
    // A float field used as a switch, as with the AGC's mono peak removal: writing stores 1.0 or
    // 0.0, and reading treats any nonzero value as on.
    t.add<BoolParam>(2158, uint8_t{coordinator.preclip_performance != 0.0f}, "COMPMpPO", "BS412", "Composite clipping - Use oversampling during pre-clipping", Labels{"Performance: Not for pre-clipping|%s", "Oversampled pre-clipping (CPU!)|%s", "Oversampled pre-clip (CPU!)|%s", "HQ Pre-clip (CPU!)|%s"}).transfer([&](BoolParam& b) { coordinator.preclip_performance = b.value ? 1.0f : 0.0f; }, [&](BoolParam& b) { b.set_value(coordinator.preclip_performance != 0.0f); }).when([&] { return t.active(COMPOS); }).width(50).level(3);
    t.add<BoolParam>(2153, &generator.ssb_enabled, "COMPOSSB", "BS412", "Composite clipping - Single Side Band mode", Labels{"Single Side Band (SSB)|%s", "SSB|%s"}).when([&] { return t.active(COMPOS); }).width(50).level(2);
    // Waits on the SSB switch (id 2153); the option keys run from 1 to 4.
    t.add<ChoiceParam>(2156, sideband_type_options, 0, 4, 16, &generator.ssb_type, "COMPSSBT", "BS412", "Composite clipper - Single sideband type", Labels{"Type|%s"}).when([&] { return t.active(COMPOSSB); }).width(50).level(3);
    t.add<BoolParam>(2154, &generator.multipath_enabled, "COMPMpOn", "BS412", "Composite clipping - Multipath clipper", Labels{"Multipath clipper|%s", "Performance: Not low freqs|%s"}).when([&] { return t.active(COMPOS); }).width(50).level(4);
    // Waits on the multipath switch (id 2154), so it is unavailable while multipath clipping is
    // off even with composite clipping on.
    t.add<FloatParam>(2155, 0.25f, 2.0f, 5.0f, &generator.multipath_level, 0, 1.0f, "COMPMp", "BS412", "Multipath clipper - level", Labels{"Level|%.0f%%"}, 100.0f).when([&] { return t.active(COMPMpOn); }).width(50).level(4);

    // Page "AM Transmitter", below "Configuration".
    t.page(10525, 1, Labels{"AM Transmitter"}).level(0);
    t.section(10524, "AM asymmetry", 1).when([&] { return t.enabled(AmAsymOn); }).level(1);
    // AM asymmetry can be switched only while composite clipping is inactive, and its direction
    // and strength then wait on this switch.
    t.add<BoolParam>(2171, &e.AmAsymOn, "AmAsymOn", "AM Transmitter", "Asymmetry Enabled", Labels{"AM asymmetric limiting and clipping|%s", "AM asymmetric lim/clip|%s", "AM asymmetric|%s"}).when([&] { return !t.active(COMPOS); }).level(1);
    // The key is bound through transfer: writing turns any nonzero key into 1, and reading sets
    // the key from the stored direction.
    t.add<ChoiceParam>(2172, asymmetry_direction_options, 0, 2, 2, e.AmAsymDr, "AmAsymDr", "AM Transmitter", "Asymmetry Direction", Labels{"Allow bigger peaks to|%s", "Bigger peaks to|%s", "To|%s"}).transfer([&](ChoiceParam& c) { e.AmAsymDr = c.key() != 0 ? 1 : 0; }, [&](ChoiceParam& c) { c.set_key(e.AmAsymDr); }).when([&] { return t.active(AmAsymOn); }).level(1);
    // The asymmetry is at least 1: below it the top and the bottom would swap.
    t.add<FloatParam>(2173, 1.0f, 2.0f, 3.0f, &e.AmAsymSt, 0, 1.0f, "AmAsymSt", "AM Transmitter", "Asymmetry Strength", Labels{"Asymmetry Sttength|%.0f %%"}, 100.0f).beyond({BeyondLimits::below(1.0f, 1.0f)}).when([&] { return t.active(AmAsymOn); }).level(1);

    // Page "Processing", the root of the processing pages: its first items are placed again from other pages.
    t.page(10177, 0, Labels{"Processing"}).level(0);
    // The root page places items from other pages by id, and each alias sets its own width and
    // level here.
    t.separator(0, 1, 2).level(0);
    t.section(10081, "Levels", 2).unchanged().level(0);
    t.alias(6).width(80).level(0);
    t.alias(7).width(80).level(0);
    t.alias(540).width(40).level(0);
    t.section(10368, "Quick sound adjustments", 2).unchanged().level(0);
    t.alias(1890).level(0);
    t.alias(1891).level(0);
    t.alias(228).level(0);
    t.alias(8).level(0);
    t.section(10355, "RDS", 2).unchanged().level(0);
    t.alias(121).width(50).level(0);
    // Uses shown_when rather than when, with the RDS encoder switch as its test; the alias before
    // it gets no condition here.
    t.alias(10260).width(150).shown_when([&] { return t.active(FmEncRds); }).level(0);
}
