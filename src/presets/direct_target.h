// Where a direct write of preset data lands: the engine value of a parameter
// (the engine global or stage field that the parameter table ties to the
// item), or one of the few engine values that no parameter stores. A direct
// write bypasses the item: no text form, no clamping, no change flag.
#pragma once

#include <cstdint>

#include "presets/preset_op.h"

class Engine;
class ParameterRegistry;

namespace presets {

struct DirectTarget {
    enum class Type { none, real, byte, integer, option_key };
    Type type = Type::none;
    float* real = nullptr;
    uint8_t* byte = nullptr;
    int32_t* integer = nullptr;  // integers and option keys
};

// The engine value of parameter `id`: found through the item's binding in
// the registry (the item itself is only looked at, never changed), or for
// the few parameters whose table row converts the value, the field that the
// row converts into. Type none when the id has no engine value to write.
DirectTarget parameter_target(ParameterRegistry& registry, Engine& engine, int32_t id);

// An engine value without a parameter.
DirectTarget field_target(Engine& engine, PresetField field);

}  // namespace presets
