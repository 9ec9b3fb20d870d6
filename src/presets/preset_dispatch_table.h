// The factory preset dispatch table: one row for every catalogue address
// (category, entry), separators and sub-headings included, naming the kind
// of the entry's preset, the body it runs, the steps of the frame around the
// body and the category's fixed adjustments (its tail).
#pragma once

#include <cstdint>
#include <span>

namespace presets {

enum class PresetKind : uint8_t {
    none,            // a separator or sub-heading: the reset and the AGC start gain only
    inline_direct,   // the entry's own direct writes
    direct_body,     // a body of direct writes, then the tail
    parameter_body,  // a parameter-list body between the registry's pull and push, then the tail
    inline_run,      // the entry's own run of parameter settings, framed as a parameter-list body
};

struct DispatchRow {
    uint32_t category;
    uint32_t entry;
    PresetKind kind;
    const char* body;        // the body, run or inline writes (a name of the preset data)
    float post_amplifier;    // item step: #7 set to this value before the push; 0 for none
    bool delay_clipping;     // item step: #546 := (#311 + 1) x 0.5 before the push
    bool us_params;          // the FM-US adjustment through the items, before the push
    float us_fields_factor;  // the FM-US adjustment of the engine values (drive divided by it); 0 for none
    const char* tail;        // the category tail (direct writes after the body or push), or null
};

// Every row, category by category in entry order.
std::span<const DispatchRow> dispatch_rows();

// The row of the address, or null outside the catalogue.
const DispatchRow* find_dispatch_row(uint32_t category, uint32_t entry);

}  // namespace presets
