// Resolves a preset option's value "<category>/<name>" against the catalogue:
// both parts may be abbreviated (case-insensitive substrings) as long as each
// is unambiguous, and a part that is a whole name chooses that name even where
// longer names contain it. Incomplete values list what can be chosen instead.
#pragma once

#include <optional>
#include <string>

#include "presets/preset_catalogue.h"

namespace presets {

// The preset chosen on the command line; -1 until a match. Holds across
// several preset options of one command line.
struct PresetSelection {
    int category = -1;
    int entry = -1;
    bool chosen() const { return category != -1 && entry != -1; }
};

struct PresetLookupResult {
    // True when the run must end with exit code 1 (a listing or an
    // ambiguity); false when it goes on, with or without a preset chosen.
    bool stop = false;
    // Text for standard error, in order (may be non-empty when the run goes
    // on: "Preset name not specified" for a category that matches nothing).
    std::string messages;
};

// One preset option. `option` is the option as typed ("-p" or "--preset"),
// `value` its value (none when the option has none), `banner` the program's
// banner line, printed before every message. Updates `selection`.
PresetLookupResult look_up_preset(const PresetCatalogue& catalogue, const std::string& option,
                                  const std::optional<std::string>& value, const std::string& banner,
                                  PresetSelection& selection);

// A copy with only the letters a to z raised to A to Z; every other byte,
// those above 127 included, stays as it is.
std::string upper_ascii(const std::string& text);

}  // namespace presets
