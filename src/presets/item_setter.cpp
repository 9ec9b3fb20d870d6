/*
 * Turns typed preset values into text and passes them, with the id and element, to the registry
 * item's set_from_text. An id that has no item is counted and logged, and nothing is set.
 */
#include "presets/item_setter.h"

#include <cstdio>

#include "params/param_item.h"
#include "params/parameter_registry.h"
#include "stage/assert_log.h"

namespace presets {

namespace {

// Room for the longest "%.9f" of a single-precision value: a sign, 39
// integer digits, the point and nine decimals.
constexpr int real_text_size = 64;

}  // namespace

void ItemSetter::hand_over(int32_t id, int32_t element, const char* text) {
    ParamItem* item = registry_.item_by_id(id);
    if (!item) {
        ++unknown_ids_;
        // 64 bytes hold the fixed text plus any int32 in decimal, for example "-2147483648".
        char message[64];
        std::snprintf(message, sizeof message, "factory preset sets unregistered parameter %d", static_cast<int>(id));
        // assert_log receives false, so it always logs this message.
        assert_log(false, message);
        return;
    }
    item->set_from_text(element, text);
}

// Goes through the element path with element 0, so single values and curve points share one
// formatting.
void ItemSetter::set_float(int32_t id, float value) { set_float_element(id, 0, value); }

void ItemSetter::set_bool(int32_t id, uint8_t flag) { hand_over(id, 0, flag == 1 ? "1" : "0"); }

void ItemSetter::set_text(int32_t id, const char* text) { hand_over(id, 0, text); }

void ItemSetter::set_float_element(int32_t id, int32_t element, float value) {
    char text[real_text_size];
    std::snprintf(text, sizeof text, "%.9f", static_cast<double>(value));
    hand_over(id, element, text);
}

}  // namespace presets
