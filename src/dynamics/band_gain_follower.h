// The per-sample gain law of the band stages (classic multiband, its
// embedded stereo boost, the noise gate).
//
// A gain g (1 = untouched) follows a detector value d against a limit.
// Attack: when (d + share x limit) x g exceeds the limit, g moves by `down`
// of the way towards the gain that would just meet it, and the release ramp
// r closes. Release: r reopens by 4 x `up` per sample, and g moves towards 1
// by `up` x r of the distance. With share 1 the steady gain is
// limit / (d + limit), a soft compression; with share 0 the band is held at
// the limit. The ramp makes the release wait 1 / (4 up) samples after the
// last attack before it runs at full speed.
#pragma once

#include <algorithm>

inline void follow_band_gain(float d, float limit, float share, float up, float down, float& g, float& r) {
    const float e = (d + share * limit) * g;
    if (e > limit) {
        g = g * ((1.0f - down) + down * limit / e);
        r = 0.0f;
    }
    r = std::min(1.0f, r + 4.0f * up);
    g = g * (1.0f - up * r) + up * r;
}

// The same law for many gains at once (bands or channels in lanes): the
// attack's gain is formed in every lane and chosen by a select, so a loop of
// these vectorises. `up4` is 4 x up and `keep` is 1 - down, as the law forms
// them; each gain ends bit for bit where `follow_band_gain` takes it.
inline void follow_band_gain_lane(float d, float limit, float share, float up, float up4, float down, float keep,
                                  float& g, float& r) {
    const float e = (d + share * limit) * g;
    const bool attack = e > limit;
    const float attacked = g * (keep + down * limit / e);
    g = attack ? attacked : g;
    r = attack ? 0.0f : r;
    r = std::min(1.0f, r + up4);
    g = g * (1.0f - up * r) + up * r;
}
