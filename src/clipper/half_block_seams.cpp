/*
 * Lets a two-channel block be processed as two separate halves. set_geometry fixes the seam length
 * and plateau. wrap runs before the halves are processed: it saves the outer edges into heads and
 * tails and crossfades them. join runs after: it blends across the middle and rewrites the outer
 * edges from the saved samples through limit_edge_pair.
 */
#include "clipper/half_block_seams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {


// The edge sample pair (m, o) of the two channels scaled by one factor so
// that each of the four composite samples c_k stays within +-z, and the
// channels themselves too.
void limit_edge_pair(float m, float o, float z, const float* subcarrier, const float* pilot_rds, float& p,
                     float& q) {
    float limited = 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float c = (m + o) + subcarrier[k] * (m - o) + 4.0f * pilot_rds[k];
        limited += std::max(-z, std::min(z, c));
        sum += c;
    }
    // Both channels are scaled by the ratio of clipped to unclipped composite sums. With z = 1 and
    // c = 2, 0, 0, 0 this gives d = 0.5. A zero sum leaves the pair unscaled before the
    // per-channel clamp.
    const float d = sum != 0.0f ? limited / sum : 1.0f;
    p = std::max(-z, std::min(z, m * d));
    q = std::max(-z, std::min(z, o * d));
}

}  // namespace

void HalfBlockSeams::set_geometry(int k, bool single_sideband) {
    const int e = k <= 9 ? 16 : (k == 10 ? 24 : 32);
    count_ = single_sideband ? 2 * e : e;
    plateau_ = single_sideband ? e : e / 4;
}

float HalfBlockSeams::wrap_weight(int j) const {
    // Full weight over the plateau, then a raised cosine falling to 0 at count. At order 11
    // without single sideband, count is 32 and the plateau 8, so j = 20 gives h = 0.5 and w = 0.5.
    const float h = std::clamp(static_cast<float>(j - plateau_) / static_cast<float>(count_ - plateau_), 0.0f, 1.0f);
    return 0.5f * std::cos(std::numbers::pi_v<float> * h) + 0.5f;
}

void HalfBlockSeams::wrap(float* p, float* q, int n) {
    const int half = n / 2;
    const int count = std::min(count_, half);
    for (int j = 0; j < count; ++j) {
        heads[0][j] = p[j];
        heads[1][j] = q[j];
    }
    for (int j = 0; j < count; ++j) {
        const float w = wrap_weight(j);
        // Each start moves towards p[half] and, below, each end towards p[half - 1], so both
        // halves run continuously around their own wrap.
        p[j] = (1.0f - w) * p[j] + w * p[half + j];
        q[j] = (1.0f - w) * q[j] + w * q[half + j];
    }
    for (int k = 0; k < count; ++k) {
        const int i = n - 1 - k;
        tails[0][k] = p[i];
        tails[1][k] = q[i];
        const float w = wrap_weight(k);
        p[i] = (1.0f - w) * p[i] + w * p[half - 1 - k];
        q[i] = (1.0f - w) * q[i] + w * q[half - 1 - k];
    }
}

void HalfBlockSeams::join(float* p, float* q, int n, const float* level, float x, const float* subcarrier,
                          const float* pilot_rds) const {
    const int half = n / 2;
    const int count = std::min(count_, half);
    const int d = std::min(plateau_, half);
    // 1. The middle: from the first half's result to the second's.
    for (int l = -d; l < d; ++l) {
        // w falls from 1 at l = -d to 0.5 at l = 0.
        const float w = 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(l + d) / static_cast<float>(2 * d)) + 0.5f;
        for (float* r : {p, q}) {
            if (l < 0)
                r[half + l] = w * r[half + l] + (1.0f - w) * r[n + l];
            else
                r[half + l] = w * r[l] + (1.0f - w) * r[half + l];
        }
    }
    // 2 and 3. The saved edges, limited through the composite signal.
    for (int i = 0; i < count; ++i)
        limit_edge_pair(heads[0][i], heads[1][i], x * level[i], subcarrier + 4 * i, pilot_rds + 4 * i, p[i], q[i]);
    for (int k = 0; k < count; ++k) {
        const int i = n - 1 - k;
        limit_edge_pair(tails[0][k], tails[1][k], x * level[i], subcarrier + 4 * i, pilot_rds + 4 * i, p[i], q[i]);
    }
}
