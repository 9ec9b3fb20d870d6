/*
 * Implements item ownership and lookup, the rotating format buffers, and the passes that move
 * values between the items and the engine. The engine constructor builds every item through the
 * table's create pass and then settles the enabled states. Later calls run the same table walk in
 * other modes, and run_pass skips it when there is no engine or the table did not build the items.
 * A load pushes values into the engine only after a file was actually read.
 */
#include "params/parameter_registry.h"

#include <cstdio>

#include "params/choice_params.h"
#include "params/engine_link.h"
#include "params/numeric_params.h"

ParameterRegistry::ParameterRegistry() = default;

ParameterRegistry::ParameterRegistry(Engine& engine) {
    standalone_copy = engine_standalone_edition(engine);
    // The create pass is called directly, but the refresh goes through run_pass, which needs
    // table_built_ already set.
    table_built_ = true;
    table_pass(engine, create_items);
    refresh_parameters(&engine);
}

ParameterRegistry::~ParameterRegistry() = default;

int32_t ParameterRegistry::add(int32_t id, std::unique_ptr<ParamItem> item) {
    // Taken before the push, so it equals the new item's index. A null item is still appended; a
    // repeated id is remapped to the latest position.
    int32_t position = item_count();
    bool alias = item && item->type_code == type_alias_item;
    items_.push_back(std::move(item));
    if (id != -1 && !alias) id_map_[id] = position;
    return position;
}

ParamItem* ParameterRegistry::item_at_index(int32_t position) const {
    if (position < 0 || position >= item_count()) return nullptr;
    return items_[static_cast<size_t>(position)].get();
}

int32_t ParameterRegistry::index_of(int32_t id) const {
    auto it = id_map_.find(id);
    return it == id_map_.end() ? -1 : it->second;
}

ParamItem* ParameterRegistry::item_at_id(int32_t id) const {
    int32_t position = index_of(id);
    if (position < 0) return nullptr;
    return item_at_index(position);
}

BoolParam* ParameterRegistry::bool_item_at_id(int32_t id) const {
    // dynamic_cast gives null when the item exists but is of another class.
    return dynamic_cast<BoolParam*>(item_at_id(id));
}

FloatParam* ParameterRegistry::float_item_at_id(int32_t id) const {
    return dynamic_cast<FloatParam*>(item_at_id(id));
}

IntParam* ParameterRegistry::int_item_at_id(int32_t id) const {
    return dynamic_cast<IntParam*>(item_at_id(id));
}

ChoiceParam* ParameterRegistry::choice_item_at_id(int32_t id) const {
    return dynamic_cast<ChoiceParam*>(item_at_id(id));
}

// The version is ignored and first is always 0.
void ParameterRegistry::item_range(int32_t, int32_t& first, int32_t& end) const {
    first = 0;
    // Never past the items there are, whatever the table stored.
    end = settings_count < 0 ? 0 : (settings_count > item_count() ? item_count() : settings_count);
}

char* ParameterRegistry::next_format_buffer() {
    char* buffer = format_buffers_[format_index_];
    // Eight buffers in turn: the ninth call reuses the first call's buffer.
    format_index_ = (format_index_ + 1) % 8;
    return buffer;
}

const char* ParameterRegistry::format_text(const char* format, int value) {
    char* buffer = next_format_buffer();
    // The format must take exactly one int; the output is cut to item_text_max characters.
    std::snprintf(buffer, item_text_size, format, value);
    return buffer;
}

const char* ParameterRegistry::format_text_s(const char* format, const char* text) {
    char* buffer = next_format_buffer();
    // A null text prints as an empty string.
    std::snprintf(buffer, item_text_size, format, text ? text : "");
    return buffer;
}

void ParameterRegistry::run_pass(Engine* engine, TablePassMode mode) {
    if (engine && table_built_) table_pass(*engine, mode);
}

void ParameterRegistry::refresh_parameters(Engine* engine) {
    for (int i = 0; i < 3; ++i) run_pass(engine, update_enabled);
}

void ParameterRegistry::push_registry_into_engine(Engine* engine) {
    run_pass(engine, items_to_engine);
    if (agc_start_gain_pending) {
        // Cleared before the engine check, so a pending request is dropped when the engine is
        // null.
        agc_start_gain_pending = 0;
        if (engine) engine_update_agc_start_gain(*engine);
    }
    if (engine) engine_mark_settings_changed(*engine);
}

void ParameterRegistry::pull_engine_into_registry(Engine* engine) {
    run_pass(engine, engine_to_items);
    refresh_parameters(engine);
}

// The argument is ignored.
VxsLoadRequest::VxsLoadRequest(int32_t) {}

bool VxsLoadRequest::load(Engine* engine, ParameterRegistry& registry, const char* path) {
    // Nothing is pushed when the load fails, so the engine keeps its current settings.
    if (!registry.load_vxs_file(path, vxs_format_version, engine, verbose != 0)) return false;
    registry.push_registry_into_engine(engine);
    return true;
}
