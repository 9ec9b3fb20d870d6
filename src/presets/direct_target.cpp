/*
 * Resolves a parameter id or a preset field to a raw pointer into the engine, tagged with the
 * pointer's type. A few ids are matched first against fixed engine and clipper fields; all other
 * ids go through the registry item's bound pointer, chosen by the item's runtime class.
 */
#include "presets/direct_target.h"

#include "clipper/clip.h"
#include "dynamics/classic_multiband.h"
#include "dynamics/dual_band_agc.h"
#include "engine/engine.h"
#include "filters/fft_emphasis_filter.h"
#include "params/choice_params.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"

namespace presets {

namespace {

DirectTarget real_target(float* f) {
    DirectTarget t;
    t.type = DirectTarget::Type::real;
    t.real = f;
    return t;
}

// Parameters whose table row converts between the item and the engine
// instead of binding the item to the field: the drive (the engine keeps
// drive - 1) and the clipper's whole-number settings held in real fields.
DirectTarget converted_target(Engine& engine, int32_t id) {
    // The clipper is dereferenced for every id, so engine.clipper must be set even when the id is
    // not one of the cases below.
    Clip& clip = *engine.clipper;
    switch (id) {
        // The target is the field that holds drive minus 1, so a writer stores the drive with 1
        // already subtracted.
        case drive_parameter_id:
            return real_target(&engine.clip_drive_extra);
        case 395:
            return real_target(&clip.deep_bass_boost_edge);  // "LdBsClF1"
        case 396:
            return real_target(&clip.deep_bass_end_edge);  // "LdBsClF2"
        case 397:
            return real_target(&clip.strictness);  // "LdQual"
        case 398:
            return real_target(&clip.tone_width_limit);  // "LdSmooW"
        default:
            return {};
    }
}

}  // namespace

DirectTarget parameter_target(ParameterRegistry& registry, Engine& engine, int32_t id) {
    // Converted ids are checked first, so their items' bindings are never used.
    if (DirectTarget t = converted_target(engine, id); t.type != DirectTarget::Type::none) return t;
    ParamItem* item = registry.item_at_id(id);
    DirectTarget t;
    // The casts run in this order and the first class that matches with a non-null bound wins; a
    // null item fails every cast and gives type none.
    if (auto* f = dynamic_cast<FloatParam*>(item); f && f->bound) {
        t.type = DirectTarget::Type::real;
        t.real = f->bound;
    } else if (auto* b = dynamic_cast<BoolParam*>(item); b && b->bound) {
        t.type = DirectTarget::Type::byte;
        t.byte = b->bound;
    } else if (auto* c = dynamic_cast<ChoiceParam*>(item); c && c->bound) {
        // A choice item's option key is written through the integer pointer, tagged option_key so
        // that the writer can tell it apart from a plain integer.
        t.type = DirectTarget::Type::option_key;
        t.integer = c->bound;
    } else if (auto* i = dynamic_cast<IntParam*>(item); i && i->bound) {
        t.type = DirectTarget::Type::integer;
        t.integer = i->bound;
    }
    return t;
}

DirectTarget field_target(Engine& engine, PresetField field) {
    DirectTarget t;
    switch (field) {
        case PresetField::clip_lane_value:
            return real_target(&engine.clipper->lane_value);
        case PresetField::agc_band_engine_value:
            return real_target(&engine.agc->norm_seconds);
        case PresetField::multiband_upspeed_slot0:
            return real_target(&engine.classic_multiband->upspeed_slot0);
        case PresetField::multiband_downspeed_slot0:
            return real_target(&engine.classic_multiband->downspeed_slot0);
        case PresetField::multiband_clip_slot0:
            return real_target(&engine.classic_multiband->clip_factor_slot0);
        case PresetField::second_emphasis_time:
            t.type = DirectTarget::Type::option_key;
            t.integer = &engine.emphasis_split_filter->time_constant_choice;
            return t;
    }
    // A value outside the listed enumerators reaches this line and gives type none.
    return t;
}

}  // namespace presets
