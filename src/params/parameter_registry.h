// The parameter registry: owns every item in registration order, maps ids to
// positions, lends the items their shared text buffers, and reads and writes
// settings files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "params/choice_params.h"
#include "params/param_item.h"

class Engine;
class IniDocument;
class BoolParam;
class FloatParam;
class IntParam;
class ChoiceParam;

// The modes of the table's walk over its rows. Any other value runs only the
// rows' chained setters and every-mode computations.
enum TablePassMode : int32_t {
    create_items = 0,
    update_enabled = 1,
    items_to_engine = 3,
    engine_to_items = 4,
    keep_frequency_order = 5,
    update_shown = 6,
    apply_ui_level_pass = 7,
};

// Settings files carry no version; callers still pass this one.
inline constexpr int32_t vxs_format_version = 10387;

// Ids of the items the settings reader and writer reach directly.
inline constexpr int32_t param_extra_loudness = 8;
inline constexpr int32_t param_stereo_enabled = 14;
inline constexpr int32_t param_equalize_after_multiband = 92;
inline constexpr int32_t param_stereo_azimuth_enabled = 225;
inline constexpr int32_t param_stereo_image_enabled = 226;
inline constexpr int32_t param_stereo_boost_enabled = 227;
inline constexpr int32_t param_agc_band_count = 254;
inline constexpr int32_t param_strict_clipping_level = 311;
inline constexpr int32_t param_extra_loudness_enabled = 539;
inline constexpr int32_t param_fallback_clipping_level = 546;

class ParameterRegistry {
public:
    // An empty registry without the table: items are added by hand (tests,
    // tools). Its passes do nothing.
    ParameterRegistry();
    // The program's registry: the table creates every item from the engine's
    // current values, then the enabled states are settled.
    explicit ParameterRegistry(Engine& engine);
    ~ParameterRegistry();
    ParameterRegistry(const ParameterRegistry&) = delete;
    ParameterRegistry& operator=(const ParameterRegistry&) = delete;

    // The owner argument of every item constructor.
    ItemTextBuffers* owner() { return &text_buffers; }

    // Appends the item (the registry owns it from then on) and, unless the id
    // is -1 or the item places another again, maps the id to its position
    // (replacing an earlier entry of the same id). Returns the position.
    int32_t add(int32_t id, std::unique_ptr<ParamItem> item);
    // Builds an item with this registry as owner and adds it under its id:
    // one table row is one call.
    template <class T, class... Args>
    T& create(Args&&... args) {
        auto item = std::make_unique<T>(owner(), std::forward<Args>(args)...);
        T& ref = *item;
        add(ref.id, std::move(item));
        return ref;
    }

    int32_t item_count() const { return static_cast<int32_t>(items_.size()); }
    // No range check beyond returning null outside the registered positions.
    ParamItem* item_at_index(int32_t position) const;
    // The position registered for the id, or -1. Inserts nothing.
    int32_t index_of(int32_t id) const;
    // The item registered under the id, or null.
    ParamItem* item_at_id(int32_t id) const;
    ParamItem* item_by_id(int32_t id) const { return item_at_id(id); }
    // Typed lookups: null also when the item is not of the class asked for.
    BoolParam* bool_item_at_id(int32_t id) const;
    FloatParam* float_item_at_id(int32_t id) const;
    IntParam* int_item_at_id(int32_t id) const;
    ChoiceParam* choice_item_at_id(int32_t id) const;
    ParamItem* display_item_at_id(int32_t id) const { return item_at_id(id); }
    ParamItem* find_item(int32_t id) const { return item_at_id(id); }

    // The positions settings files cover: 0 to the settings count. The
    // version is not read.
    void item_range(int32_t version, int32_t& first, int32_t& end) const;
    void set_settings_count(int32_t count) { settings_count = count; }

    // Prints the format with one argument into the next of eight rotating
    // buffers; a result stays valid for the next seven calls of either.
    const char* format_text(const char* format, int value);
    const char* format_text_s(const char* format, const char* text);

    // The table's walk over its rows in one mode.
    void table_pass(Engine& engine, TablePassMode mode);
    // Three enabled-state passes, so that rules reading later items settle.
    // A null engine (a registry without the table) runs no pass.
    void refresh_parameters(Engine* engine);
    // Every item's value into the engine; then the AGC start gain when a
    // settings load asked for it, and the engine's settings-changed flag.
    void push_registry_into_engine(Engine* engine);
    // The engine's values into the items, then the refresh.
    void pull_engine_into_registry(Engine* engine);

    // Reads a settings file (or its ".bak" copy) into the items; 1 when a
    // file was read, 0 for an empty path or when neither opens.
    int load_vxs_file(const char* path, int32_t version, Engine* engine, bool verbose);
    // Writes the saved items of the settings range to `path` through a
    // ".NEW" and a ".bak" file, never replacing a file by a rename. True when
    // the new settings are in place under `path`.
    bool save_vxs_file(const char* path, int32_t version, bool export_flag);
    // The file's text for the current items (what save_vxs_file writes, with
    // CR LF line ends). Switches parameter 14 on, as every save does.
    std::string vxs_text();

    // The reader's steps around applying a document (each also usable alone).
    void translate_legacy_keys(const IniDocument& document);
    // Sets every saved item of the settings range from the document (or its
    // own text); `verbose` echoes each item as it now reads. A file value
    // that an item refuses or clamps gets one warning line on `warnings`
    // (none when null) naming its section, key and value.
    void apply_document(const IniDocument& document, bool verbose, std::FILE* warnings = stderr);
    void fill_in_missing_keys(const IniDocument& document);
    void enforce_stereo_switch(Engine* engine);

    int32_t settings_count = 0;
    // Set by a settings load; the next push recomputes the AGC start gain.
    uint8_t agc_start_gain_pending = 0;
    int32_t ui_level = -1;
    // The option records of the Reset, Load and Save buttons and the preset
    // selector; nothing in this program fills them.
    ChoiceOption command_options[4] = {};
    int32_t startup_top_page = 10177;
    int32_t startup_bottom_page = 10340;
    uint8_t standalone_copy = 0;

private:
    void run_pass(Engine* engine, TablePassMode mode);
    IniDocument gather_document();
    char* next_format_buffer();

    ItemTextBuffers text_buffers;
    std::map<int32_t, int32_t> id_map_;
    std::vector<std::unique_ptr<ParamItem>> items_;
    char format_buffers_[8][item_text_size] = {};
    int32_t format_index_ = 0;
    // Set only when the table built the items: the table's passes then walk them.
    bool table_built_ = false;
};

// The console's request around one load: whether the reader echoes what it
// sets (the upper-case verbose option only).
struct VxsLoadRequest {
    explicit VxsLoadRequest(int32_t unused = 0);
    // Loads the file, then pushes every item into the engine. When no file
    // was read nothing is pushed: the engine keeps the settings it has (the
    // console defaults), which the items' values would otherwise undo.
    // True when a file was read.
    bool load(Engine* engine, ParameterRegistry& registry, const char* path);

    uint8_t verbose = 0;
    uint8_t reserved = 0;
};
