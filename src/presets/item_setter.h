// Sets one parameter of the registry by id through the item's own text
// reader, the one a settings file line goes through: the value is rendered
// as text first, so a preset value gets exactly the conversion, clamping and
// change flags that the item gives a settings-file value.
#pragma once

#include <cstdint>

class ParameterRegistry;

namespace presets {

class ItemSetter {
public:
    explicit ItemSetter(ParameterRegistry& registry) : registry_(registry) {}

    // The real as "%.9f" (0.95 arrives as 0.949999988); element 0.
    void set_float(int32_t id, float value);
    // "1" for the byte 1, "0" for any other byte.
    void set_bool(int32_t id, uint8_t flag);
    // The text itself (a choice item's option text).
    void set_text(int32_t id, const char* text);
    // One point of a curve (element 0 to 255), the real as "%.9f".
    void set_float_element(int32_t id, int32_t element, float value);

    // Ids that no item answered to; each one also wrote an assertion-log line
    // and set nothing.
    int unknown_ids() const { return unknown_ids_; }

private:
    void hand_over(int32_t id, int32_t element, const char* text);

    ParameterRegistry& registry_;
    int unknown_ids_ = 0;
};

}  // namespace presets
