// The parameter table's walk: one ordered list of rows, written as code, one
// row per line, run in every pass mode. A row creates its item in the create
// pass and fetches the item at the same running position in every other
// pass, then applies that pass's step (level, enabled rule, shown rule,
// transfer, frequency order) and its chained setters, which run in every
// pass. Computations that a row places around its item are plain statements
// beside the row: they run in every pass, like the row.
//
//   t.add<BoolParam>(351, &dc.DcEnable, "DcEnable", "Declipper", "Enabled",
//                    Labels{"Enabled|%s"}).unchanged().level(0);
//
// `add` takes the item's constructor arguments after the owner; items bound
// to an engine field (pointer constructors) move their value across in the
// transfer passes by themselves, rows with a conversion use the value
// constructor and give their own `transfer` hooks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "params/choice_params.h"
#include "params/display_items.h"
#include "params/layout_items.h"
#include "params/numeric_params.h"
#include "params/parameter_registry.h"
#include "params/text_param.h"

class Engine;

// The minimum user-interface level of items that no level shows.
inline constexpr int level_never = 100;

class TablePass {
public:
    TablePass(ParameterRegistry& registry, Engine& engine, TablePassMode mode);
    TablePass(const TablePass&) = delete;
    TablePass& operator=(const TablePass&) = delete;

    bool creating() const { return mode == create_items; }

    // ---- Terms of enabled and shown rules (items looked up by id) ----
    // Switch: the yes/no item exists, is enabled and is on.
    bool active(int32_t id) const;
    // Follows: the item exists and its enabled flag is set.
    bool enabled(int32_t id) const;
    // The choice item's current key (-1 when there is no such item).
    int32_t choice_key(int32_t id) const;
    // The real item's value (0 when there is no such item).
    float float_value(int32_t id) const;
    // The integer item's value (0 when there is no such item).
    int32_t int_value(int32_t id) const;

    ParameterRegistry& registry;
    Engine& engine;
    const TablePassMode mode;
    // The registry's user-interface level, read once at the start of the pass.
    const int32_t ui_level;
    // Items registered (create pass) or fetched (other passes) so far.
    int32_t count = 0;

    template <class T>
    class Row;

    // One row: creates the item from the arguments (create pass) or fetches
    // the item at the running position (every other pass); then the plain
    // transfer of bound items in the transfer passes.
    template <class T, class... Args>
    Row<T> add(Args&&... args);

    // The recurring layout rows (constructor values of their classes).
    Row<PageItem> page(int32_t id, int32_t depth, const DescriptionRecord& titles);
    // A section button with its title, columns and no linked page.
    Row<SectionButton> section(int32_t id, const char* title, int32_t columns = 1);
    Row<SeparatorItem> separator(uint8_t option_1, uint8_t option_2, int32_t columns);
    // Places the item with this id again (bytes 0, 0; width, height and
    // layout value -1 until a chained setter sets them).
    Row<AliasItem> alias(int32_t id);
    // A scope marker: no level step; every enabled pass enables it.
    Row<ScopeMarker> scope_marker(int32_t id, const char* text);

    // The settings range ends here: called in the create pass only, with the
    // number of items registered so far.
    void end_settings_range();

private:
    // Items of a row whose registered item is not of the row's class (a
    // broken table): the row works on a detached copy, and the fault is logged.
    std::vector<std::unique_ptr<ParamItem>> detached_;

    template <class T, class... Args>
    T& fetch_or_create(Args&&... args);
};

template <class T>
class TablePass::Row {
public:
    Row(TablePass& pass, T& item) : pass_(pass), item_(item) {}

    T& item() const { return item_; }
    T* operator->() const { return &item_; }

    // ---- Mode steps ----
    // apply_ui_level: visible from this user-interface level on.
    Row& level(int minimum) {
        if (pass_.mode == apply_ui_level_pass) item_.apply_ui_level(minimum, pass_.ui_level);
        return *this;
    }
    // update_enabled: the rule's value becomes the enabled flag.
    template <class Rule>
    Row& when(Rule&& rule) {
        if (pass_.mode == update_enabled) item_.set_enabled(static_cast<bool>(rule()));
        return *this;
    }
    // update_enabled: the item's own flag is passed back, so it keeps it.
    Row& unchanged() {
        if (pass_.mode == update_enabled) item_.set_enabled(item_.enabled != 0);
        return *this;
    }
    // update_enabled: always enabled.
    Row& always() {
        if (pass_.mode == update_enabled) item_.set_enabled(true);
        return *this;
    }
    // update_shown: the rule's value becomes the shown flag.
    template <class Rule>
    Row& shown_when(Rule&& rule) {
        if (pass_.mode == update_shown) item_.set_shown(static_cast<bool>(rule()));
        return *this;
    }
    // items_to_engine runs `to_engine(item)`, engine_to_items runs
    // `from_engine(item)`: the row's conversion.
    template <class ToEngine, class FromEngine>
    Row& transfer(ToEngine&& to_engine, FromEngine&& from_engine) {
        if (pass_.mode == items_to_engine) {
            to_engine(item_);
        } else if (pass_.mode == engine_to_items) {
            from_engine(item_);
        }
        return *this;
    }
    // keep_frequency_order: when observer 9 saw a change of the value, the
    // value is limited by `limit(value)` (the neighbours' bounds), and the
    // alert flags rise when that moved it.
    template <class Limit>
    Row& keep_order(Limit&& limit) {
        item_.keeps_order = 1;
        if (pass_.mode != keep_frequency_order) return *this;
        if (!item_.take_changed(9, 0.0f)) return *this;
        item_.set_value(limit(item_.get_value()));
        if (item_.take_changed(9, 0.0f)) item_.raise_alert();
        return *this;
    }
    // What the item's stage makes of values beyond the item's limits (a real
    // item's rules, first first; see BeyondLimits).
    Row& beyond(std::initializer_list<BeyondLimits> rules) {
        item_.set_beyond_limits(rules);
        return *this;
    }
    // A computation on the item in every pass (a derived engine value, a
    // layout number).
    template <class F>
    Row& then(F&& f) {
        f(item_);
        return *this;
    }

