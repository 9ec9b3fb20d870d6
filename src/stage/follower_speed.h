// The speed of a gain follower (attack or release): the share of the way to
// its target that the gain moves in one sample. Beyond 1 the gain overshoots
// and swings ever wider, below 0 it runs away; either way it reaches
// infinity within a block. A setting beyond those ends (a settings file may
// hold one) acts as the end: at once, or never.
#pragma once

#include <algorithm>

inline float follower_speed(float speed) { return std::clamp(speed, 0.0f, 1.0f); }
