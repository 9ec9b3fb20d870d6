// One step of a factory preset's settings, as the preset data files give it
// (src/presets/data/README.md describes their text form). The generator that
// turns those files into C++ tables reads the names below, so the files, the
// tables and the code that runs them share one vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace presets {

enum class PresetOpKind : uint8_t {
    // Through the parameter items' text forms (between the registry's pull
    // and push): a real, a yes/no value, a choice text, one curve point.
    real,
    boolean,
    text,
    point,
    // Straight into the engine value of a parameter, the item untouched. The
    // drive (#8) is stored as drive - 1 here; the data files may give either
    // form and the generator converts the shown one.
    direct_real,
    direct_bool,
    direct_int,
    direct_key,
    // The engine value of a real parameter times a factor.
    direct_scale,
    // An engine value that no parameter stores (`PresetField`).
    field,
    // A fixed computation on engine values (`PresetStep`).
    step,
    // Runs another body, named in `text`.
    call,
};

// Engine values without a parameter that preset data writes directly.
enum class PresetField : int32_t {
    clip_lane_value,           // the clipper's per-lane value (2.4 after its defaults)
    agc_band_engine_value,     // the AGC's value handed to its band engines (0 after its defaults)
    multiband_upspeed_slot0,   // slot 0 of the classic multiband band arrays
    multiband_downspeed_slot0,
    multiband_clip_slot0,
    second_emphasis_time,      // the second emphasis stage's time (option key, 0 50 us, 1 75 us)
};

enum class PresetStep : int32_t {
    noise_thresholds,          // all eight noise-gate thresholds from the level and band levels
    noise_threshold,           // one of them, the element
    scale_clip_sensitivities,  // #449 x 1.5 x 4/3, #394 x 4/3
    fallback_clipping,         // #546 := (1 + #311) x 0.5
};

// One step. `id` is the parameter id (a `PresetField` or `PresetStep` value
// for those kinds); `element` the curve point or array slot; `real` the value
// of real kinds and the factor of `direct_scale`; `integer` the value of
// yes/no, integer and option-key kinds; `text` the choice text or the called
// body's name.
struct PresetOp {
    PresetOpKind kind;
    int32_t id;
    int32_t element;
    float real;
    int32_t integer;
    const char* text;
};

// A named body: its steps in order.
struct PresetProgram {
    const char* name;
    const PresetOp* ops;
    std::size_t count;
};

// ---- Names as the data files write them ----

struct PresetOpKindName {
    std::string_view name;
    PresetOpKind kind;
};
inline constexpr PresetOpKindName preset_op_kind_names[] = {
    {"real", PresetOpKind::real},
    {"bool", PresetOpKind::boolean},
    {"text", PresetOpKind::text},
    {"point", PresetOpKind::point},
    {"direct-real", PresetOpKind::direct_real},
    {"direct-bool", PresetOpKind::direct_bool},
    {"direct-int", PresetOpKind::direct_int},
    {"direct-key", PresetOpKind::direct_key},
    {"direct-scale", PresetOpKind::direct_scale},
    {"field", PresetOpKind::field},
    {"step", PresetOpKind::step},
    {"call", PresetOpKind::call},
};

struct PresetFieldName {
    std::string_view name;
    PresetField field;
    bool whole_number;  // an option key rather than a real
};
inline constexpr PresetFieldName preset_field_names[] = {
    {"clip-lane-value", PresetField::clip_lane_value, false},
    {"agc-band-engine-value", PresetField::agc_band_engine_value, false},
    {"multiband-upspeed-slot0", PresetField::multiband_upspeed_slot0, false},
    {"multiband-downspeed-slot0", PresetField::multiband_downspeed_slot0, false},
    {"multiband-clip-slot0", PresetField::multiband_clip_slot0, false},
    {"second-emphasis-time", PresetField::second_emphasis_time, true},
};

struct PresetStepName {
    std::string_view name;
    PresetStep step;
    bool takes_element;
};
inline constexpr PresetStepName preset_step_names[] = {
    {"noise-thresholds", PresetStep::noise_thresholds, false},
    {"noise-threshold", PresetStep::noise_threshold, true},
    {"scale-clip-sensitivities", PresetStep::scale_clip_sensitivities, false},
    {"fallback-clipping", PresetStep::fallback_clipping, false},
};

// The shown form of the drive in the data: `direct-drive 8 0 <drive>`.
inline constexpr std::string_view direct_drive_name = "direct-drive";
inline constexpr int32_t drive_parameter_id = 8;

// True for the kinds that go through the parameter items.
inline constexpr bool is_item_kind(PresetOpKind kind) {
    return kind == PresetOpKind::real || kind == PresetOpKind::boolean || kind == PresetOpKind::text ||
           kind == PresetOpKind::point;
}

}  // namespace presets