    // ---- Chained setters (every pass) ----
    Row& hidden() { item_.set_shown(false); return *this; }
    Row& shown(bool flag) { item_.set_shown(flag); return *this; }
    Row& configuration() { item_.set_configuration(); return *this; }
    Row& not_resettable() { item_.set_resettable(); return *this; }
    Row& not_saved() { item_.set_saved(); return *this; }
    Row& width(int32_t n) { item_.set_width(n); return *this; }
    Row& height(int32_t n) { item_.set_height(n); return *this; }
    Row& label_width(int32_t n) { item_.set_label_width(n); return *this; }
    Row& layout_flag(bool b) { item_.set_layout_flag(b); return *this; }
    Row& layout_option() { item_.set_layout_option(); return *this; }
    Row& meter_layout() { item_.set_meter_layout(); return *this; }
    Row& columns(int32_t n) { item_.set_columns(n); return *this; }

private:
    TablePass& pass_;
    T& item_;
};

void table_pass_report_mismatch(int32_t position);

template <class T, class... Args>
T& TablePass::fetch_or_create(Args&&... args) {
    if (creating()) return registry.create<T>(std::forward<Args>(args)...);
    // The item at this position is the one this row created: every pass runs
    // the same rows in the same order.
    if (T* item = dynamic_cast<T*>(registry.item_at_index(count))) return *item;
    table_pass_report_mismatch(count);
    detached_.push_back(std::make_unique<T>(registry.owner(), std::forward<Args>(args)...));
    return static_cast<T&>(*detached_.back());
}

template <class T, class... Args>
TablePass::Row<T> TablePass::add(Args&&... args) {
    T& item = fetch_or_create<T>(std::forward<Args>(args)...);
    ++count;
    if (mode == items_to_engine) {
        item.copy_to_engine();
    } else if (mode == engine_to_items) {
        item.copy_from_engine();
    }
    return Row<T>(*this, item);
}

// The compressors' detection types, shared by their rows.
extern const ChoiceOption detection_type_options[2];

// The rows, page by page, in the table's order; each runs in every pass.
void table_configuration(TablePass& t);        // hidden configuration, "Configuration" and its pages
void table_fm_rds(TablePass& t);               // "FM Transmitter" and "RDS"
void table_bs412_composite(TablePass& t);      // "BS412" to "AM Transmitter", "Processing"
void table_levels_declipper(TablePass& t);     // "Levels", "Declipper", "Input", "Restoration"
void table_declipper_detection(TablePass& t);  // "Detection", "Veil", the declipper displays
void table_noise_removal(TablePass& t);        // "Noise removal"
void table_natural_dynamics(TablePass& t);     // "Natural Dynamics", "Band settings"
void table_agc(TablePass& t);                  // "AGC" and its pages to "Side chain"
void table_bass_agc_compressor(TablePass& t);  // "Bass AGC", "Compressor" and its "Side chain"
void table_stereo(TablePass& t);               // "Stereo" and its pages
// What the multiband compressor's main page hands to its band pages in the
// same pass: the release factor (1 / aggressiveness) and the band count
// that keeps the band edges and frequencies in order.
struct MultibandPassValues {
    float release_factor = 1.0f;
    int32_t band_count = 0;
};
MultibandPassValues table_equalizer_multiband(TablePass& t);  // "Equalizer", "Multiband Compressor"
void table_multiband_bands(TablePass& t, const MultibandPassValues& v);  // "Speeds" to "Detection"
void table_classic_multiband(TablePass& t);    // "Classic Multiband Compressor", "Bands"
void table_output_phase_bass(TablePass& t);    // "Bandpass", "Phase Shaping", "Bass Boost", "Phase rotation"
void table_singleband(TablePass& t);           // "Singleband Compressor" to "Classic Singleband"
void table_limiting_clipper(TablePass& t);     // "Limiting & Clipping" to "Highs"
void table_clipper_protection(TablePass& t);   // "CPU" to "Pellarmask FM"
void table_close_settings(TablePass& t);       // end of the settings range, closing markers
void table_frame_pages(TablePass& t);          // "BUTTONS" to "STATUS BAR"
void table_warnings(TablePass& t);             // the warnings, last of all
