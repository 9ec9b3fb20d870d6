/*
 * Rescales engine fields and registry items for the US FM variant of a preset, and scales the
 * clipper sensitivities.
 */
#include "presets/preset_adjustments.h"

#include "clipper/clip.h"
#include "engine/engine.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"

namespace presets {

namespace {

constexpr int highs_priority_id = 443;  // "LdHiPrio"
constexpr float highs_priority_ceiling = 1.15f;
constexpr float highs_priority_growth = 1.5f;
// 1 / 1.15 rounded to single precision is 0.8695652; the adjustment uses the
// next value up, so that the drive 1.15 becomes exactly 1.0.
constexpr float us_drive_factor = 0.86956525f;
constexpr float four_thirds = 1.3333334f;  // 4/3 in single precision

}  // namespace

// The result is never below `v`: values under 1.15 grow by 1.5 but stop at 1.15 (0.5 gives 0.75,
// 1.0 gives 1.15), and values above 1.15 stay as they are (2.0 stays 2.0).
float us_highs_priority(float v) {
    const float grown = highs_priority_growth * v;
    const float m = highs_priority_ceiling > grown ? grown : highs_priority_ceiling;
    return v > m ? v : m;
}

void us_fm_adjust_fields(Engine& engine, float factor) {
    // The field holds drive minus 1, so the drive itself is divided and the 1 taken off again:
    // 0.15 with factor 1.15 gives 1.15 / 1.15 - 1, which is 0.
    engine.clip_drive_extra = (engine.clip_drive_extra + 1.0f) / factor - 1.0f;
    engine.clipper->highs_priority = us_highs_priority(engine.clipper->highs_priority);
    engine.settings_changed = 1;
}

void us_fm_adjust_params(ParameterRegistry& registry) {
    // Missing items are skipped; the item at id 8 is scaled by the rounded-up factor.
    if (FloatParam* drive = registry.float_item_at_id(8)) drive->set_value(drive->get_value() * us_drive_factor);
    if (FloatParam* priority = registry.float_item_at_id(highs_priority_id))
        priority->set_value(us_highs_priority(priority->get_value()));
}

void scale_clip_sensitivities(Engine& engine) {
    Clip& clip = *engine.clipper;
    // The highs are multiplied by 1.5 and then by 4/3, about 2 overall; the mids by 4/3 alone.
    clip.highs_sensitivity = clip.highs_sensitivity * 1.5f * four_thirds;
    clip.mids_sensitivity = clip.mids_sensitivity * four_thirds;
    engine.settings_changed = 1;
}

}  // namespace presets
