// The band masks of the FFT multiband compressor: for each band a gain per
// FFT bin before the compressor (analysis) and after it (synthesis).
//
// Each band is 0 dB at its centre frequency and -6 dB at the logarithmic
// midpoints between neighbouring centres, joined by a curve, and falls in
// straight lines beyond the midpoints, as steep as the band's steepness
// (dB per octave, spread over the distance to the neighbour). The first band
// is flat below its centre, the last flat above. The masks are drawn on a
// fine grid of 8257 points over 0 .. rate/2 and then averaged onto the bins.
//
// "Flat response" moves part of each band's shaping behind the compressor:
// the analysis mask is the band shape raised by (flat + 1) and capped at 1,
// the synthesis mask the rest. Finally the masks are normalised so that the
// bands add up to the drive at every bin: with every band gain at 1 the
// stage passes its input times the drive.
#pragma once

struct BandMaskInputs {
    int bands = 0;                    // 0 .. max_bands
    int frames = 0;                   // N, 16 .. 4096
    float rate = 0.0f;
    float drive = 1.0f;
    float flat = 0.0f;                // > 0: flat response
    const float* frequency = nullptr; // per band, Hz
    const float* slope_from = nullptr;  // steepness of the lower flank, dB per octave
    const float* slope_to = nullptr;    // of the upper flank
};

class MultibandMasks {
public:
    static constexpr int max_bands = 9;
    static constexpr int max_bins = 2096;       // rows hold N/2 + 1 bins for N up to 4096
    static constexpr int fine_points = 8257;
    static constexpr int fine_span = 16512;     // point p stands for p x rate / 16512 Hz

    // Draws every band's masks for the inputs (bands from inputs.bands on
    // keep their rows).
    void build(const BandMaskInputs& inputs);

    // Steps of build, in order.
    void find_edges(const BandMaskInputs& inputs);
    void draw_fine_mask(const BandMaskInputs& inputs, int band);
    void fine_mask_to_bins(int frames, float* bins) const;
    void split_flat_response(int band, int frames, float flat);
    void normalise(const BandMaskInputs& inputs);

    float analysis[max_bands][max_bins] = {};
    float synthesis[max_bands][max_bins] = {};
    float fine[fine_points] = {};
    int edge[max_bands] = {};         // each band's centre on the fine grid
};
