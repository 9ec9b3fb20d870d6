// The stages whose processing is not built yet: each exists with its
// constructor, settings, defaults and teardown, and passes its block
// unchanged (a stage that outputs what it removes removes nothing). The
// README's "Not yet" section lists the same names; a test keeps the two in
// step. Remove a name here (and there) when its stage processes for real.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 0> stages_not_built = {
};
