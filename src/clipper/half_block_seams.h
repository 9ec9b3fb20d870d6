// The seams of a channel pair processed as two independent halves (the
// clipper's second stage gives the first half of a block to one thread and
// the second half to another). Before, each half's start is crossfaded into
// the other half's start and each end into the other's end, so that both
// halves continue smoothly around their own wrap and can be transformed as
// separate circular blocks. After, the middle seam passes from the first
// half's result to the second's, and the block's outer edges, saved before,
// come back scaled so that their composite (multiplex) signal stays within
// the level.
#pragma once

#include <cstdint>

class HalfBlockSeams {
public:
    static constexpr int max_count = 1024;

    // The seam of a block of order k: 16 samples up to order 9, 24 at 10,
    // 32 from 11; twice that in single-sideband mode, with a plateau of the
    // seam's length (else a quarter of it).
    void set_geometry(int k, bool single_sideband);
    int count() const { return count_; }
    int plateau() const { return plateau_; }

    // Saves the edges of rows p and q (2^k samples each) and wraps both.
    void wrap(float* p, float* q, int n);
    // Joins the halves of p and q; the edges come back from the saved
    // samples, each limited to x times `level` (per sample) through the
    // composite signal that the tables give: `subcarrier` (the stereo
    // subcarrier) and `pilot_rds`, one value per sample at four times the
    // rate.
    void join(float* p, float* q, int n, const float* level, float x, const float* subcarrier,
              const float* pilot_rds) const;

    float heads[2][max_count] = {};
    float tails[2][max_count] = {};

private:
    // The weight of the other half's sample at seam position j.
    float wrap_weight(int j) const;

    int count_ = 16;
    int plateau_ = 4;
};
