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

#include "stage/float4.h"

inline void follow_band_gain(float d, float limit, float share, float up, float down, float& g, float& r) {
    const float e = (d + share * limit) * g;
    if (e > limit) {
        g = g * ((1.0f - down) + down * limit / e);
        r = 0.0f;
    }
    r = std::min(1.0f, r + 4.0f * up);
    g = g * (1.0f - up * r) + up * r;
}

// The same law for four gains at once (bands or channels in lanes): the
// attack's gain is formed in every lane and chosen by a select. `up4` is
// 4 x up and `keep` is 1 - down, as the law forms them; each lane ends bit
// for bit where `follow_band_gain` takes its gain.
inline void follow_band_gain4(f4::Float4 d, f4::Float4 limit, float share, f4::Float4 up, f4::Float4 up4,
                              f4::Float4 down, f4::Float4 keep, f4::Float4& g, f4::Float4& r) {
    const f4::Float4 e = (d + share * limit) * g;
    const f4::Mask4 attack = e > limit;
    g = f4::select(attack, g * (keep + down * limit / e), g);
    r = f4::select(attack, f4::splat(0.0f), r);
    r = f4::min(f4::splat(1.0f), r + up4);
    g = g * (1.0f - up * r) + up * r;
}
