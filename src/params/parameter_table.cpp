// The parameter table: the walk over its rows in one mode, the rows' common
// forms, and the order of the row files.
#include <cstdio>

#include "stage/assert_log.h"
#include "params/table_pass.h"

const ChoiceOption detection_type_options[2] = {
    {0, "Peak", "Peak", 0},
    {1, "RMS", "RMS", 0},
};

// The row groups run in this fixed order in every mode, so each walk meets the rows in the order
// they were created; the equalizer group's multiband values feed the band rows.
void ParameterRegistry::table_pass(Engine& engine, TablePassMode mode) {
    TablePass t(*this, engine, mode);
    table_configuration(t);
    table_fm_rds(t);
    table_bs412_composite(t);
    table_levels_declipper(t);
    table_declipper_detection(t);
    table_noise_removal(t);
    table_natural_dynamics(t);
    table_agc(t);
    table_bass_agc_compressor(t);
    table_stereo(t);
    const MultibandPassValues multiband = table_equalizer_multiband(t);
    table_multiband_bands(t, multiband);
    table_classic_multiband(t);
    table_output_phase_bass(t);
    table_singleband(t);
    table_limiting_clipper(t);
    table_clipper_protection(t);
    table_close_settings(t);
    table_frame_pages(t);
    table_warnings(t);
}

TablePass::TablePass(ParameterRegistry& registry_, Engine& engine_, TablePassMode mode_)
    : registry(registry_), engine(engine_), mode(mode_), ui_level(registry_.ui_level) {}

bool TablePass::active(int32_t id) const {
    // False both for a missing id and for an item that is not a BoolParam.
    BoolParam* b = registry.bool_item_at_id(id);
    return b && b->is_active();
}

bool TablePass::enabled(int32_t id) const {
    ParamItem* item = registry.item_at_id(id);
    return item && item->enabled != 0;
}

int32_t TablePass::choice_key(int32_t id) const {
    ChoiceParam* c = registry.choice_item_at_id(id);
    // -1 when the id has no choice item.
    return c ? c->key() : -1;
}

float TablePass::float_value(int32_t id) const {
    // 0 when the id has no float item, which a caller cannot tell apart from a stored zero.
    FloatParam* f = registry.float_item_at_id(id);
    return f ? f->get_value() : 0.0f;
}

int32_t TablePass::int_value(int32_t id) const {
    IntParam* i = registry.int_item_at_id(id);
    // 0 when the id has no int item, likewise indistinguishable from a stored zero.
    return i ? i->value : 0;
}

TablePass::Row<PageItem> TablePass::page(int32_t id, int32_t depth, const DescriptionRecord& titles) {
    return add<PageItem>(id, depth, titles);
}

TablePass::Row<SectionButton> TablePass::section(int32_t id, const char* title, int32_t columns) {
    return add<SectionButton>(id, title, 1, columns, -1);
}

TablePass::Row<SeparatorItem> TablePass::separator(uint8_t option_1, uint8_t option_2, int32_t columns) {
    // Id -1 is never mapped, so a separator is reachable only by its position.
    return add<SeparatorItem>(-1, option_1, option_2, columns);
}

TablePass::Row<AliasItem> TablePass::alias(int32_t id) {
    // add maps no alias, so the id keeps pointing at the item registered earlier.
    return add<AliasItem>(id, uint8_t{0}, uint8_t{0}, -1, -1, -1);
}

TablePass::Row<ScopeMarker> TablePass::scope_marker(int32_t id, const char* text) {
    return add<ScopeMarker>(id, text).always();
}

void TablePass::end_settings_range() {
    // Only the create pass stores count as the settings count; later passes leave it unchanged.
    if (creating()) registry.set_settings_count(count);
}

void table_pass_report_mismatch(int32_t position) {
    char message[96];
    std::snprintf(message, sizeof message, "parameter table row %d fetched an item of another class",
                  static_cast<int>(position));
    // assert_log is given false, so the message naming the row position is always reported.
    assert_log(false, message);
}

// The end of the settings range: settings files cover every item registered
// before "---AUDIO END---". The three markers close the scopes the table
// opened; they have no user-interface level.
void table_close_settings(TablePass& t) {
    // Called before the three markers, so none of them falls inside the settings range.
    t.end_settings_range();
    t.scope_marker(10379, "---AUDIO END---");
    t.scope_marker(10381, "---AUDIO/FM END---");
    t.scope_marker(10383, "---ALLSETTINGS END---");
}
