// The stages whose processing is not built yet: each exists with its
// constructor, settings, defaults and teardown, and passes its block
// unchanged (a stage that outputs what it removes removes nothing). The
// README's "Not yet" section lists the same names; a test keeps the two in
// step. Remove a name here (and there) when its stage processes for real.
#pragma once

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 24> stages_not_built = {
    // FFT filter blocks and spectral stages
    "PhaseRotatorConvolver",
    "PhaseRotatorFir",
    "PhaseEqualizer",
    "FftEqualizer",
    "StereoImage",
    "FmHissReducer",
    "StereoBoost",
    "StereoBoostBands",
    "BandGainLimiter",
    // Dynamics
    "FftBandCompressor",
    "FftMultiband",
    "OutputPeakLimiter",
    "Bs412Limiter",
    "FinalLimiter",
    "BassBoost",
    "BassProtection",
    // Clipper and declipper
    "Clip",
    "ClipCoordinator",
    "DeclipperWrapper",
    "DeclipperLaneContainer",
    // FM composite and RDS
    "CompositeEncoder",
    "TestToneGenerator",
    "CompositeBlockGenerator",
    "SpectrumAnalyser",
};
