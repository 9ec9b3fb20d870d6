// Rows: the page "Natural Dynamics" (shown only while the configuration
// override asks for it) and its page "Band settings" with nine band pairs.
#include "dynamics/natural_dynamics.h"
#include "engine/engine.h"
#include "params/table_pass.h"

namespace {

constexpr int32_t OVER_ND = 531;
constexpr int32_t NdEnable = 469;

}  // namespace

void table_natural_dynamics(TablePass& t) {
    Engine& e = t.engine;
    ParameterRegistry& r = t.registry;
    NaturalDynamics& nd = *e.natural_dynamics;
    auto on = [&] { return t.active(NdEnable); };

    // Page "Natural Dynamics": shown while the override switch is set (its
    // value alone, whatever its enabled flag).
    BoolParam* override_switch = r.bool_item_at_id(OVER_ND);
    t.page(10210, 1, Labels{"Natural Dynamics", "Dynamics"}).shown(override_switch && override_switch->value).level(0);
    t.section(10087, "General", 1).when(on).level(0);
    t.add<BoolParam>(469, &e.NdEnable, "NdEnable", "Natural Dynamics", "Enabled", Labels{"Enabled|%s"}).unchanged().level(0);
    t.add<BoolParam>(470, &e.NdDiff, "NdDiff", "Natural Dynamics", "Difference", Labels{"Difference|%s"}).when(on).level(1);
    t.add<BoolParam>(471, &e.NdAftAgc, "NdAftAgc", "Natural Dynamics", "After AGC", Labels{"After AGC (do AGC first)|%s"}).when(on).level(0);
    t.separator(0, 1, 1).level(0);
    t.section(10088, "Settings", 1).when(on).level(0);
    t.add<FloatDbParam>(472, 0.0f, 20.0f, 100.0f, &nd.expected_input_level, 2, 2.0f, 1.0f, 1.0f, "NdInput", "Natural Dynamics", "Expected input level", Labels{"Expected input level|%+4.2f dB (%.2f)", "Expected input|%+4.2f dB"}).when(on).level(0);
    t.add<FloatParam>(473, 0.0f, 5.0f, 10.0f, &nd.effect_strength, 0, 1.0f, "NdMult", "Natural Dynamics", "Effect strength", Labels{"Effect strength|%.0f%%", "Strength|%.0f%%"}, 100.0f).when(on).level(0);
    t.add<FloatParam>(474, 0.0f, 100.0f, 1000.0f, &nd.smooth_time, 1, 1.0f, "NdSmooTi", "Natural Dynamics", "Smooth time", Labels{"Smooth time|%.1f", "Smooth|%.1f"}, 1.0f).when(on).level(0);
    t.add<BoolParam>(475, &nd.keep_transients, "NdKeepTr", "Natural Dynamics", "Keep transients", Labels{"Keep transients|%s"}).when(on).level(0);
    t.add<FloatParam>(476, 0.0f, 1.0f, 1.0f, &nd.half_value_time, 2, 1.0f, "NdHalfTi", "Natural Dynamics", "Half value time", Labels{"Half value time|%.2f", "Half time|%.2f"}, 1.0f).when(on).level(0);

    // Page "Band settings": the two values of band i, band by band. The
    // stage keeps band i at array index i - 1.
    t.page(10211, 2, Labels{"Band settings"}).level(0);
    t.separator(0, 1, 2).level(0);
    t.section(10089, "Band settings", 2).when(on).level(0);
    for (int i = 1; i <= NaturalDynamics::groups; ++i) {
        t.add<FloatParam>(476 + i, 1.0f, 10000.0f, 32768.0f, &nd.expected_max_volume[i - 1], 0, 1.0f, r.format_text("NdInpu%d", i), "Natural Dynamics", r.format_text("Expected maximum volume - Band %d", i), Labels{r.format_text("Band %d Expected maximum volume|%%.0f", i), r.format_text("Expected %d|%%.0f", i)}, 1.0f).when(on).level(0);
        t.add<FloatParam>(485 + i, 0.0f, 5.0f, 10.0f, &nd.max_boost[i - 1], 0, 1.0f, r.format_text("NdMult%d", i), "Natural Dynamics", r.format_text("Maximum relative boost - Band %d", i), Labels{r.format_text("Band %d Maximum boost|%%.0f%%%%", i), r.format_text("Boost %d|%%.0f%%%%", i)}, 100.0f).when(on).level(0);
    }
}
